// A wrapper build in a process of its own, for the tests that kill a build
// half-way. It runs the build on the given support root and, when the build
// reaches the named checkpoint, writes the marker file and waits there to
// be killed.
//
//   wrapper_build_child <support root> <tools folder> <template> <engine>
//                       <dxmt> <host-fix library> <checkpoint> <marker>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/recording_tools.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s <support> <tools> <template> <engine> <dxmt> <library> <checkpoint> <marker>\n",
                 argv[0]);
    return 2;
  }
  const std::string checkpoint = argv[7];
  const std::filesystem::path marker = argv[8];
  try {
    const basalt::HostTools tools = testkit::RecordingTools(argv[2]).tools();
    basalt::WrapperManager manager(basalt::AppPaths(std::filesystem::path(argv[1])),
                                   std::make_shared<const basalt::Downloader>(basalt::HttpSession()),
                                   basalt::ProcessMonitor(tools),
                                   basalt::SystemCheck(std::make_shared<testkit::FakeMachineFacts>(), tools),
                                   std::filesystem::path(argv[6]), std::nullopt, tools);
    manager.setBuildCheckpointHook([&](std::string_view point) {
      if (point != checkpoint) return;
      testkit::writeFile(marker, std::string(point));
      for (;;) ::pause();
    });
    manager.buildWrapperBundle(argv[3], argv[4], std::filesystem::path(argv[5]), "/Program Files/Lesta/GameCenter/lgc.exe",
                               [](const basalt::WrapperStep&) {}, [](const std::string&) {});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "build failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
