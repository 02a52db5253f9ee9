// A press of "mods" in a launcher process of its own, for the tests that
// kill the launcher while a .NET installer runs. It opens the catalog on
// the given support root with the manifest in the given file.
//
//   wrapper_most_child <support root> <tools folder> <host-fix library> <components.json>

#include <cstdio>
#include <exception>

#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/child_wrapper_manager.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <support root> <tools> <host-fix library> <components.json>\n", argv[0]);
    return 2;
  }
  try {
    basalt::WrapperManager manager = testkit::childWrapperManager(argv[1], argv[2], argv[3]);
    manager.modCatalog().launchMost(
        basalt::ComponentsManifest::load(argv[4]), [](const basalt::WrapperStep&) {}, [](const std::string&) {});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mods failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
