// The mod catalog: the .NET environment it needs in the prefix, put there by
// the framework's own installers under the Windows versions they need, and
// the catalog's start, with its installer fetched and run on the way when
// the catalog is missing.

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>

#include "basalt/game/most_compatibility.h"
#include "basalt/game/most_configuration_resolver.h"
#include "basalt/host/monotonic_clock.h"
#include "basalt/support/cancellation.h"
#include "basalt/wrapper/exclusive_operation.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "drive_c_path.h"
#include "publisher_programs.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

const std::string kMostComponentsLabel = "Компоненты МОСТ";

// The .NET installers run silently and must not restart anything; "fusion"
// stays Wine's own while they put the real assembly cache in place.
const std::string kFrameworkInstallerFlags = "/q /norestart";
const std::string kFrameworkInstallerOverrides = "fusion=b";

// The catalog and its installer run on the native .NET runtime.
const std::string kMostOverrides = "mscoree=n,b";
const std::string kMostInstallerFlags = "/VERYSILENT /NORESTART /SUPPRESSMSGBOXES";

// The Windows exit codes of an installer that did its work: done; done with
// a restart asked for (3010); done with a restart begun (1641). With
// "/norestart" a successful installation usually ends with 3010.
constexpr std::array<int, 3> kInstallerSuccessCodes{0, 3010, 1641};

// Wine ends with the low 8 bits of the Windows program's exit code, as any
// process's status holds only those, so 3010 arrives as 194 and 1641 as 105.
bool installerSucceeded(const ProcessResult& ended) {
  return !ended.signaled && std::any_of(kInstallerSuccessCodes.begin(), kInstallerSuccessCodes.end(),
                                        [&](int code) { return ended.status == (code & 0xFF); });
}

// One installer of the .NET plan, with the Windows version it runs under.
struct FrameworkInstallerStep {
  const ComponentDescriptor& descriptor;
  std::string_view windowsVersion;
  StagedInstaller role;
};

// The catalog's installer in drive_c: the build the publisher names
// (`preferred`), else the manifest's. When the whole staging of the
// preferred build fails, the manifest's build is fetched on its own.
fs::path stageMostInstaller(const WrapperManager& manager, const ComponentsManifest& manifest,
                            const std::optional<ComponentDescriptor>& preferred, const WrapperStepHandler& onStep,
                            const WrapperLogHandler& onLog, std::stop_token stop) {
  if (!manifest.most) throw WrapperManagerError::mostUnavailable();
  const ComponentDescriptor& fallback = *manifest.most;
  const ComponentDescriptor& installer = preferred ? *preferred : fallback;
  const fs::path destination = manager.paths().driveCDir() / installer.file;
  try {
    manager.stageOrDownloadComponents({{installer, destination, fallback, StagedInstaller::modCatalog}}, installer.name,
                                      onStep, onLog, stop);
  } catch (const std::exception&) {
    if (stop.stop_requested() || installer.url == fallback.url) throw;
    if (onLog) onLog("Не удалось скачать актуальный МОСТ, пробуем резервный адрес...");
    manager.stageOrDownloadComponents({{fallback, destination, std::nullopt, StagedInstaller::modCatalog}},
                                      fallback.name, onStep, onLog, stop);
  }
  return destination;
}

}  // namespace

void WrapperManager::runFrameworkInstaller(const std::string& fileName, const std::string& flags,
                                           std::stop_token stop) {
  configureWrapperPlist(paths_, "/" + fileName, flags);
  launchedWrapper_ = UserProgram::start(wrapperProcess({}, kFrameworkInstallerOverrides));
  const UserProgram installer = *launchedWrapper_;

  // An installer may hand its work to other programs of the wrapper before
  // it ends, so it is done only when nothing of the wrapper runs.
  using Clock = host::AwakeOrAsleepClock;
  const Clock::time_point deadline = Clock::now() + timing_.frameworkInstallerTimeLimit;
  while (wrapperMayBeBusy()) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) throw WrapperManagerError::launchTimeout();
    // The installer goes on when the wait is given up.
    if (!sleepUnlessStopped(std::min<Clock::duration>(timing_.frameworkInstallerPoll, left), stop)) {
      throw OperationCancelled();
    }
  }

  const std::optional<ProcessResult> ended = installer.exitStatus();
  if (!ended) throw WrapperManagerError::mostUnavailable();
  if (!installerSucceeded(*ended)) {
    const int32_t code = ended->signaled ? -ended->status : ended->status;
    throwWithCause(WrapperManagerError::mostUnavailable(),
                   std::make_exception_ptr(WrapperManagerError::commandFailed(fileName, code, "")));
  }
}

