/*
 * Builds the wrapper manager for a launcher child process in tests. The recording tools come from
 * `toolsFolder`, the machine facts are fake, and the downloader runs over a plain HTTP session.
 */
#include "testkit/child_wrapper_manager.h"

#include <memory>

#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"

namespace testkit {

basalt::WrapperManager childWrapperManager(const std::filesystem::path& supportRoot,
                                           const std::filesystem::path& toolsFolder,
                                           const std::filesystem::path& hostResolver) {
  // The tools are built once. The same value goes to both the system check and the manager, so
  // both read from one tools folder.
  const basalt::HostTools tools = RecordingTools(toolsFolder).tools();
  return basalt::WrapperManager(
      basalt::AppPaths(supportRoot), std::make_shared<const basalt::Downloader>(basalt::HttpSession()),
      basalt::SystemCheck(std::make_shared<FakeMachineFacts>(), tools), hostResolver, std::nullopt, tools);
}

}  // namespace testkit
