// Starting programs in the wrapper: the first installation (or its short
// path when the installer is already in place), the client launch, and the
// start itself with its wait until the expected program shows.

#include <exception>

#include "basalt/game/most_compatibility.h"
#include "basalt/host/monotonic_clock.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/cancellation.h"
#include "basalt/support/file_io.h"
#include "basalt/support/text.h"
#include "basalt/wrapper/exclusive_operation.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "drive_c_path.h"
#include "publisher_programs.h"
#include "staging_root.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// What the publisher's installers start as they finish: a start of the
// installer also counts as done when that program shows instead.
std::optional<std::string_view> successorOf(std::string_view installer) {
  if (text::equalsIgnoringAsciiCase(installer, "LGC_Install.exe")) return "lgc.exe";
  if (text::equalsIgnoringAsciiCase(installer, "MOST_Setup.exe")) return kMostExecutableName;
  return std::nullopt;
}

bool isExecutableFile(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  return !error && fs::is_regular_file(status) &&
         (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
             fs::perms::none;
}

constexpr int64_t kInstallerEstimate = 4'500'000;

}  // namespace

ProcessSpec WrapperManager::wrapperProcess(std::vector<std::string> arguments,
                                           const std::optional<std::string>& overrides) const {
  ProcessSpec spec{
      .executable = paths_.wrapperMacOSDir() / "Sikarugir",
      .arguments = std::move(arguments),
      .environment = {{"WINEPREFIX", paths_.winePrefixDir().string()}},
      .workingDirectory = paths_.supportRoot(),
  };
  if (overrides) spec.environment["WINEDLLOVERRIDES"] = *overrides;
  return spec;
}

SystemReport WrapperManager::evaluateSystem() const {
  // The space is measured where the wrapper will be: on the support root's volume.
  return systemCheck_.evaluate(minimumEnvironmentDiskSpaceGB, nearestExistingDirectory(paths_.supportRoot()),
                               tools_.rosetta);
}

bool WrapperManager::launchedProgramRuns() const { return launchedWrapper_ && launchedWrapper_->isRunning(); }

bool WrapperManager::wrapperMayBeBusy() const {
  return launchedProgramRuns() || processMonitor_.wrapperMayBeBusy(paths_);
}

WrapperLaunchResult WrapperManager::startWrapper(std::string_view expectedExecutable,
                                                 const std::optional<std::string>& overrides, std::stop_token stop) {
  if (wrapperMayBeBusy()) throw WrapperManagerError::wrapperInUse();
  throwIfStopRequested(stop);  // a launcher quitting before the start starts nothing
  ProcessSpec spec = wrapperProcess({}, overrides);
  spec.standardOutput = OutputMode::discard;
  spec.standardError = OutputMode::discard;
  launchedWrapper_ = UserProgram::start(spec);

  const auto successor = successorOf(expectedExecutable);
  auto expectedRuns = [&](const std::vector<int32_t>& pids) {
    return processMonitor_.isRunning(expectedExecutable, pids) ||
           (successor && processMonitor_.isRunning(*successor, pids));
  };
  using Clock = host::AwakeOrAsleepClock;
  const Clock::time_point deadline = Clock::now() + timing_.launchTimeLimit;
  while (Clock::now() < deadline) {
    // The program stays with the user when the wait is given up.
    if (!sleepUnlessStopped(timing_.launchPollInterval, stop)) throw OperationCancelled();
    // A listing that failed says nothing either way: look again next time.
    const auto pids = processMonitor_.listWrapperPIDs(paths_);
    if (!pids) continue;
    if (expectedRuns(*pids)) return WrapperLaunchResult::requested;
    if (!launchedWrapper_->isRunning() && pids->empty()) throw WrapperManagerError::closedDuringLaunch();
  }
  if (wrapperMayBeBusy()) return WrapperLaunchResult::starting;
  throw WrapperManagerError::closedDuringLaunch();
}

