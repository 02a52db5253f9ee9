// A wrapper build in a process of its own, for the tests that kill a build
// half-way. It runs the build on the given support root and then waits for
// the trash, as the command line does; when the build reaches the named
// checkpoint, or the trash the removal of a tree ("trash-removal"), it
// writes the marker file and waits there to be killed.
//
//   wrapper_build_child <support root> <tools folder> <template> <engine>
//                       <dxmt> <host-fix library> <checkpoint> <marker>

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/child_wrapper_manager.h"
#include "testkit/temp_dir.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s <support> <tools> <template> <engine> <dxmt> <library> <checkpoint> <marker>\n",
                 argv[0]);
    return 2;
  }
  const std::string checkpoint = argv[7];
  const std::filesystem::path marker = argv[8];
  try {
    basalt::WrapperManager manager = testkit::childWrapperManager(argv[1], argv[2], argv[6]);
    const auto reach = [&](std::string_view point) {
      if (point != checkpoint) return;
      testkit::writeFile(marker, std::string(point));
      for (;;) ::pause();
    };
    manager.builder().setBuildCheckpointHook(reach);
    manager.trash().setRemovalHook([&](const std::filesystem::path&) { reach("trash-removal"); });
    manager.builder().buildWrapperBundle(
        basalt::RuntimeArchives{argv[3], argv[4], std::filesystem::path(argv[5])},
        "/Program Files/Lesta/GameCenter/lgc.exe", [](const basalt::WrapperStep&) {}, [](const std::string&) {});
    manager.trash().waitUntilEmptied({});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "build failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
