/*
 * Builds all the wrapper manager's parts around one shared context.
 */
#include "basalt/wrapper/wrapper_manager.h"

namespace basalt {
namespace fs = std::filesystem;

// The parts are wired to each other by reference, so each one must be declared after everything it
// takes. runtime_ reads the bundled resources path back from staging_, because the parameter has
// already been moved into staging_ by then.
WrapperManager::WrapperManager(AppPaths paths, std::shared_ptr<const Downloader> downloader, SystemCheck systemCheck,
                               std::optional<fs::path> hostResolverURL, std::optional<fs::path> bundledResourcesURL,
                               HostTools tools, WrapperTiming timing, WineRuntime wine)
    : context_(std::move(paths), std::move(tools), timing, std::move(wine)),
      trash_(context_.paths()),
      systemCheck_(std::move(systemCheck)),
      queries_(context_),
      staging_(context_, std::move(downloader), std::move(bundledResourcesURL)),
      runtime_(context_, std::move(hostResolverURL), staging_.bundledResourcesURL()),
      recovery_(context_, trash_),
      programs_(context_, runtime_, recovery_),
      builder_(context_, staging_, runtime_, programs_, recovery_, trash_),
      installation_(context_, systemCheck_, staging_, runtime_, programs_, builder_, recovery_),
      modCatalog_(context_, queries_, staging_, runtime_, programs_, recovery_) {}

}  // namespace basalt
