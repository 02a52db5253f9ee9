// Finishes the linked macOS libpalisade: ld64.lld-14 lists the re-exported
// system library twice (LC_LOAD_DYLIB and an LC_REEXPORT_DYLIB without
// versions), which current dyld versions reject. This keeps one
// LC_REEXPORT_DYLIB with the stub's versions, refreshes the ad hoc
// signature's hash of the edited page and writes the result atomically.
//
//   palisade_finish_dylib <linked.dylib> <finished.dylib>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "basalt/support/atomic_file.h"
#include "macho_image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <linked.dylib> <finished.dylib>\n", argv[0]);
    return 2;
  }
  try {
    const std::string linked = basalt::readFile(argv[1]);
    std::string finished = linked;
    palisade_tools::mergeReexportedDependencies(finished);
    palisade_tools::rehashChangedPages(finished, linked);
    basalt::writeFileAtomically(argv[2], finished, std::filesystem::perms(0755));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
    return 1;
  }
  return 0;
}
