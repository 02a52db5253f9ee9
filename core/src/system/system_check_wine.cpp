// The Linux runtime profile's part of the system check: the machine's own
// Wine, its version and whether it runs 32-bit Windows programs.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>

#include "basalt/host/tool_runner.h"
#include "basalt/system/system_check.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

bool isExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The Wine the user chose, else the first one installed where Wine usually
// is; empty when there is none.
fs::path findWine(const fs::path& chosen, const std::vector<fs::path>& candidates) {
  if (!chosen.empty()) return isExecutableFile(chosen) ? chosen : fs::path();
  for (const auto& candidate : candidates) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}

// Whether `path` is a 32-bit x86 ELF program: class ELFCLASS32 and machine
// EM_386 in its header.
bool isI386Program(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, 20> header{};
  if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
  constexpr std::array<unsigned char, 4> magic{0x7f, 'E', 'L', 'F'};
  constexpr unsigned char elfClass32 = 1;
  constexpr unsigned char machine386 = 3;
  return std::equal(magic.begin(), magic.end(), header.begin()) && header[4] == elfClass32 &&
         header[18] == machine386 && header[19] == 0;
}

// Wine runs 32-bit Windows programs through its 32-bit loader: Debian's
// wine32 puts it at <prefix>/lib/wine/wine, Wine's own layout at
// <prefix>/lib/wine/i386-unix/wine, and WineHQ's packages make `wine`
// itself the 32-bit loader.
bool hasI386Loader(const fs::path& wine) {
  fs::path prefix = wine.parent_path().parent_path();
  for (const fs::path& loader :
       {wine, prefix / "lib" / "wine" / "wine", prefix / "lib" / "wine" / "i386-unix" / "wine"}) {
    if (isI386Program(loader)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> SystemCheck::parseWineVersion(std::string_view output) {
  constexpr std::string_view prefix = "wine-";
  if (!output.starts_with(prefix)) return std::nullopt;
  output.remove_prefix(prefix.size());
  std::string_view version = output.substr(0, output.find_first_of(" \t\r\n"));
  if (version.empty() || version.front() < '0' || version.front() > '9') return std::nullopt;
  return std::string(version);
}

fs::path SystemCheck::machineWine() const { return findWine(tools_.wine, facts_->wineCandidates()); }

void SystemCheck::evaluateWine(SystemReport& report) const {
  report.wine = machineWine();
  if (report.wine.empty()) return;
  std::string output;
  try {
    output = runTool(ToolRun{
        .spec =
            ProcessSpec{.executable = report.wine, .arguments = {"--version"}, .environment = {{"WINEDEBUG", "-all"}}},
        .purpose = "проверка версии Wine",
        .limit = wineVersionLimit,
    });
  } catch (const std::exception&) {
    // A Wine that cannot name its version cannot run the game either: the
    // report says so by an empty version.
    return;
  }
  report.wineVersion = parseWineVersion(output).value_or("");
  if (report.wineVersion.empty()) return;
  report.isSupportedWine = host::OSVersion::parse(report.wineVersion).major >= minimumWineMajor;
  report.runs32BitWindowsPrograms = facts_->kernelRuns32BitX86Code() && hasI386Loader(report.wine);
}

}  // namespace basalt
