// The mod catalog: the .NET environment it needs in the prefix, put there by
// the framework's own installers under the Windows versions they need, and
// the catalog's start, with its installer fetched and run on the way when
// the catalog is missing.

#include "basalt/wrapper/mod_catalog.h"

#include <algorithm>
#include <array>
#include <exception>
#include <system_error>

#include "basalt/game/most_compatibility.h"
#include "basalt/game/most_configuration_resolver.h"
#include "basalt/host/monotonic_clock.h"
#include "basalt/support/cancellation.h"
#include "basalt/support/text.h"
#include "basalt/wrapper/publisher_programs.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_plist.h"
#include "drive_c_path.h"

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

// Where the catalog's installer may come from: the publisher's newest build
// (`preferred`) comes without a digest, so it is taken only over https from
// the publisher's own hosts, after every redirect; a digest vouches for any
// other.
UrlRule originRule(const std::optional<ComponentDescriptor>& preferred) {
  if (!preferred || !text::trim(preferred->sha256).empty()) return {};
  return MostConfigurationResolver::isTrustedLestaURL;
}

// The catalog's installer in drive_c: the build the publisher names
// (`preferred`), else the manifest's. When the whole staging of the
// preferred build fails, the manifest's build is fetched on its own.
fs::path stageMostInstaller(const ComponentStaging& staging, const fs::path& driveC, const ComponentsManifest& manifest,
                            const std::optional<ComponentDescriptor>& preferred, const WrapperStepHandler& onStep,
                            const WrapperLogHandler& onLog, std::stop_token stop) {
  if (!manifest.most) throw WrapperManagerError::mostUnavailable();
  const ComponentDescriptor& fallback = *manifest.most;
  const ComponentDescriptor& installer = preferred ? *preferred : fallback;
  const fs::path destination = driveC / installer.file;
  try {
    staging.stageOrDownloadComponents(
        {{installer, destination, fallback, StagedInstaller::modCatalog, originRule(preferred)}}, installer.name,
        onStep, onLog, stop);
  } catch (const std::exception&) {
    if (stop.stop_requested() || installer.url == fallback.url) throw;
    if (onLog) onLog("Не удалось скачать актуальный МОСТ, пробуем резервный адрес...");
    staging.stageOrDownloadComponents({{fallback, destination, std::nullopt, StagedInstaller::modCatalog}},
                                      fallback.name, onStep, onLog, stop);
  }
  return destination;
}

}  // namespace

void ModCatalog::runFrameworkInstaller(const std::string& fileName, const std::string& flags, std::stop_token stop) {
  configureWrapperPlist(context_.paths(), "/" + fileName, flags);
  const UserProgram installer = programs_.startProgram(kFrameworkInstallerOverrides);

  // An installer may hand its work to other programs of the wrapper before
  // it ends, so it is done only when nothing of the wrapper runs.
  using Clock = host::AwakeOrAsleepClock;
  const WrapperTiming& timing = context_.timing();
  const Clock::time_point deadline = Clock::now() + timing.frameworkInstallerTimeLimit;
  while (programs_.mayBeBusy()) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) throw WrapperManagerError::launchTimeout();
    // The installer goes on when the wait is given up.
    if (!sleepUnlessStopped(std::min<Clock::duration>(timing.frameworkInstallerPoll, left), stop)) {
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

void ModCatalog::prepareMostEnvironment(const ComponentsManifest& manifest,
                                        const std::optional<ComponentDescriptor>& prefetchedMost,
                                        const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                        std::stop_token stop) {
  const AppPaths& paths = context_.paths();
  if (MostCompatibility::hasRequiredVersion(paths)) {
    MostCompatibility::prepareHostDrive(paths);
    if (MostCompatibility::hasRequiredVersion(paths)) return;
    throw WrapperManagerError::mostUnavailable();
  }
  if (!manifest.dotnet40 || !manifest.dotnet48) throw WrapperManagerError::mostUnavailable();

  const fs::path driveC = paths.driveCDir();
  const bool hadRuntime = MostCompatibility::hasRuntime(paths);
  std::vector<FrameworkInstallerStep> plan;
  if (!hadRuntime) plan.push_back({*manifest.dotnet40, "winxp64", StagedInstaller::dotNetFramework40});
  plan.push_back({*manifest.dotnet48, "win7", StagedInstaller::dotNetFramework48});

  std::vector<StagingEntry> staging;
  for (const FrameworkInstallerStep& step : plan) {
    staging.push_back({step.descriptor, driveC / step.descriptor.file, std::nullopt, step.role});
  }
  // The catalog's installer comes in the same batch when it will be needed.
  const std::optional<ComponentDescriptor>& most = prefetchedMost ? prefetchedMost : manifest.most;
  if (most && !queries_.findMostExecutable()) {
    staging.push_back(
        {*most, driveC / most->file, manifest.most, StagedInstaller::modCatalog, originRule(prefetchedMost)});
  }
  staging_.stageOrDownloadComponents(staging, kMostComponentsLabel, onStep, onLog, stop);

  if (programs_.mayBeBusy()) throw WrapperManagerError::wrapperInUse();
  MostCompatibility::prepareHostDrive(paths);
  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::preparingMost));
  try {
    if (!hadRuntime) MostCompatibility::removeMissingRuntimeRegistration(paths);
    for (const FrameworkInstallerStep& step : plan) {
      MostCompatibility::setInstallerWindowsVersion(step.windowsVersion, paths);
      runFrameworkInstaller(step.descriptor.file, kFrameworkInstallerFlags, stop);
      if (!MostCompatibility::hasRuntime(paths)) throw WrapperManagerError::mostUnavailable();
    }
  } catch (...) {
    // An installer that still runs keeps the Windows version it was started
    // under; the next launch puts the prefix's own back.
    if (!programs_.mayBeBusy()) {
      try {
        MostCompatibility::restoreWindowsVersion(paths);
      } catch (const std::exception&) {
        // The installer's failure is the one to report.
      }
    }
    throw;
  }

  MostCompatibility::restoreWindowsVersion(paths);
  for (const FrameworkInstallerStep& step : plan) {
    std::error_code ignored;
    fs::remove(driveC / step.descriptor.file, ignored);
  }
  if (!MostCompatibility::hasRequiredVersion(paths)) throw WrapperManagerError::mostUnavailable();
}