WrapperLaunchResult WrapperManager::install(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                            const WrapperLogHandler& onLog, std::stop_token stop) {
  ExclusiveOperation exclusive(operationInProgress_, paths_.wrapperLockFile());
  if (wrapperMayBeBusy()) throw WrapperManagerError::wrapperInUse();
  // A .NET installer cut off with the launcher leaves its Windows version
  // behind; the publisher's installer and the launcher it hands over to run
  // on the prefix's own.
  MostCompatibility::restoreWindowsVersion(paths_);
  const std::string& installerName = manifest.game.installerFileName;
  const fs::path installerInPrefix = paths_.driveCDir() / installerName;
  const std::string installerProgram = "/" + installerName;

  // An installation interrupted before the publisher's launcher was in:
  // the wrapper is built and the installer waits in drive_c.
  if (entryExists(installerInPrefix) && isExecutableFile(paths_.wrapperMacOSDir() / "Sikarugir")) {
    prepareCompatibility(paths_, !manifest.dxmt, onLog);
    configureWrapperPlist(paths_, installerProgram, "");
    if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingInstaller));
    return startWrapper(installerName, std::nullopt, std::move(stop));
  }

  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::checkingSystem));
  const SystemReport report = evaluateSystem();
  if (!report.isAppleSilicon) throw WrapperManagerError::unsupportedArchitecture(report.architecture);
  if (!report.hasEnoughDiskSpace) {
    throw WrapperManagerError::insufficientDiskSpace(report.freeDiskSpaceGB, report.requiredDiskSpaceGB);
  }
  if (!report.isRosettaInstalled) throw WrapperManagerError::rosettaMissing();
  fs::create_directories(paths_.supportRoot());
  fs::create_directories(paths_.runtimeDir());

  const fs::path downloadedInstaller = paths_.supportRoot() / installerName;
  const DownloadItem installerDownload{
      .url = manifest.game.installerURL,
      .mirrors = {},
      .destination = downloadedInstaller,
      .expectedSHA256 = std::nullopt,
      .estimatedBytes = kInstallerEstimate,
  };
  const RuntimeArchives archives =
      downloadRuntimeArchives(manifest, installerDownload, manifest.game.title, onStep, onLog, stop);
  buildWrapperBundle(archives.templateArchive, archives.engine, archives.dxmt, installerProgram, onStep, onLog, stop);

  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingInstaller));
  // Under a temporary name first: a copy cut short never leaves a truncated
  // installer that every later press would take the short path with.
  copyFileAtomically(downloadedInstaller, installerInPrefix);
  if (onLog) onLog("Запуск установщика " + installerName + " внутри Wine...");
  return startWrapper(installerName, std::nullopt, std::move(stop));
}

WrapperLaunchResult WrapperManager::launchClient(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                                 const WrapperLogHandler& onLog, std::stop_token stop) {
  ExclusiveOperation exclusive(operationInProgress_, paths_.wrapperLockFile());
  const std::string& clientName = manifest.game.executableSearchName;
  const auto client = findExecutable(clientName, paths_.driveCDir());
  const auto clientProgram = client ? pathBelowDriveC(paths_, *client) : std::nullopt;
  if (!clientProgram) throw WrapperManagerError::clientExecutableNotFound(clientName);

  // One listing answers both: the client or the game already open, or
  // anything else of the wrapper running (a listing that failed included).
  const auto pids = processMonitor_.listWrapperPIDs(paths_);
  if (pids && (processMonitor_.isRunning(clientName, *pids) || processMonitor_.isRunning(kGameExecutableName, *pids))) {
    return WrapperLaunchResult::alreadyRunning;
  }
  if (!pids || !pids->empty() || launchedProgramRuns()) throw WrapperManagerError::wrapperInUse();

  MostCompatibility::restoreWindowsVersion(paths_);
  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingClient));
  prepareCompatibility(paths_, !manifest.dxmt, onLog);
  configureWrapperPlist(paths_, *clientProgram, "");
  if (onLog) onLog("Запуск " + manifest.game.title + " (" + *clientProgram + ")...");
  const WrapperLaunchResult result = startWrapper(client->filename().string(), std::nullopt, std::move(stop));
  if (result == WrapperLaunchResult::requested) {
    try {
      writeFileAtomically(paths_.installedMarkerFile(), "");
    } catch (const std::exception&) {
      // The marker only records that a launch reached the client once.
    }
  }
  return result;
}

}  // namespace basalt
