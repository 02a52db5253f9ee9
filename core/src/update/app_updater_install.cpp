// Installing a verified release: download, unpack, check the application,
// and hand the swap to a script that runs after the launcher has quit.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/process.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/plist.h"
#include "basalt/support/scoped_directory.h"
#include "basalt/support/text.h"
#include "basalt/support/uuid.h"
#include "basalt/update/app_updater.h"

namespace basalt {
namespace fs = std::filesystem;
namespace {

constexpr const char* quarantineAttribute = "com.apple.quarantine";
constexpr std::array<std::string_view, 2> acceptedBundleIdentifiers = {"com.local.treadbox",
                                                                       "com.local.treadbox.commercial"};

// "zip" when the URL's path ends in .zip in any letter case; everything
// else is taken for a disk image.
std::string archiveExtension(const Url& url) {
  std::string path = url.decodedPath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return text::toLowerAscii(fs::path(path).extension().string()) == ".zip" ? "zip" : "dmg";
}

// "Treadbox-1.4.2-57.zip". A version is a signed text, not a path: a
// separator in it must not lead the file out of the updates folder.
std::string archiveName(const AppUpdateRelease& release, const std::string& extension) {
  std::string version = release.version;
  std::replace(version.begin(), version.end(), '/', '_');
  std::replace(version.begin(), version.end(), '\0', '_');
  return "Treadbox-" + version + "-" + std::to_string(release.build) + "." + extension;
}

std::optional<std::string> bundleIdentifier(const fs::path& infoPlist) {
  try {
    auto root = plist::parse(readFile(infoPlist));
    return plist::stringForKey(root.get(), "CFBundleIdentifier");
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The staged application must be this launcher: its identifier, when it
// names one, is the running application's or one of the launcher's own.
void checkIdentity(const fs::path& stagedApp, const host::BundleLayout& currentBundle) {
  auto running = bundleIdentifier(currentBundle.infoPlist);
  if (!running) return;
  auto staged = bundleIdentifier(stagedApp / "Contents" / "Info.plist");
  if (!staged) return;
  const bool accepted =
      *staged == *running || std::find(acceptedBundleIdentifiers.begin(), acceptedBundleIdentifiers.end(), *staged) !=
                                 acceptedBundleIdentifiers.end();
  if (!accepted) throw AppUpdaterError::invalidBundle();
}

// Starts a program that outlives this call and, later, the launcher: it is
// not stopped when the call returns, and a waiting thread reaps it when it
// ends.
void startDetached(const ProcessSpec& spec) {
  auto child = ChildProcess::start(spec);
  std::thread([child = std::move(child)]() mutable { child.wait(); }).detach();
}

}  // namespace

void AppUpdater::downloadAndScheduleInstall(const AppUpdateRelease& release, const AppPaths& paths,
                                            const ProcessMonitor& processMonitor,
                                            const host::BundleLayout& currentBundle,
                                            std::function<void(double)> progress) {
  std::lock_guard serial(serial_);
  // The wrapper's programs must not lose their files to a restart; a
  // process list that cannot be read proves nothing.
  if (processMonitor.wrapperMayBeBusy(paths)) throw AppUpdaterError::wrapperInUse();
  // The swap after quitting cannot replace a translocated copy, which is
  // read-only: the user moves the launcher into place first.
  if (currentBundle.translocated) throw AppUpdaterError::translocated();

  const fs::path updates = paths.supportRoot() / "updates";
  fs::create_directories(updates);
  const std::string extension = archiveExtension(release.url);
  const fs::path archive = updates / archiveName(release, extension);
  downloader_.download(release.url.text(), {}, archive, release.sha256, progress);

  // A failed attempt removes its staging folder (and the copy in it); the
  // script takes it over once it has been started.
  const fs::path stageFolder = updates / ("stage-" + makeUUIDString());
  fs::create_directory(stageFolder);
  ScopedDirectory stage(stageFolder);
  const fs::path stagedApp = stage.path() / "Treadbox.app";
  if (extension == "zip") {
    const fs::path unpack = stage.path() / "unpack";
    fs::create_directory(unpack);
    runSync(tools_.ditto, {"-x", "-k", archive.string(), unpack.string()});
    auto found = findAppBundle(unpack);
    if (!found) throw AppUpdaterError::invalidBundle();
    runSync(tools_.ditto, {found->string(), stagedApp.string()});
  } else {
    const fs::path mount = stage.path() / "mnt";
    fs::create_directory(mount);
    runSync(tools_.hdiutil, {"attach", "-nobrowse", "-readonly", "-mountpoint", mount.string(), archive.string()});
    auto detach = [&] {
      try {
        runSync(tools_.hdiutil, {"detach", mount.string(), "-force"});
      } catch (const std::exception&) {
        // The image goes away with the next restart at the latest.
      }
    };
    try {
      auto found = findAppBundle(mount);
      if (!found) throw AppUpdaterError::invalidBundle();
      runSync(tools_.ditto, {found->string(), stagedApp.string()});
    } catch (...) {
      detach();
      throw;
    }
    detach();
  }

  try {
    runSync(tools_.xattr, {"-dr", quarantineAttribute, stagedApp.string()});
  } catch (const std::exception&) {
    // A missing attribute is no reason to stop; a quarantined copy only
    // makes the system ask once more.
  }
  runSync(tools_.codesign, {"--verify", "--deep", "--strict", stagedApp.string()});
  checkIdentity(stagedApp, currentBundle);

  const fs::path target = targetApplicationURL(currentBundle.bundle);
  const bool needsAdmin = ::access(target.parent_path().c_str(), W_OK) != 0;
  const fs::path script = stage.path() / "apply-update.sh";
  writeFileAtomically(script, buildReplaceScript(::getpid(), stagedApp, target, stage.path(), needsAdmin),
                      fs::perms::owner_all);
  startDetached(ProcessSpec{.executable = tools_.sh,
                            .arguments = {script.string()},
                            .standardOutput = OutputMode::discard,
                            .standardError = OutputMode::discard});
  stage.keep();
}

}  // namespace basalt
