// The first installation, or its short path when the publisher's installer
// already waits in drive_c.

#include "basalt/wrapper/first_installation.h"

#include "basalt/game/most_compatibility.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/file_io.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_plist.h"
#include "staging_root.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  return !error && fs::is_regular_file(status) &&
         (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
             fs::perms::none;
}

// Throws what keeps this Mac from the installation, by the front ends' rule.
void requireReadyMac(const SystemReport& report, bool prefixExists) {
  if (const auto issue = report.blockingIssue(prefixExists)) {
    throw WrapperManagerError::forSystemIssue(*issue, report);
  }
  if (!report.isRosettaInstalled) throw WrapperManagerError::rosettaMissing();
}

constexpr int64_t kInstallerEstimate = 4'500'000;

}  // namespace

SystemReport FirstInstallation::evaluateSystem() const {
  // The space is measured where the wrapper will be: on the support root's volume.
  return systemCheck_.evaluate(minimumEnvironmentDiskSpaceGB, nearestExistingDirectory(context_.paths().supportRoot()),
                               context_.tools().rosetta);
}

WrapperLaunchResult FirstInstallation::install(const ComponentsManifest& manifest, const WrapperStepHandler& onStep,
                                               const WrapperLogHandler& onLog, std::stop_token stop) {
  const ExclusiveOperation exclusive = recovery_.beginExclusive(onLog);
  if (programs_.mayBeBusy()) throw WrapperManagerError::wrapperInUse();
  const AppPaths& paths = context_.paths();
  // A .NET installer cut off with the launcher leaves its Windows version
  // behind; the publisher's installer and the launcher it hands over to run
  // on the prefix's own.
  MostCompatibility::restoreWindowsVersion(paths);
  const std::string& installerName = manifest.game.installerFileName;
  const fs::path installerInPrefix = paths.driveCDir() / installerName;
  const std::string installerProgram = "/" + installerName;
  std::error_code error;
  const bool prefixExists = fs::is_directory(paths.driveCDir(), error);

  // An installation interrupted before the publisher's launcher was in:
  // the wrapper is built and the installer waits in drive_c. This Mac ran
  // it before, so it is not checked again.
  if (entryExists(installerInPrefix) && isExecutableFile(paths.wrapperMacOSDir() / "Sikarugir")) {
    runtime_.prepareCompatibility(paths, !manifest.dxmt, onLog);
    configureWrapperPlist(paths, installerProgram, "");
    if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingInstaller));
    return programs_.startWrapper(installerName, std::nullopt, std::move(stop), manifest.game.executableSearchName);
  }

  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::checkingSystem));
  requireReadyMac(evaluateSystem(), prefixExists);
  fs::create_directories(paths.supportRoot());
  fs::create_directories(paths.runtimeDir());

  const fs::path downloadedInstaller = paths.supportRoot() / installerName;
  const DownloadItem installerDownload{
      .url = manifest.game.installerURL,
      .mirrors = {},
      .destination = downloadedInstaller,
      .expectedSHA256 = std::nullopt,
      .estimatedBytes = kInstallerEstimate,
  };
  const RuntimeArchives archives =
      staging_.downloadRuntimeArchives(manifest, installerDownload, manifest.game.title, onStep, onLog, stop);
  builder_.buildWrapperBundle(archives, installerProgram, onStep, onLog, stop);

  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingInstaller));
  // Under a temporary name first: a copy cut short never leaves a truncated
  // installer that every later press would take the short path with.
  copyFileAtomically(downloadedInstaller, installerInPrefix);
  if (onLog) onLog("Запуск установщика " + installerName + " внутри Wine...");
  // The publisher's installer hands over to its launcher as it finishes.
  return programs_.startWrapper(installerName, std::nullopt, std::move(stop), manifest.game.executableSearchName);
}

}  // namespace basalt
