// Post-link step of lumenbridge.dll: writes Wine's builtin marker into the
// linked DLL's DOS stub and writes the result atomically.
//
//   lumen_mark_builtin <linked.dll> <marked.dll>

#include <cstdio>
#include <exception>

#include "basalt/support/atomic_file.h"
#include "wine_builtin_marker.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <linked.dll> <marked.dll>\n", argv[0]);
    return 2;
  }
  try {
    std::string image = basalt::readFile(argv[1]);
    lumen_tools::writeWineBuiltinMarker(image);
    basalt::writeFileAtomically(argv[2], image);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
    return 1;
  }
  return 0;
}
