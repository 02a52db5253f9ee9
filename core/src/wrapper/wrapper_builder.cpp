// The wrapper build: the template, the engine and DXMT are assembled in a
// staging root, then swapped in place of the live wrapper with the user's
// prefix carried over by renames, and rolled back when the swap fails.

#include "basalt/wrapper/wrapper_builder.h"

#include <chrono>
#include <exception>
#include <thread>

#include "basalt/game/most_compatibility.h"
#include "basalt/host/monotonic_clock.h"
#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/support/cancellation.h"
#include "basalt/support/file_io.h"
#include "basalt/support/file_tree.h"
#include "basalt/support/scoped_directory.h"
#include "basalt/wrapper/publisher_programs.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_plist.h"
#include "drive_c_path.h"
#include "staging_root.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// The swap of a finished staging wrapper with the live one, with the
// roll-back that puts the old wrapper back when a step fails. Each step is
// a rename or a removal on one volume, announced to the checkpoint hook
// first. No stop request is honoured here: a swap once begun is finished
// or rolled back.
class WrapperSwap {
 public:
  WrapperSwap(const WrapperBuilder::BuildCheckpointHook& checkpoint, const AppPaths& live, const StagingRoot& staging,
              ScopedDirectory& stagingGuard, const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
              const std::function<void()>& createPrefix)
      : checkpoint_(checkpoint),
        live_(live),
        staging_(staging),
        stagingGuard_(stagingGuard),
        onStep_(onStep),
        onLog_(onLog),
        createPrefix_(createPrefix) {}

  void run() {
    const bool carriesPrefix = entryExists(live_.winePrefixDir());
    SwapJournal{.newWrapper = identityOf(staging_.paths().wrapperApp()), .carriesPrefix = carriesPrefix}.write(
        staging_);

    checkpoint("move-old-aside");
    hadOld_ = entryExists(live_.wrapperApp());
    if (hadOld_) fs::rename(live_.wrapperApp(), staging_.previousWrapper());

    checkpoint("move-new-in");
    try {
      fs::rename(staging_.paths().wrapperApp(), live_.wrapperApp());
    } catch (const std::exception&) {
      const std::exception_ptr failure = std::current_exception();
      if (hadOld_) {
        checkpoint("restore-old");
        restoreStep([&] { fs::rename(staging_.previousWrapper(), live_.wrapperApp()); });
      }
      std::rethrow_exception(failure);
    }

    bool carried = false;
    try {
      if (entryExists(staging_.savedPrefix())) {
        checkpoint("remove-template-prefix");
        if (entryExists(live_.winePrefixDir())) fs::remove_all(live_.winePrefixDir());
        checkpoint("move-saved-prefix");
        fs::rename(staging_.savedPrefix(), live_.winePrefixDir());
        carried = true;
      } else {
        if (onStep_) onStep_(WrapperStep::plain(WrapperStep::Kind::creatingPrefix));
        if (onLog_) onLog_("Создание Wine-префикса (drive_c)...");
        checkpoint("create-prefix");
        createPrefix_();
      }
    } catch (const std::exception&) {
      rollBack(std::current_exception());
    }

    checkpoint("set-borderless");
    try {
      if (RuntimeCompatibility::setBorderlessIfNeeded(live_) && onLog_) {
        onLog_("Для «Мира танков» задан режим без рамки.");
      }
    } catch (const std::exception&) {
      const std::exception_ptr failure = std::current_exception();
      if (carried) restoreStep([&] { fs::rename(live_.winePrefixDir(), staging_.savedPrefix()); });
      rollBack(failure);
    }

    // The swap is complete: the staging root holds nothing of the user's.
    SwapJournal::remove(staging_);
  }

 private:
  static host::FileIdentity identityOf(const fs::path& entry) {
    auto identity = host::fileIdentity(entry);
    if (!identity) throw fs::filesystem_error("cannot examine", entry, std::make_error_code(std::errc::io_error));
    return *identity;
  }

  void checkpoint(std::string_view point) const {
    if (checkpoint_) checkpoint_(point);
  }

  // Removes the new wrapper and puts the old one back, then fails with
  // `failure`, the error that caused the roll-back.
  [[noreturn]] void rollBack(std::exception_ptr failure) {
    checkpoint("roll-back");
    restoreStep([&] {
      fs::remove_all(live_.wrapperApp());
      if (hadOld_) fs::rename(staging_.previousWrapper(), live_.wrapperApp());
    });
    std::rethrow_exception(failure);
  }

