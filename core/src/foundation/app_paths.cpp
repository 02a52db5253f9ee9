/*
 * Resolves the application's support root, either the one given or a folder under the user's
 * system application-support directory, and names loader paths beside the Wine binary.
 */
#include "basalt/foundation/app_paths.h"

#include <stdexcept>

#include "basalt/host/host.h"

namespace basalt {

namespace {

std::filesystem::path defaultSupportRoot() {
  auto base = host::applicationSupportDirectory();
  // There is no fallback: without a system directory, construction throws.
  if (!base) throw std::runtime_error("the system names no application-support directory for this user");
  return *base / "Treadbox";
}

}  // namespace

AppPaths::AppPaths(std::optional<std::filesystem::path> supportRoot)
    : supportRoot_(supportRoot ? std::move(*supportRoot) : defaultSupportRoot()) {}

// Three fixed names in the directory that holds wineUnixBinary().
std::array<std::filesystem::path, 3> AppPaths::namedWineLoaders() const {
  auto directory = wineUnixBinary().parent_path();
  return {directory / "Lesta Game Center", directory / "Mir Tankov", directory / "most"};
}

}  // namespace basalt