WrapperLaunchResult ModCatalog::launchMost(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                           const WrapperLogHandler& onLog, std::stop_token stop) {
  const ExclusiveOperation exclusive = recovery_.beginExclusive(onLog);
  const AppPaths& paths = context_.paths();
  // One look answers whether the catalog or one of its installers is open
  // already and whether anything else runs; when nothing has to be fetched
  // or installed first, the start goes by the same look.
  WrapperActivity now = programs_.settledActivity(stop);
  if (now.runs(kMostExecutableName) || (now.pids() && queries_.mostInstallerIsRunning(manifest, *now.pids()))) {
    return WrapperLaunchResult::alreadyRunning;
  }
  if (now.mayBeBusy()) throw WrapperManagerError::wrapperInUse();
  const std::optional<GameInstallation> game = queries_.gameInstallation(manifest);
  if (!game) throw WrapperManagerError::mostUnavailable();
  MostCompatibility::restoreWindowsVersion(paths);

  // Only a catalog still to be installed asks the publisher for its newest build.
  std::optional<ComponentDescriptor> preferred;
  if (manifest.most && !queries_.findMostExecutable()) {
    preferred = MostConfigurationResolver::resolveLatestDescriptor(*manifest.most, manifest.mostConfigURL,
                                                                   staging_.downloader().session());
  }
  MostAvailability availability = queries_.inspectMost(manifest, game, *now.pids());
  if (availability == MostAvailability::needsCompatibility) {
    prepareMostEnvironment(manifest, preferred, onStep, onLog, stop);
    now = programs_.activity();
    availability = queries_.inspectMost(manifest, game, now.pids().value_or(std::vector<int32_t>{}));
  }

  fs::path program;
  std::string flags;
  switch (availability) {
    case MostAvailability::installing:
      return WrapperLaunchResult::alreadyRunning;
    case MostAvailability::installed: {
      auto installed = queries_.findMostExecutable();
      if (!installed) throw WrapperManagerError::mostUnavailable();
      program = std::move(*installed);
      break;
    }
    case MostAvailability::needsInstaller:
      program = stageMostInstaller(staging_, paths.driveCDir(), manifest, preferred, onStep, onLog, stop);
      flags = kMostInstallerFlags;
      // The download took its time: the start goes by a fresh look.
      now = programs_.activity();
      break;
    case MostAvailability::needsGame:
    case MostAvailability::needsCompatibility:
      throw WrapperManagerError::mostUnavailable();
  }

  if (now.mayBeBusy()) throw WrapperManagerError::wrapperInUse();
  if (program.filename() == kMostExecutableName) {
    try {
      MostCompatibility::selectGameIfRegistered(*game, paths);
    } catch (const std::exception&) {
      // The catalog still opens; the user picks the client there.
      if (onLog) onLog("Не удалось обновить выбор клиента в МОСТ.");
    }
  }
  runtime_.prepareCompatibility(paths, !manifest.dxmt, onLog);
  const std::optional<std::string> programBelowDriveC = pathBelowDriveC(paths, program);
  if (!programBelowDriveC) throw WrapperManagerError::mostUnavailable();
  configureWrapperPlist(paths, *programBelowDriveC, flags);
  if (onLog) onLog("Запуск официального МОСТ.");
  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingClient));
  // The catalog's installer, whatever the manifest names it, hands over to the catalog.
  return programs_.startWrapper(program.filename().string(), kMostOverrides, std::move(stop), now, kMostExecutableName);
}

}  // namespace basalt
