#include "basalt/launcher/launcher_environment.h"

namespace basalt {

LauncherEnvironment LauncherEnvironment::platform(std::optional<std::filesystem::path> supportRoot) {
  host::BundleLayout bundle = host::runningBundle();
  auto updateConfiguration = AppUpdater::loadDefaultConfiguration(bundle);
  return LauncherEnvironment{
      .paths = AppPaths(std::move(supportRoot)),
      .bundle = std::move(bundle),
      .tools = HostTools::platformDefaults(),
      .machineFacts = hostMachineFacts(),
      .session = HttpSession::shared(),
      .updateConfiguration = std::move(updateConfiguration),
  };
}

}  // namespace basalt
