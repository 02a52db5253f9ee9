/*
 * Creates a Treadbox.app under the given folder from the built bundle's Info.plist and certificate
 * file plus the given components manifest; both layouts come from BundleLayout::forExecutable on
 * their executable paths, and every file is written through the atomic helpers.
 */
#include "demo_bundle.h"

#include "basalt/support/atomic_file.h"

namespace demo {
namespace fs = std::filesystem;

basalt::host::BundleLayout writeDemoBundle(const fs::path& folder, const fs::path& builtBundle,
                                           const std::string& manifestJson) {
  const basalt::host::BundleLayout layout =
      basalt::host::BundleLayout::forExecutable(folder / "Treadbox.app/Contents/MacOS/Treadbox");
  const basalt::host::BundleLayout built =
      basalt::host::BundleLayout::forExecutable(builtBundle / "Contents/MacOS/Treadbox");
  // Resources and MacOS are created first because the copies and the manifest write into them.
  fs::create_directories(layout.resources);
  fs::create_directories(layout.macos);
  basalt::copyFileAtomically(built.infoPlist, layout.infoPlist);
  basalt::copyFileAtomically(built.resources / "ca-certificates.crt", layout.resources / "ca-certificates.crt");
  basalt::writeFileAtomically(layout.resources / "components.json", manifestJson);
  return layout;
}

}  // namespace demo