  // Runs one step of putting things back. When it fails, the staging root
  // stays as the user's backup, the log says where it is, and the step's
  // error is what the build fails with.
  template <class Step>
  void restoreStep(const Step& step) {
    try {
      step();
    } catch (const std::exception&) {
      stagingGuard_.keep();
      if (onLog_) {
        onLog_("Не удалось восстановить обёртку. Резервные файлы находятся в " + staging_.root().string() + ".");
      }
      throw;
    }
  }

  const WrapperBuilder::BuildCheckpointHook& checkpoint_;
  const AppPaths& live_;
  const StagingRoot& staging_;
  ScopedDirectory& stagingGuard_;
  const WrapperStepHandler& onStep_;
  const WrapperLogHandler& onLog_;
  const std::function<void()>& createPrefix_;
  bool hadOld_ = false;
};

}  // namespace

void WrapperBuilder::reachBuildCheckpoint(std::string_view point) const {
  if (buildCheckpointHook_) buildCheckpointHook_(point);
}

void WrapperBuilder::buildWrapperBundle(const std::optional<RuntimeArchives>& archives,
                                        const std::optional<std::string>& programRelativePath,
                                        const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                        std::stop_token stop) {
  recovery_.recoverStagingRoots(onLog);

  const StagingRoot staging = StagingRoot::fresh(context_.paths());
  fs::create_directories(staging.paths().runtimeDir());
  ScopedDirectory stagingGuard(staging.root());
  try {
    if (archives) {
      assembleInStaging(staging, *archives, programRelativePath, onStep, onLog, stop);
    } else {
      assembleForMachineWine(staging, programRelativePath, onLog);
    }
    // Checked last, right before the swap, so a program started while the
    // build was preparing still keeps the wrapper in place.
    if (programs_.mayBeBusy()) throw WrapperManagerError::wrapperInUse();

    const std::function<void()> createPrefix = [this] { createPrefixAndWaitForServer(); };
    WrapperSwap(buildCheckpointHook_, context_.paths(), staging, stagingGuard, onStep, onLog, createPrefix).run();
  } catch (...) {
    if (!stagingGuard.kept()) reachBuildCheckpoint("discard-staging");
    throw;
  }
  // The old wrapper goes with the staging root, removed after the build has
  // returned.
  reachBuildCheckpoint("trash-staging");
  trash_.discard(staging.root());
  stagingGuard.keep();
}

void WrapperBuilder::assembleInStaging(const StagingRoot& staging, const RuntimeArchives& archives,
                                       const std::optional<std::string>& programRelativePath,
                                       const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                       const std::stop_token& stop) const {
  const AppPaths& stagingPaths = staging.paths();
  throwIfStopRequested(stop);
  if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::unpackingWrapper));
  if (onLog) onLog("Распаковка шаблона Sikarugir и Wine-движка...");
  reachBuildCheckpoint("unpack-template");
  const WrapperTiming& timing = context_.timing();
  context_.runTool({.executable = context_.tools().tar,
                    .arguments = {"-xf", archives.templateArchive.string(), "-C", staging.root().string()}},
                   "распаковка шаблона обёртки", timing.unpackTimeLimit, stop);
  throwIfStopRequested(stop);
  const auto bundle = findFirstAppBundle(staging.root());
  if (!bundle) throw WrapperManagerError::invalidArchiveLayout("В шаблоне не найден .app бандл");
  fs::rename(*bundle, stagingPaths.wrapperApp());
  fs::create_directories(stagingPaths.sharedSupportDir());
  reachBuildCheckpoint("unpack-engine");
  context_.runTool({.executable = context_.tools().tar,
                    .arguments = {"-xf", archives.engine.string(), "-C", stagingPaths.sharedSupportDir().string()}},
                   "распаковка Wine-движка", timing.unpackTimeLimit, stop);
  throwIfStopRequested(stop);

  // The engine ends up in "wine", whichever name its archive uses.
  const fs::path bundledEngine = stagingPaths.sharedSupportDir() / "wswine.bundle";
  if (entryExists(bundledEngine)) {
    removeTreeQuietly(stagingPaths.wineDir());
    fs::rename(bundledEngine, stagingPaths.wineDir());
  }

  if (archives.dxmt) {
    if (onStep) onStep(WrapperStep::plain(WrapperStep::Kind::installingDXMT));
    if (onLog) onLog("Установка слоя графики DXMT...");
    reachBuildCheckpoint("install-dxmt");
    runtime_.installDXMT(*archives.dxmt, stagingPaths);
    throwIfStopRequested(stop);
  }
  reachBuildCheckpoint("install-bridge");
  runtime_.installBridge(stagingPaths, onLog);
  reachBuildCheckpoint("prepare-compatibility");
  runtime_.prepareCompatibility(stagingPaths, !archives.dxmt, onLog);
  throwIfStopRequested(stop);

  // The template's "launcher" becomes a real copy of the Sikarugir
  // executable where it is a link to it.
  reachBuildCheckpoint("copy-launcher");
  const fs::path launcherStub = stagingPaths.wrapperMacOSDir() / "launcher";
  if (!entryExists(launcherStub)) {
    throw WrapperManagerError::invalidArchiveLayout("В шаблоне нет Contents/MacOS/launcher.");
  }
  if (fs::is_symlink(fs::symlink_status(launcherStub))) {
    fs::remove(launcherStub);
    fs::copy_file(stagingPaths.wrapperMacOSDir() / "Sikarugir", launcherStub);
  }

  reachBuildCheckpoint("configure");
  configureWrapperPlist(stagingPaths, programRelativePath, "");
  try {
    context_.runTool({.executable = context_.tools().xattr,
                      .arguments = {"-dr", "com.apple.quarantine", stagingPaths.wrapperApp().string()}},
                     "снятие карантина с обёртки", timing.quickToolTimeLimit, stop);
  } catch (const OperationCancelled&) {
    throw;
  } catch (const std::exception&) {
    // A bundle without the attribute, or a tool that cannot remove it, does
    // not stop the build.
  }
  reachBuildCheckpoint("sign");
  context_.runTool({.executable = context_.tools().codesign,
                    .arguments = {"--force", "--deep", "-s", "-", stagingPaths.wrapperApp().string()}},
                   "подпись обёртки", timing.bundleSigningTimeLimit, stop);
  throwIfStopRequested(stop);
}

