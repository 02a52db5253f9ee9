/*
 * Resolves test fixtures from paths fixed at build time: Mach-O images by file name, read whole on
 * request, and the host resolver library.
 */
#include "testkit/macho_images.h"

#include "testkit/temp_dir.h"

namespace testkit {

std::filesystem::path machoImagePath(std::string_view name) {
  return std::filesystem::path(TREADBOX_MACHO_FIXTURE_DIR) / name;
}

std::string machoImage(std::string_view name) { return readFile(machoImagePath(name)); }

std::filesystem::path hostResolverLibrary() { return TREADBOX_HOST_RESOLVER_DYLIB; }

}  // namespace testkit
