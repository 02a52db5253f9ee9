// Starting programs in the wrapper: the start itself with its wait until the
// expected program shows, and "Play", the start of the publisher's launcher.

#include "basalt/wrapper/wrapper_programs.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "basalt/game/most_compatibility.h"
#include "basalt/host/monotonic_clock.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/cancellation.h"
#include "basalt/support/text.h"
#include "basalt/wrapper/publisher_programs.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_plist.h"
#include "drive_c_path.h"

namespace basalt {

namespace {

// The processes Wine runs for itself, never a program of the user's; the
// start of every session runs wineboot and the menu builder for a few
// seconds, which a program that closed at once leaves behind.
constexpr std::string_view kWineOwnPrograms[] = {
    "wineserver", "wineserver64", "services.exe", "winedevice.exe", "plugplay.exe",        "svchost.exe",
    "rpcss.exe",  "explorer.exe", "tabtip.exe",   "conhost.exe",    "winemenubuilder.exe", "wineboot.exe"};

}  // namespace

bool WrapperActivity::onlyWineItself() const {
  if (launchedProgramRuns_ || !pids_ || pids_->empty()) return false;
  // A process whose program cannot be named has most often ended between
  // the listing and the look at its arguments; it is waited for like
  // Wine's own, and counts again if it is still listed when the wait ends.
  return std::all_of(pids_->begin(), pids_->end(), [&](int32_t pid) {
    const auto name = monitor_->programName(pid);
    return !name || std::any_of(std::begin(kWineOwnPrograms), std::end(kWineOwnPrograms),
                                [&](std::string_view own) { return text::equalsIgnoringAsciiCase(*name, own); });
  });
}

WrapperActivity WrapperPrograms::settledActivity(std::stop_token stop) const {
  using Clock = host::AwakeOrAsleepClock;
  const WrapperTiming& timing = context_.timing();
  const Clock::time_point deadline = Clock::now() + timing.wineLingerWait;
  WrapperActivity now = activity();
  while (now.onlyWineItself() && Clock::now() < deadline) {
    if (!sleepUnlessStopped(timing.wineLingerPoll, stop)) throw OperationCancelled();
    now = activity();
  }
  return now;
}

WrapperActivity WrapperPrograms::activity() const {
  const bool launchedRuns = launched_ && launched_->isRunning();
  return WrapperActivity(context_.processMonitor(), context_.processMonitor().listWrapperPIDs(context_.paths()),
                         launchedRuns);
}

ProcessSpec WrapperPrograms::wrapperProcess(const std::optional<std::string>& overrides) const {
  const AppPaths& paths = context_.paths();
  const WineRuntime& wine = context_.wine();
  // The wrapper's own starter reads its program from the Info.plist itself.
  ProcessSpec spec =
      wine.programStart(paths, wine.isWrapperEngine() ? WindowsProgram{} : configuredWrapperProgram(paths));
  if (overrides) spec.environment["WINEDLLOVERRIDES"] = *overrides;
  return spec;
}

UserProgram WrapperPrograms::startProgram(const std::optional<std::string>& overrides) {
  ProcessSpec spec = wrapperProcess(overrides);
  spec.standardOutput = OutputMode::discard;
  spec.standardError = OutputMode::discard;
  launched_ = UserProgram::start(spec);
  return *launched_;
}

WrapperLaunchResult WrapperPrograms::startWrapper(std::string_view expectedExecutable,
                                                  const std::optional<std::string>& overrides, std::stop_token stop,
                                                  std::optional<std::string_view> handsOverTo) {
  return startWrapper(expectedExecutable, overrides, std::move(stop), activity(), handsOverTo);
}

WrapperLaunchResult WrapperPrograms::startWrapper(std::string_view expectedExecutable,
                                                  const std::optional<std::string>& overrides, std::stop_token stop,
                                                  const WrapperActivity& before,
                                                  std::optional<std::string_view> handsOverTo) {
  if (before.mayBeBusy()) throw WrapperManagerError::wrapperInUse();
  throwIfStopRequested(stop);  // a launcher quitting before the start starts nothing
  const UserProgram started = startProgram(overrides);

  const ProcessMonitor& monitor = context_.processMonitor();
  // A program still being loaded may yet fail or end at once: it counts
  // once its own code runs.
  auto expectedRuns = [&](const std::vector<int32_t>& pids) {
    return monitor.hasStarted(expectedExecutable, pids) || (handsOverTo && monitor.hasStarted(*handsOverTo, pids));
  };
  using Clock = host::AwakeOrAsleepClock;
  const WrapperTiming& timing = context_.timing();
  const Clock::time_point deadline = Clock::now() + timing.launchTimeLimit;
  while (Clock::now() < deadline) {
    // The program stays with the user when the wait is given up.
    if (!sleepUnlessStopped(timing.launchPollInterval, stop)) throw OperationCancelled();
    // A listing that failed says nothing either way: look again next time.
    const auto pids = monitor.listWrapperPIDs(context_.paths());
    if (!pids) continue;
    if (expectedRuns(*pids)) return WrapperLaunchResult::requested;
    if (!started.isRunning() && pids->empty()) throw WrapperManagerError::closedDuringLaunch();
  }
  if (mayBeBusy()) return WrapperLaunchResult::starting;
  throw WrapperManagerError::closedDuringLaunch();
}

WrapperLaunchResult WrapperPrograms::launchClient(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                                  const WrapperLogHandler& onLog, std::stop_token stop) {
  const ExclusiveOperation exclusive = recovery_.beginExclusive(onLog);
  const AppPaths& paths = context_.paths();
  const std::string& clientName = manifest.game.executableSearchName;
  const auto client = findExecutable(clientName, paths.driveCDir());
  const auto clientProgram = client ? pathBelowDriveC(paths, *client) : std::nullopt;
  if (!clientProgram) throw WrapperManagerError::clientExecutableNotFound(clientName);

  // One look answers both: the client or the game already open, or anything
  // else of the wrapper running (a listing that failed included); the start
  // goes by the same look.
  const WrapperActivity now = settledActivity(stop);
  if (now.runs(clientName) || now.runs(kGameExecutableName)) return WrapperLaunchResult::alreadyRunning;
  if (now.mayBeBusy()) throw WrapperManagerError::wrapperInUse();

  MostCompatibility::restoreWindowsVersion(paths);
  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingClient));
  runtime_.prepareCompatibility(paths, !manifest.dxmt, onLog);
  configureWrapperPlist(paths, *clientProgram, "");
  if (onLog) onLog("Запуск " + manifest.game.title + " (" + *clientProgram + ")...");
  const WrapperLaunchResult result = startWrapper(client->filename().string(), std::nullopt, std::move(stop), now);
  if (result == WrapperLaunchResult::requested) {
    try {
      writeFileAtomically(paths.installedMarkerFile(), "");
    } catch (const std::exception&) {
      // The marker only records that a launch reached the client once.
    }
  }
  return result;
}

}  // namespace basalt
