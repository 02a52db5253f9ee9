#include "stand_ins.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "basalt/host/process_info.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/text.h"

namespace demo {
namespace fs = std::filesystem;

namespace {

// The Windows program a process of the machine's Wine runs: its first
// argument once the program runs; the loader and the program during the
// first moments; the shell, the starter script and the program while
// `wine` starts. Empty when none of the first three arguments names one.
std::string programOf(const std::vector<std::string>& arguments) {
  for (size_t at = 0; at < arguments.size() && at < 3; ++at) {
    const std::string lowered = basalt::text::toLowerAscii(arguments[at]);
    if (lowered.size() > 4 && lowered.ends_with(".exe")) return arguments[at];
  }
  return {};
}

// The publisher's programs that the stand-ins play, by file name, with what
// each is in the notice.
const std::map<std::string, std::string>& publisherPrograms() {
  static const std::map<std::string, std::string> programs{
      {"LGC_Install.exe", "установщик Lesta Game Center"},
      {"lgc.exe", "Lesta Game Center"},
      {"Tanki.exe", "игра"},
      {"dotNetFx40_Full_x86_x64.exe", "установщик .NET 4.0"},
      {"ndp48-x86-x64-allos-enu.exe", "установщик .NET 4.8"},
      {"Tanki.Most.Setup.exe", "установщик МОСТ"},
      {"Tanki.Most.exe", "каталог МОСТ"},
  };
  return programs;
}

std::string fileNameOf(const std::string& program) {
  const size_t slash = program.find_last_of("\\/");
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

}  // namespace

fs::path StandIns::program(StandIn standIn) const {
  const fs::path driveC = paths_.driveCDir();
  switch (standIn) {
    case StandIn::installer:
      return driveC / "LGC_Install.exe";
    case StandIn::launcher:
      return driveC / "Program Files/Lesta/GameCenter/lgc.exe";
    case StandIn::game:
      return driveC / "Games/Tanki/win64/Tanki.exe";
    case StandIn::catalogInstaller:
      return driveC / "Tanki.Most.Setup.exe";
    case StandIn::catalog:
      return driveC / "Program Files/Lesta/Most Tanki/Tanki.Most.exe";
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> StandIns::record(StandIn standIn) const {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream file(program(standIn).string() + ".record");
  std::string line;
  while (std::getline(file, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;  // a line still being written
    lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return lines;
}

std::optional<std::string> StandIns::recorded(StandIn standIn, const std::string& key) const {
  std::optional<std::string> value;
  for (const auto& [name, text] : record(standIn)) {
    if (name == key) value = text;
  }
  return value;
}

bool StandIns::started(StandIn standIn) const {
  const auto lines = record(standIn);
  const bool ran = std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.first == "pid"; });
  const bool ended = std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.first == "exit"; });
  return ran && !ended;
}

int StandIns::done(StandIn standIn, const std::string& verb) const {
  const auto lines = record(standIn);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const auto& line) { return line.first == "done" && line.second == verb; }));
}

void StandIns::command(StandIn standIn, const std::string& line) const {
  basalt::writeFileAtomically(program(standIn).string() + ".command", line + "\n");
}

std::vector<std::string> StandIns::running() const {
  const std::string prefix = paths_.winePrefixDir().string();
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (failure != std::errc() || end != name.data() + name.size()) continue;
    const auto environment = basalt::host::processEnvironment(pid);
    if (!environment) continue;
    const auto winePrefix = environment->find("WINEPREFIX");
    if (winePrefix == environment->end() || winePrefix->second != prefix) continue;
    const auto arguments = basalt::host::processArguments(pid);
    if (!arguments) continue;
    const std::string file = fileNameOf(programOf(*arguments));
    // Wine's own programs (its services, the boot's helpers) are not the publisher's.
    if (!publisherPrograms().contains(file)) continue;
    // A program that starts another shows twice for a moment (Wine forks twice).
    if (std::find(names.begin(), names.end(), file) == names.end()) names.push_back(file);
  }
  return names;
}

std::string describeProgram(const std::string& fileName) {
  const auto role = publisherPrograms().find(fileName);
  return role == publisherPrograms().end() ? fileName : fileName + " (" + role->second + ")";
}

}  // namespace demo