void WrapperManager::prepareMostEnvironment(const ComponentsManifest& manifest,
                                            const std::optional<ComponentDescriptor>& prefetchedMost,
                                            const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                            std::stop_token stop) {
  if (MostCompatibility::hasRequiredVersion(paths_)) {
    MostCompatibility::prepareHostDrive(paths_);
    if (MostCompatibility::hasRequiredVersion(paths_)) return;
    throw WrapperManagerError::mostUnavailable();
  }
  if (!manifest.dotnet40 || !manifest.dotnet48) throw WrapperManagerError::mostUnavailable();

  const fs::path driveC = paths_.driveCDir();
  const bool hadRuntime = MostCompatibility::hasRuntime(paths_);
  std::vector<FrameworkInstallerStep> plan;
  if (!hadRuntime) plan.push_back({*manifest.dotnet40, "winxp64", StagedInstaller::dotNetFramework40});
  plan.push_back({*manifest.dotnet48, "win7", StagedInstaller::dotNetFramework48});

  std::vector<StagingEntry> staging;
  for (const FrameworkInstallerStep& step : plan) {
    staging.push_back({step.descriptor, driveC / step.descriptor.file, std::nullopt, step.role});
  }
  // The catalog's installer comes in the same batch when it will be needed.
  const std::optional<ComponentDescriptor>& most = prefetchedMost ? prefetchedMost : manifest.most;
  if (most && !findMostExecutable()) {
    staging.push_back({*most, driveC / most->file, manifest.most, StagedInstaller::modCatalog});
  }
  stageOrDownloadComponents(staging, kMostComponentsLabel, onStep, onLog, stop);

  if (wrapperMayBeBusy()) throw WrapperManagerError::wrapperInUse();
  MostCompatibility::prepareHostDrive(paths_);
  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::preparingMost));
  try {
    if (!hadRuntime) MostCompatibility::removeMissingRuntimeRegistration(paths_);
    for (const FrameworkInstallerStep& step : plan) {
      MostCompatibility::setInstallerWindowsVersion(step.windowsVersion, paths_);
      runFrameworkInstaller(step.descriptor.file, kFrameworkInstallerFlags, stop);
      if (!MostCompatibility::hasRuntime(paths_)) throw WrapperManagerError::mostUnavailable();
    }
  } catch (...) {
    // An installer that still runs keeps the Windows version it was started
    // under; the next launch puts the prefix's own back.
    if (!wrapperMayBeBusy()) {
      try {
        MostCompatibility::restoreWindowsVersion(paths_);
      } catch (const std::exception&) {
        // The installer's failure is the one to report.
      }
    }
    throw;
  }

  MostCompatibility::restoreWindowsVersion(paths_);
  for (const FrameworkInstallerStep& step : plan) {
    std::error_code ignored;
    fs::remove(driveC / step.descriptor.file, ignored);
  }
  if (!MostCompatibility::hasRequiredVersion(paths_)) throw WrapperManagerError::mostUnavailable();
}

WrapperLaunchResult WrapperManager::launchMost(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                               const WrapperLogHandler& onLog, std::stop_token stop) {
  ExclusiveOperation exclusive(operationInProgress_, paths_.wrapperLockFile());
  if (const auto pids = processMonitor_.listWrapperPIDs(paths_)) {
    if (processMonitor_.isRunning(kMostExecutableName, *pids) || mostInstallerIsRunning(manifest, *pids)) {
      return WrapperLaunchResult::alreadyRunning;
    }
  }
  if (wrapperMayBeBusy()) throw WrapperManagerError::wrapperInUse();
  const std::optional<GameInstallation> game = gameInstallation(manifest);
  if (!game) throw WrapperManagerError::mostUnavailable();
  MostCompatibility::restoreWindowsVersion(paths_);

  // Only a catalog still to be installed asks the publisher for its newest build.
  std::optional<ComponentDescriptor> preferred;
  if (manifest.most && !findMostExecutable()) {
    preferred = MostConfigurationResolver::resolveLatestDescriptor(*manifest.most, manifest.mostConfigURL,
                                                                   downloader_->session());
  }
  MostAvailability availability = inspectMost(manifest);
  if (availability == MostAvailability::needsCompatibility) {
    prepareMostEnvironment(manifest, preferred, onStep, onLog, stop);
    availability = inspectMost(manifest);
  }

  fs::path program;
  std::string flags;
  switch (availability) {
    case MostAvailability::installing:
      return WrapperLaunchResult::alreadyRunning;
    case MostAvailability::installed: {
      auto installed = findMostExecutable();
      if (!installed) throw WrapperManagerError::mostUnavailable();
      program = std::move(*installed);
      break;
    }
    case MostAvailability::needsInstaller:
      program = stageMostInstaller(*this, manifest, preferred, onStep, onLog, stop);
      flags = kMostInstallerFlags;
      break;
    case MostAvailability::needsGame:
    case MostAvailability::needsCompatibility:
      throw WrapperManagerError::mostUnavailable();
  }

  if (wrapperMayBeBusy()) throw WrapperManagerError::wrapperInUse();
  if (program.filename() == kMostExecutableName) {
    try {
      MostCompatibility::selectGameIfRegistered(*game, paths_);
    } catch (const std::exception&) {
      // The catalog still opens; the user picks the client there.
      if (onLog) onLog("Не удалось обновить выбор клиента в МОСТ.");
    }
  }
  prepareCompatibility(paths_, !manifest.dxmt, onLog);
  const std::optional<std::string> programBelowDriveC = pathBelowDriveC(paths_, program);
  if (!programBelowDriveC) throw WrapperManagerError::mostUnavailable();
  configureWrapperPlist(paths_, *programBelowDriveC, flags);
  if (onLog) onLog("Запуск официального МОСТ.");
  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingClient));
  return startWrapper(program.filename().string(), kMostOverrides, std::move(stop));
}

}  // namespace basalt
