#include "basalt/launcher/launcher.h"

#include <memory>
#include <system_error>

namespace basalt {
namespace {

// The host-fix library ships in the bundle's private frameworks directory;
// without that directory there is none to copy into the engine.
std::optional<std::filesystem::path> hostResolverURL(const host::BundleLayout& bundle) {
  std::error_code error;
  if (!std::filesystem::is_directory(bundle.frameworks, error)) return std::nullopt;
  return bundle.frameworks / "libpalisade.dylib";
}

std::optional<std::filesystem::path> resourcesURL(const host::BundleLayout& bundle) {
  if (bundle.resources.empty()) return std::nullopt;
  return bundle.resources;
}

}  // namespace

// The updater and the wrapper manager never share a downloader: each gets
// its own, with the same session and settings.
Launcher::Launcher(LauncherEnvironment environment)
    : environment_(std::move(environment)),
      updater_(environment_.updateConfiguration, Downloader(environment_.session), environment_.tools),
      // manifestFailure_ is declared before manifest_, so it exists to take the cause.
      manifest_(loadApplicationManifest(environment_.bundle.resources, &manifestFailure_)),
      wrapperManager_(environment_.paths, std::make_shared<const Downloader>(environment_.session),
                      SystemCheck(environment_.machineFacts, environment_.tools), hostResolverURL(environment_.bundle),
                      resourcesURL(environment_.bundle), environment_.tools, environment_.wrapperTiming),
      logStore_(logCapacity) {}

SystemReport Launcher::evaluateSystem() const { return wrapperManager_.installation().evaluateSystem(); }

}  // namespace basalt
