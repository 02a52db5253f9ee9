// The first installation, or its short path when the publisher's installer
// already waits in drive_c.

#include "basalt/wrapper/first_installation.h"

#include "basalt/game/most_compatibility.h"
#include "basalt/runtime/windows_image.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/file_io.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_plist.h"
#include "staging_root.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// Throws what keeps this Mac from the installation, by the front ends' rule.
void requireReadyMac(const SystemReport& report, bool prefixExists) {
  if (const auto issue = report.blockingIssue(prefixExists)) {
    throw WrapperManagerError::forSystemIssue(*issue, report);
  }
  if (!report.isRosettaInstalled) throw WrapperManagerError::rosettaMissing();
}

// A 32-bit installer on a Wine that cannot run 32-bit programs would fail
// inside Wine with a message of its own; the installation says why first.
// Whether the publisher's installer is 32-bit is known only once it is here.
void requireRunnableInstaller(const SystemReport& report, const fs::path& installer) {
  if (!report.runs32BitWindowsPrograms && report.runtime == host::RuntimeProfile::linuxWine &&
      windowsProgramMachine(installer) == WindowsMachine::x86) {
    throw WrapperManagerError::forSystemIssue(SystemIssue::no32BitWindowsPrograms, report);
  }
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
  // An installer window closed a moment ago leaves Wine's own processes for
  // a few seconds; they are waited out, as for Play.
  if (programs_.settledActivity(stop).mayBeBusy()) throw WrapperManagerError::wrapperInUse();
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
  if (entryExists(installerInPrefix) && context_.wine().canStartPrograms(paths)) {
    runtime_.prepareCompatibility(paths, !manifest.dxmt, onLog);
    configureWrapperPlist(paths, installerProgram, "");
    if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::launchingInstaller));
    return programs_.startWrapper(installerName, std::nullopt, std::move(stop), manifest.game.executableSearchName);
  }

  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::checkingSystem));
  const SystemReport report = evaluateSystem();
  requireReadyMac(report, prefixExists);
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
  const std::optional<RuntimeArchives> archives =
      staging_.downloadRuntimeArchives(manifest, installerDownload, manifest.game.title, onStep, onLog, stop);
  requireRunnableInstaller(report, downloadedInstaller);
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
