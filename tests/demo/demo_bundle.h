#pragma once

// The application bundle the demonstration runs the launcher from: the built
// bundle's Info.plist and root certificates beside a components manifest
// that points at the loopback publisher. The launcher reads its manifest
// from its bundle's resources, so this is how the demonstration points it
// elsewhere without changing the product.

#include <filesystem>
#include <string>

#include "basalt/host/host.h"

namespace demo {

// Lays out <folder>/Treadbox.app/Contents with Resources/components.json
// holding `manifestJson`, and returns its layout. `builtBundle` is the
// product's bundle in the build folder. Throws std::filesystem::filesystem_error.
basalt::host::BundleLayout writeDemoBundle(const std::filesystem::path& folder,
                                           const std::filesystem::path& builtBundle, const std::string& manifestJson);

}  // namespace demo
