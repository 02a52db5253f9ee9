#pragma once

#include <optional>
#include <string>

#include "basalt/foundation/app_paths.h"
#include "basalt/foundation/components_manifest.h"
#include "basalt/foundation/log_store.h"
#include "basalt/launcher/launcher_environment.h"
#include "basalt/system/system_check.h"
#include "basalt/update/app_updater.h"
#include "basalt/wrapper/wrapper_manager.h"

namespace basalt {

// The composition root: builds every service of the launcher from one
// environment and owns them for its own life. Both front ends start here.
//
// Construction, in the order of the launcher's start-up: the self-updater
// with its own downloader, the directory layout, the components manifest
// from the bundle's resources, the system check, the wrapper manager (with a
// second downloader, a process monitor and a system check of its own) and
// the log store. It reads files but sends nothing over the network and
// starts no process, and it never fails for a missing or broken manifest:
// manifest() is then empty and manifestFailure() says why.
//
// Ownership and threading: the launcher is built and destroyed on one
// thread, and must outlive every operation running on its services; the
// accessors hand out references to services it owns. The accessors
// themselves may be called from any thread; each service keeps its own
// rules (the wrapper manager runs one exclusive operation at a time, the
// updater serialises its operations, the log store guards its lines).
class Launcher {
 public:
  // Lines the log store keeps for display.
  static constexpr int logCapacity = 1000;

  explicit Launcher(LauncherEnvironment environment);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  const LauncherEnvironment& environment() const { return environment_; }
  AppUpdater& updater() { return updater_; }
  const AppPaths& paths() const { return environment_.paths; }
  // Empty when no candidate manifest loaded.
  const std::optional<ComponentsManifest>& manifest() const { return manifest_; }
  // Why the manifest did not load, one line per candidate; empty when it did.
  const std::string& manifestFailure() const { return manifestFailure_; }
  const SystemCheck& systemCheck() const { return wrapperManager_.systemCheck(); }
  // How this machine runs the game's Windows programs.
  host::RuntimeProfile runtime() const { return environment_.machineFacts->runtimeProfile(); }
  WrapperManager& wrapperManager() { return wrapperManager_; }
  LogStore& logStore() { return logStore_; }

  // The Mac's readiness, as the wrapper manager judges it before an
  // installation.
  SystemReport evaluateSystem() const;

 private:
  LauncherEnvironment environment_;
  AppUpdater updater_;
  std::string manifestFailure_;
  std::optional<ComponentsManifest> manifest_;
  WrapperManager wrapperManager_;
  LogStore logStore_;
};

}  // namespace basalt
