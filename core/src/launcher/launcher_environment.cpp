#include "basalt/launcher/launcher_environment.h"

#include "basalt/host/tls_trust.h"

namespace basalt {

LauncherEnvironment LauncherEnvironment::platform(std::optional<std::filesystem::path> supportRoot) {
  host::BundleLayout bundle = host::runningBundle();
  auto updateConfiguration = AppUpdater::loadDefaultConfiguration(bundle);
  // Every request trusts the system's roots, or the bundle's own copy of
  // them where the system's cannot be read.
  HttpSession session(HttpSession::Options{.trust = host::platformTlsTrust(bundle.resources)});
  return LauncherEnvironment{
      .paths = AppPaths(std::move(supportRoot)),
      .bundle = std::move(bundle),
      .tools = HostTools::platformDefaults(),
      .machineFacts = hostMachineFacts(),
      .session = std::move(session),
      .updateConfiguration = std::move(updateConfiguration),
  };
}

}  // namespace basalt
