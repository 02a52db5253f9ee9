#include "basalt/wrapper/wrapper_manager.h"

#include <stdexcept>

namespace basalt {
namespace fs = std::filesystem;

WrapperManager::WrapperManager(AppPaths paths, std::shared_ptr<const Downloader> downloader,
                               ProcessMonitor processMonitor, SystemCheck systemCheck,
                               std::optional<fs::path> hostResolverURL, std::optional<fs::path> bundledResourcesURL,
                               HostTools tools, WrapperTiming timing)
    : paths_(std::move(paths)),
      downloader_(std::move(downloader)),
      processMonitor_(std::move(processMonitor)),
      systemCheck_(std::move(systemCheck)),
      hostResolverURL_(std::move(hostResolverURL)),
      bundledResourcesURL_(std::move(bundledResourcesURL)),
      tools_(std::move(tools)),
      timing_(timing) {
  if (!downloader_) throw std::invalid_argument("WrapperManager needs a downloader");
}

}  // namespace basalt