void WrapperBuilder::assembleForMachineWine(const StagingRoot& staging,
                                            const std::optional<std::string>& programRelativePath,
                                            const WrapperLogHandler& onLog) const {
  reachBuildCheckpoint("configure");
  // Wine makes the prefix's own folder, not the folders above it.
  fs::create_directories(staging.paths().sharedSupportDir());
  writeBareWrapperPlist(staging.paths());
  configureWrapperPlist(staging.paths(), programRelativePath, "");
  reachBuildCheckpoint("install-bridge");
  runtime_.installBridge(staging.paths(), onLog);
}

void WrapperBuilder::createPrefixAndWaitForServer() const {
  // Wine's server outlives the prefix creation by design; it must not keep
  // the wrapper locked.
  context_.runTool(context_.wine().prefixCreation(context_.paths()), "создание Wine-префикса",
                   context_.timing().prefixCreationTimeLimit, {}, WrapperContext::LockSharing::none);
  // Wine's server stays for a few seconds after the prefix is made; the
  // first installation would otherwise find it and refuse to start.
  using Clock = host::AwakeOrAsleepClock;
  const WrapperTiming& timing = context_.timing();
  const auto deadline = Clock::now() + timing.prefixServerWait;
  while (!context_.processMonitor().wrapperPIDs(context_.paths()).empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(timing.prefixServerPoll);
  }
  try {
    MostCompatibility::prepareHostDrive(context_.paths());
  } catch (const std::exception&) {
    // The host drive is a convenience for the mod catalog; a prefix without
    // it still runs the publisher's programs.
  }
}

void WrapperBuilder::rebuildWrapperPreservingPrefix(const ComponentsManifest& manifest,
                                                    const WrapperStepHandler& onStep, const WrapperLogHandler& onLog,
                                                    std::stop_token stop) {
  const ExclusiveOperation exclusive = recovery_.beginExclusive(onLog);
  // Wine's own processes that linger after the game has closed are waited
  // out, as for Play.
  if (programs_.settledActivity(stop).mayBeBusy()) throw WrapperManagerError::wrapperInUse();

  const std::optional<RuntimeArchives> archives =
      staging_.downloadRuntimeArchives(manifest, std::nullopt, std::nullopt, onStep, onLog, stop);
  std::optional<std::string> programRelativePath;
  const AppPaths& paths = context_.paths();
  if (auto client = findExecutable(manifest.game.executableSearchName, paths.driveCDir())) {
    programRelativePath = pathBelowDriveC(paths, *client);
  }
  buildWrapperBundle(archives, programRelativePath, onStep, onLog, std::move(stop));
}

}  // namespace basalt
