#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/host_tools.h"

namespace basalt {

// Which processes of the wrapper run now, and which Windows program each one
// runs, seen from outside: `lsof` finds the processes whose program image is
// one of the wrapper's executables, and the first entry of a process's
// argument vector names the Windows program (Wine puts it there). Keeps no
// state, so every answer is a fresh snapshot; nothing here ever fails.
class ProcessMonitor {
 public:
  // `tools.lsof` is the lister that wrapperPIDs runs.
  explicit ProcessMonitor(const HostTools& tools);

  // The running wrapper processes, unique and ascending; empty when nothing
  // of the wrapper runs, when no wrapper executable exists (then nothing is
  // started) or when the lister cannot be run or says nothing usable.
  std::vector<int32_t> wrapperPIDs(const AppPaths& paths) const;

  // True when one of `pids` runs the Windows program `programName` ("Tanki.exe"):
  // the last non-empty piece of its first argument, split at "/" and "\",
  // equals the name ignoring letter case.
  bool isRunning(std::string_view programName, const std::vector<int32_t>& pids) const;

  // The wrapper's executables in the order they are handed to the lister:
  // the Wine loader, "wine-treadbox" beside it, the Wine server, the wrapper's
  // "Sikarugir" and "launcher", then the named loaders.
  static std::vector<std::filesystem::path> wrapperExecutables(const AppPaths& paths);

  // The lister's answer: one identifier per line (any Unicode line break),
  // spaces and tabs around it ignored, base 10 with an optional sign; lines
  // that are not a whole signed 32-bit number are skipped. Unique, ascending.
  static std::vector<int32_t> parseProcessIDs(std::string_view output);

 private:
  std::string runCapture(const std::filesystem::path& executable, const std::vector<std::string>& arguments) const;
  static std::optional<std::string> firstArgument(int32_t pid);

  std::filesystem::path lsof_;
};

}  // namespace basalt
