#include "real_wine/stand_in_record.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "basalt/support/atomic_file.h"
#include "real_wine/wine_processes.h"
#include "testkit/wait.h"

namespace real_wine {
namespace fs = std::filesystem;

namespace {

fs::path withSuffix(const fs::path& program, const char* suffix) {
  fs::path path = program;
  // operator+= appends to the file name itself, so a.exe becomes a.exe.record and keeps its
  // extension.
  path += suffix;
  return path;
}

}  // namespace

void StandInRecord::discard() const { fs::remove(withSuffix(program_, ".record")); }

std::vector<std::string> StandInRecord::values(std::string_view key) const {
  std::vector<std::string> found;
  std::ifstream record(withSuffix(program_, ".record"));
  // Matching on the key plus "=" keeps "started" from matching a line such as started_pid=42.
  const std::string start = std::string(key) + "=";
  for (std::string line; std::getline(record, line);) {
    if (line.starts_with(start)) found.push_back(line.substr(start.size()));
  }
  return found;
}

std::vector<std::string> StandInRecord::outcomes() const {
  std::vector<std::string> found;
  std::ifstream record(withSuffix(program_, ".record"));
  for (std::string line; std::getline(record, line);) {
    if (line.starts_with("done=") || line.starts_with("failed=")) found.push_back(line);
  }
  return found;
}

std::optional<std::string> StandInRecord::value(std::string_view key) const {
  auto found = values(key);
  return found.empty() ? std::nullopt : std::optional<std::string>(found.front());
}

bool StandInRecord::waitFor(std::string_view key, std::string_view value) const {
  return testkit::waitUntil(
      [&] {
        for (const std::string& written : values(key)) {
          if (value.empty() || written == value) return true;
        }
        return false;
      },
      kPatience);
}

void StandInRecord::send(std::string_view command) const {
  // The file is written whole and then put in place, so the program never reads half a command.
  // The newline ends the line that the program cuts at.
  basalt::writeFileAtomically(withSuffix(program_, ".command"), std::string(command) + "\n");
}

bool StandInRecord::perform(std::string_view command) const {
  // The count is taken before sending so earlier outcomes are not taken for this one's: with two
  // recorded, the wait ends when a third appears.
  const size_t before = outcomes().size();
  send(command);
  if (!testkit::waitUntil([&] { return outcomes().size() > before; }, kPatience)) return false;
  // The newest outcome line decides whether the command succeeded.
  return outcomes().back().starts_with("done=");
}

bool StandInRecord::quit() const {
  send("quit");
  return waitFor("exit", "0");
}

testing::AssertionResult StandInRecord::close(const fs::path& prefix, std::string_view windowsPath) const {
  // The pids are taken before quit so the wait below can follow these processes after they end.
  const std::vector<pid_t> running = processesRunning(prefix, windowsPath);
  if (!quit()) return testing::AssertionFailure() << windowsPath << " did not quit";
  // Gone from the process table, reaped too: a process that has ended but
  // is not yet reaped still counts for its parent.
  const auto gone = [&] {
    return std::none_of(running.begin(), running.end(),
                        [](pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }) &&
           processesRunning(prefix, windowsPath).empty();
  };
  if (!pollUntil(gone, kPatience)) return testing::AssertionFailure() << windowsPath << " stayed after it quit";
  return testing::AssertionSuccess();
}

}  // namespace real_wine
