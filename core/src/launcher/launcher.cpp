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

// The Wine that runs the wrapper's programs on this machine. Without a Wine
// found, the usual place stands in: the system check then keeps the
// installation from starting.
WineRuntime wineRuntime(const LauncherEnvironment& environment) {
  if (environment.machineFacts->runtimeProfile() != host::RuntimeProfile::linuxWine) {
    return WineRuntime::wrapperEngine();
  }
  std::filesystem::path wine = SystemCheck(environment.machineFacts, environment.tools).machineWine();
  if (wine.empty()) {
    const auto candidates = environment.machineFacts->wineCandidates();
    wine = candidates.empty() ? std::filesystem::path("/usr/bin/wine") : candidates.front();
  }
  return WineRuntime::machineWine(std::move(wine));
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
                      resourcesURL(environment_.bundle), environment_.tools, environment_.wrapperTiming,
                      wineRuntime(environment_)),
      logStore_(logCapacity) {}

SystemReport Launcher::evaluateSystem() const { return wrapperManager_.installation().evaluateSystem(); }

}  // namespace basalt
