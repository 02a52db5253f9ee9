#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/host_tools.h"
#include "basalt/runtime/wine_runtime.h"

namespace basalt {

// Which processes of the wrapper run now, and which Windows program each one
// runs, seen from outside: `lsof` finds the processes whose program image is
// one of the Wine runtime's executables, the runtime tells which of them are
// the wrapper's, and the first entry of a process's argument vector names
// the Windows program (Wine puts it there). Keeps no
// state, so every answer is a fresh snapshot; nothing here throws. Calls
// block until the lister has ended and are safe from any thread.
class ProcessMonitor {
 public:
  // How long a listing may take: lsof answers in well under a second, and a
  // lister that hangs (a stuck network volume) must not hold an operation.
  static constexpr std::chrono::milliseconds defaultListingTimeLimit{30'000};

  // `tools.lsof` is the lister that the queries run, ended with its process
  // group after `listingTimeLimit`; such a listing counts as failed. `wine`
  // is the Wine whose processes are watched.
  explicit ProcessMonitor(const HostTools& tools, std::chrono::milliseconds listingTimeLimit = defaultListingTimeLimit,
                          WineRuntime wine = WineRuntime::wrapperEngine());

  // The running wrapper processes, unique and ascending; empty when nothing
  // of the wrapper runs or when no executable of the Wine runtime exists
  // (then nothing is started). Processes of the machine's Wine that belong
  // to another prefix are left out. Nullopt when the listing failed: the lister could not be
  // started, was ended by a signal, exited with a status other than 0 or 1,
  // exited 1 with error output, or printed something that is not UTF-8.
  // lsof exits 1 without error output when a given file has no process, so
  // that status alone is no failure.
  std::optional<std::vector<int32_t>> listWrapperPIDs(const AppPaths& paths) const;

  // listWrapperPIDs with a failed listing taken as nothing running: for
  // answers that show what runs, never for a decision that must not touch a
  // running wrapper.
  std::vector<int32_t> wrapperPIDs(const AppPaths& paths) const;

  // The gate before the wrapper is changed or started: true when a process
  // of the wrapper runs or when that cannot be told, because a failed
  // listing does not show that nothing runs.
  bool wrapperMayBeBusy(const AppPaths& paths) const;

  // True when one of `pids` runs the Windows program `programName` ("Tanki.exe"):
  // the last non-empty piece of its first argument (its second while the
  // first is still the Wine loader), split at "/" and "\", equals the name
  // ignoring letter case.
  bool isRunning(std::string_view programName, const std::vector<int32_t>& pids) const;

  // True when one of `pids` runs the Windows program `programName` past its
  // start: the program is named by the process's first argument, which the
  // machine's Wine rewrites only once the program's own code runs. While the
  // loader still names itself first the program is only being loaded, and
  // may yet fail or end at once; isRunning counts it already. The wrapper's
  // engine names the program first from the start.
  bool hasStarted(std::string_view programName, const std::vector<int32_t>& pids) const;

  // The Windows program that process `pid` runs, as isRunning compares it:
  // the last non-empty piece of its first argument; nullopt when it cannot
  // be read.
  std::optional<std::string> programName(int32_t pid) const;

  // The lister's answer: one identifier per line (any Unicode line break),
  // spaces and tabs around it ignored, base 10 with an optional sign; lines
  // that are not a whole signed 32-bit number are skipped. Unique, ascending.
  static std::vector<int32_t> parseProcessIDs(std::string_view output);

 private:
  // The lister's output for `arguments`; nullopt when the listing failed.
  std::optional<std::string> runLister(const std::vector<std::string>& arguments) const;
  // Which of a process's programs a question counts: any, or only one that
  // runs past the loader's start.
  enum class Phase { anyPhase, started };
  // The program's name as programName reads it; nullopt when unknown now,
  // or when `phase` asks for a started program and the loader still names
  // itself first.
  std::optional<std::string> namedProgram(int32_t pid, Phase phase) const;
  bool runsProgram(std::string_view programName, const std::vector<int32_t>& pids, Phase phase) const;

  std::filesystem::path lsof_;
  WineRuntime wine_;
  std::chrono::milliseconds listingTimeLimit_;
};

}  // namespace basalt
