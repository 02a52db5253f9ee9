#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "basalt/download/http_session.h"
#include "basalt/foundation/app_paths.h"
#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"
#include "basalt/system/machine_facts.h"
#include "basalt/update/app_updater.h"
#include "basalt/wrapper/wrapper_manager.h"

namespace basalt {

// Everything from outside the launcher that its services are built on: where
// its files live, the application bundle it runs from, the tools and the
// machine it runs on, and the HTTP client. A plain value; the launcher copies
// what it needs. Tests fill one with a temporary support root, a bundle laid
// out in a temporary folder and a fake machine.
struct LauncherEnvironment {
  AppPaths paths;
  host::BundleLayout bundle;
  HostTools tools;
  std::shared_ptr<const MachineFacts> machineFacts;
  HttpSession session;
  // Where the self-updater asks for releases; none turns updates off.
  std::optional<AppUpdater::Configuration> updateConfiguration;
  // How long the wrapper manager waits for the wrapper's programs; the
  // product's pace unless a test shortens it.
  WrapperTiming wrapperTiming;

  // The running process's environment: the support root given on the
  // command line (else the default one), the running bundle and its update
  // configuration, the platform's tools, the host's machine facts, the
  // process-wide HTTP session. The only place where
  // these platform defaults are bound. Throws std::runtime_error when the
  // system names no location for the support root, and whatever the host
  // layer throws when the running executable cannot be found.
  static LauncherEnvironment platform(std::optional<std::filesystem::path> supportRoot);
};

}  // namespace basalt
