#include <gtest/gtest.h>

#include "basalt/host/process.h"
#include "testkit/temp_dir.h"

namespace {

const std::filesystem::path kCli = std::filesystem::path(TREADBOX_BUNDLE_DIR) / "Contents/MacOS/treadbox-cli";

basalt::ProcessResult cli(std::vector<std::string> arguments) {
  return basalt::runToCompletion(basalt::ProcessSpec{.executable = kCli, .arguments = std::move(arguments)});
}

TEST(TreadboxCli, StatusShowsTheMacTheLayoutAndTheComponents) {
  testkit::TempDir dir;
  auto result = cli({"status", "--support-root", dir.path().string()});
  EXPECT_EQ(result.status, 0) << result.standardError;
  const auto& out = result.standardOutput;
  for (const std::string& expected : std::vector<std::string>{"Процессор: ", "Свободно на диске: ", "Rosetta 2: ",
                               "Данные лаунчера: " + dir.path().string() + "\n",
                               "Диск C: " + dir.path().string() + "/Runtime.noindex/Wrapper.app/Contents/"
                                                                  "SharedSupport/prefix/drive_c\n",
                               "template: ", "Игра: Мир танков"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n--- output:\n" << out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Runtime.noindex")) << "status creates nothing";
}

TEST(TreadboxCli, BadArgumentsGiveUsageAndExitCodeTwo) {
  for (auto arguments : std::vector<std::vector<std::string>>{
           {}, {"bogus"}, {"status", "--support-root"}, {"status", "--support-root", "relative/dir"},
           {"status", "--unknown"}}) {
    auto result = cli(arguments);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
    EXPECT_FALSE(result.standardError.empty() && result.standardOutput.empty());
  }
}

}  // namespace
