/*
 * Finds the processes of one Wine prefix by scanning /proc, keeping those whose WINEPREFIX
 * environment value equals the prefix exactly as spelled, and takes from each argument vector the
 * program it runs. prefixProcesses is the base of the rest: processesRunning filters its result by
 * program, waitUntilIdle polls it through pollUntil until it is empty, and PrefixWatch samples it
 * from its own thread. That thread merges every sample into a map keyed by pid under a mutex, and
 * the readers copy from that map under the same lock and order the copies by first sighting.
 */
#include "real_wine/wine_processes.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "basalt/host/process_info.h"

namespace real_wine {
namespace fs = std::filesystem;

namespace {

// Pause between checks in pollUntil; the watch thread samples at its own, shorter pace.
constexpr auto kPollPace = std::chrono::milliseconds(100);
constexpr auto kWatchPace = std::chrono::milliseconds(50);

// If /proc cannot be opened, the error is kept in `error`, the loop runs no time and the list is
// empty.
std::vector<pid_t> allProcesses() {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are processes ("self" and "sys" are skipped); the empty check comes
    // first, since find_first_not_of finds nothing in an empty name either.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pids.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return pids;
}

// Gives nothing when the environment or the arguments cannot be read or WINEPREFIX differs;
// "/tmp/p" and "/tmp/p/" count as different prefixes.
std::optional<PrefixProcess> processOfPrefix(pid_t pid, const std::string& prefix) {
  const auto environment = basalt::host::processEnvironment(pid);
  if (!environment) return std::nullopt;
  const auto spelled = environment->find("WINEPREFIX");
  if (spelled == environment->end() || spelled->second != prefix) return std::nullopt;
  auto arguments = basalt::host::processArguments(pid);
  if (!arguments || arguments->empty()) return std::nullopt;
  // Wine pads the rewritten argument area with empty arguments.
  while (!arguments->empty() && arguments->back().empty()) arguments->pop_back();
  // A vector made only of padding names no program.
  if (arguments->empty()) return std::nullopt;
  // While the loader still names itself first, the program is the second argument:
  // {"/usr/lib/wine/wine64", "C:\\x.exe"} gives "C:\\x.exe". A lone loader argument gives the
  // loader itself.
  const size_t index = arguments->size() > 1 && arguments->front() == kWineLoader ? 1 : 0;
  return PrefixProcess{.pid = pid, .program = (*arguments)[index], .arguments = std::move(*arguments)};
}

}  // namespace

std::vector<PrefixProcess> prefixProcesses(const fs::path& prefix) {
  std::vector<PrefixProcess> found;
  const std::string spelled = prefix.string();
  for (pid_t pid : allProcesses()) {
    if (auto process = processOfPrefix(pid, spelled)) found.push_back(std::move(*process));
  }
  return found;
}

std::vector<pid_t> processesRunning(const fs::path& prefix, std::string_view program) {
  std::vector<pid_t> found;
  for (const PrefixProcess& process : prefixProcesses(prefix)) {
    // Exact, case-sensitive comparison of the whole Windows path.
    if (process.program == program) found.push_back(process.pid);
  }
  return found;
}

bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // One last check at the deadline counts a condition that came true during the final pause;
    // with a limit of zero the condition is still evaluated up to twice.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(kPollPace);
  }
  return true;
}

bool waitUntilIdle(const fs::path& prefix, std::chrono::milliseconds limit) {
  // The Wine server carries WINEPREFIX too, so the prefix is idle only once it has ended as well.
  return pollUntil([&] { return prefixProcesses(prefix).empty(); }, limit);
}

// thread_ is declared last, so prefix_, mutex_ and seen_ exist before the thread starts; the
// jthread's destructor requests a stop and joins, which takes at most one more look and one pause.
PrefixWatch::PrefixWatch(fs::path prefix)
    : prefix_(std::move(prefix)), thread_([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
          look();
          std::this_thread::sleep_for(kWatchPace);
        }
      }) {}

void PrefixWatch::look() {
  // The /proc scan runs outside the lock so that readers are not held up by it; the time stamp is
  // taken after the scan.
  const std::vector<PrefixProcess> now = prefixProcesses(prefix_);
  const Clock::time_point at = Clock::now();
  std::lock_guard lock(mutex_);
  for (const PrefixProcess& process : now) {
    // try_emplace leaves an existing entry untouched, so `first` keeps the time of the earliest
    // sighting of that pid.
    auto [entry, inserted] = seen_.try_emplace(process.pid, Sighting{.pid = process.pid, .first = at});
    Sighting& sighting = entry->second;
    // A program is added only when it differs from the last one, so loader then program gives two
    // entries and repeated samples add none.
    if (sighting.programs.empty() || sighting.programs.back() != process.program) {
      sighting.programs.push_back(process.program);
    }
    std::string commandLine;
    // Arguments are joined with single spaces and are not quoted: {"a b", "c"} becomes "a b c".
    for (const std::string& argument : process.arguments) commandLine += (commandLine.empty() ? "" : " ") + argument;
    sighting.commandLine = std::move(commandLine);
    sighting.last = at;
  }
}

// The map is copied under the lock and sorted after it; sightings with equal first times come in
// no fixed order.
std::vector<PrefixWatch::Sighting> PrefixWatch::sightings() const {
  std::vector<Sighting> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [pid, sighting] : seen_) all.push_back(sighting);
  }
  std::sort(all.begin(), all.end(), [](const Sighting& a, const Sighting& b) { return a.first < b.first; });
  return all;
}

std::vector<PrefixWatch::Sighting> PrefixWatch::all(std::string_view program) const {
  std::vector<Sighting> found = sightings();
  // A sighting is kept if the program appears anywhere in its list, including while the loader
  // still ran it.
  std::erase_if(found, [&](const Sighting& sighting) {
    return std::find(sighting.programs.begin(), sighting.programs.end(), program) == sighting.programs.end();
  });
  return found;
}

std::string PrefixWatch::report() const {
  std::ostringstream lines;
  lines << std::fixed << std::setprecision(2);
  // Seconds from start_ with two decimals, e.g. "0.15 to 2.30 s: C:\\x.exe -dx11".
  for (const Sighting& sighting : sightings()) {
    lines << std::chrono::duration<double>(sighting.first - start_).count() << " to "
          << std::chrono::duration<double>(sighting.last - start_).count() << " s: " << sighting.commandLine << "\n";
  }
  return lines.str();
}

// The earliest sighting, since all() keeps sightings() order.
std::optional<PrefixWatch::Sighting> PrefixWatch::first(std::string_view program) const {
  auto found = all(program);
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace real_wine
