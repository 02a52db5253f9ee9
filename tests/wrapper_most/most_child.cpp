// A press of "mods" in a launcher process of its own, for the tests that
// kill the launcher while a .NET installer runs. It opens the catalog on
// the given support root with the manifest in the given file.
//
//   wrapper_most_child <support root> <tools folder> <host-fix library> <components.json>

#include <cstdio>
#include <exception>
#include <memory>

#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <support root> <tools> <host-fix library> <components.json>\n", argv[0]);
    return 2;
  }
  try {
    const basalt::HostTools tools = testkit::RecordingTools(argv[2]).tools();
    basalt::WrapperManager manager(basalt::AppPaths(std::filesystem::path(argv[1])),
                                   std::make_shared<const basalt::Downloader>(basalt::HttpSession()),
                                   basalt::ProcessMonitor(tools),
                                   basalt::SystemCheck(std::make_shared<testkit::FakeMachineFacts>(), tools),
                                   std::filesystem::path(argv[3]), std::nullopt, tools);
    manager.launchMost(basalt::ComponentsManifest::load(argv[4]), [](const basalt::WrapperStep&) {},
                       [](const std::string&) {});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mods failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
