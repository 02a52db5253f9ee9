/*
 * Finds the processes running the wrapper's Wine executables and tells which program each one
 * runs. listWrapperPIDs asks lsof for the processes that have an existing Wine executable open as
 * program text, parses their IDs and keeps those Wine says belong to the wrapper. A nullopt result
 * means the listing failed: wrapperMayBeBusy treats that as busy, and wrapperPIDs treats it as no
 * processes. Program names come from each process's arguments; behind a Wine loader the second
 * argument names the program.
 */
#include "basalt/runtime/process_monitor.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "basalt/host/process.h"
#include "basalt/host/process_info.h"
#include "basalt/support/text.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

std::string_view trimSpacesAndTabs(std::string_view line) {
  size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = line.find_last_not_of(" \t");
  return line.substr(begin, end - begin + 1);
}

std::optional<int32_t> parseWholeInt32(std::string_view text) {
  // from_chars takes a "-" but no "+"; a "+" must be followed by a digit so
  // that "+-5" stays invalid.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+5" parses as 5, while "+" and "+-5" are refused.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Trailing characters make the whole line invalid, so "12a" is skipped rather than read as 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The program's file name: the last non-empty piece of a Unix or Windows path.
std::string_view lastPathPiece(std::string_view path) {
  // Trailing separators are skipped first: "C:\Games\app.exe\" and "/opt/app.exe" both give
  // "app.exe", and a path of only separators gives an empty piece.
  size_t end = path.find_last_not_of("/\\");
  if (end == std::string_view::npos) return {};
  size_t begin = path.find_last_of("/\\", end);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  return path.substr(begin, end + 1 - begin);
}

}  // namespace

ProcessMonitor::ProcessMonitor(const HostTools& tools, std::chrono::milliseconds listingTimeLimit, WineRuntime wine)
    : lsof_(tools.lsof), wine_(std::move(wine)), listingTimeLimit_(listingTimeLimit) {}

std::optional<std::vector<int32_t>> ProcessMonitor::listWrapperPIDs(const AppPaths& paths) const {
  // -t prints bare process IDs, -a makes the other selections apply together, and -d txt limits
  // the match to program text.
  std::vector<std::string> arguments{"-t", "-a", "-d", "txt"};
  for (const auto& executable : wine_.executables(paths)) {
    std::error_code error;
    if (fs::exists(executable, error)) arguments.push_back(executable.string());
  }
  // With no Wine executable on disk, lsof is not called at all, and the empty list here is a
  // definite answer, not a failure.
  if (arguments.size() == 4) return std::vector<int32_t>{};
  auto output = runLister(arguments);
  if (!output) return std::nullopt;
  std::vector<int32_t> pids = parseProcessIDs(*output);
  std::erase_if(pids, [&](int32_t pid) { return !wine_.ownsProcess(pid, paths); });
  return pids;
}

std::vector<int32_t> ProcessMonitor::wrapperPIDs(const AppPaths& paths) const {
  return listWrapperPIDs(paths).value_or(std::vector<int32_t>{});
}

bool ProcessMonitor::wrapperMayBeBusy(const AppPaths& paths) const {
  auto pids = listWrapperPIDs(paths);
  return !pids || !pids->empty();
}

std::vector<int32_t> ProcessMonitor::parseProcessIDs(std::string_view output) {
  std::vector<int32_t> pids;
  for (const auto& line : text::splitLines(output)) {
    if (auto pid = parseWholeInt32(trimSpacesAndTabs(line))) pids.push_back(*pid);
  }
  // Sorting and removing duplicates lists once a process that shows up on several lines.
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

bool ProcessMonitor::isRunning(std::string_view programName, const std::vector<int32_t>& pids) const {
  return runsProgram(programName, pids, Phase::anyPhase);
}

bool ProcessMonitor::hasStarted(std::string_view programName, const std::vector<int32_t>& pids) const {
  return runsProgram(programName, pids, Phase::started);
}

bool ProcessMonitor::runsProgram(std::string_view programName, const std::vector<int32_t>& pids, Phase phase) const {
  for (int32_t pid : pids) {
    const auto name = namedProgram(pid, phase);
    if (name && text::equalsIgnoringAsciiCase(*name, programName)) return true;
  }
  return false;
}

std::optional<std::string> ProcessMonitor::programName(int32_t pid) const { return namedProgram(pid, Phase::anyPhase); }

std::optional<std::string> ProcessMonitor::runLister(const std::vector<std::string>& arguments) const {
  ProcessSpec spec{
      .executable = lsof_,
      .arguments = arguments,
      .standardOutput = OutputMode::capture,
      .standardError = OutputMode::capture,
  };
  ProcessResult result;
  try {
    result = runToCompletion(spec, {}, RunBounds{.timeLimit = listingTimeLimit_});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // lsof exits 0 when it found a process for every given file, 1 without a
  // word when one of them has none (still listing the others), and 1 with
  // its complaint when it could not look (a file it cannot stat, an option
  // it rejects); with -t it prints no warnings.
  // A lister ended at its time limit has not looked everywhere.
  const bool listed = result.interruption == Interruption::none && !result.signaled &&
                      (result.status == 0 || (result.status == 1 && result.standardError.empty()));
  // Output that is not valid UTF-8 is treated like a failed listing, not like an empty one.
  if (!listed || !text::isValidUtf8(result.standardOutput)) return std::nullopt;
  return std::move(result.standardOutput);
}

std::optional<std::string> ProcessMonitor::namedProgram(int32_t pid, Phase phase) const {
  // Arguments that cannot be read, or an empty list of them, give no name.
  const auto arguments = host::processArguments(static_cast<pid_t>(pid));
  if (!arguments || arguments->empty()) return std::nullopt;
  size_t index = 0;
  // A loader with no further argument is named after itself.
  if (arguments->size() > 1 && wine_.isLoader(arguments->front())) {
    // With Phase::started, a process whose first argument is still the loader reports no name, so
    // hasStarted does not count it.
    if (phase == Phase::started) return std::nullopt;
    index = 1;
  }
  const std::string_view name = lastPathPiece((*arguments)[index]);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace basalt
