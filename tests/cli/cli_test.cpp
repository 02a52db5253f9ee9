/*
 * Runs the built treadbox-cli as a child process and checks its exit status and output. The cases
 * are status against an empty temporary support root, rejected command lines, a copied binary
 * whose manifest is broken, and the help text.
 */
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "testkit/temp_dir.h"

namespace {

using cli_test::cli;
using cli_test::contains;

TEST(TreadboxCli, StatusShowsTheMacTheLayoutAndTheComponents) {
  testkit::TempDir dir;
  auto result = cli({"status", "--support-root", dir.path().string()});
  EXPECT_EQ(result.status, 0) << result.standardError;
  const auto& out = result.standardOutput;
  // Each line that holds a path is derived from the support root. For a root /tmp/x, drive C is
  // /tmp/x/Runtime.noindex/Wrapper.app/Contents/SharedSupport/prefix/drive_c.
  for (const std::string& expected : std::vector<std::string>{
           "Процессор: ", "Свободно на диске: ", "Rosetta 2: ", "Данные лаунчера: " + dir.path().string() + "\n",
           "Диск C: " + dir.path().string() +
               "/Runtime.noindex/Wrapper.app/Contents/"
               "SharedSupport/prefix/drive_c\n",
           "template: ", "Игра: Мир танков"}) {
    EXPECT_TRUE(contains(out, expected));
  }
  // The status command only reads, so the fresh root stays empty.
  EXPECT_FALSE(std::filesystem::exists(dir / "Runtime.noindex")) << "status creates nothing";
}

TEST(TreadboxCli, BadArgumentsGiveUsageAndExitCodeTwo) {
  // Covers no arguments, an unknown command, an option without its value, a relative support root,
  // an unknown option and extra words. Each must exit with 2, write to standard error and print
  // nothing to standard output.
  for (auto arguments : std::vector<std::vector<std::string>>{{},
                                                              {"bogus"},
                                                              {"status", "--support-root"},
                                                              {"status", "--support-root", "relative/dir"},
                                                              {"status", "--unknown"},
                                                              {"state", "--support-root", "relative/dir"},
                                                              {"install", "--support-root"},
                                                              {"play", "extra"},
                                                              {"rebuild", "--force"},
                                                              {"state", "play"}}) {
    auto result = cli(arguments);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
    EXPECT_FALSE(result.standardError.empty()) << testing::PrintToString(arguments);
    EXPECT_TRUE(result.standardOutput.empty()) << testing::PrintToString(arguments) << " did something:\n"
                                               << result.standardOutput;
  }
}

// A copy of the binary in a bundle whose manifest is broken, started where
// no other manifest is either.
TEST(TreadboxCli, WithoutAManifestTheWrapperCommandsSayWhyAndEndWithStatusOne) {
  testkit::TempDir dir;
  const std::filesystem::path contents = dir / "Broken.app/Contents";
  std::filesystem::create_directories(contents / "MacOS");
  std::filesystem::copy_file(cli_test::kCli, contents / "MacOS/treadbox-cli");
  testkit::writeFile(contents / "Resources/components.json", "{\"schemaVersion\": ");
  for (const char* command : {"state", "play"}) {
    auto result = basalt::runToCompletion(basalt::ProcessSpec{
        .executable = contents / "MacOS/treadbox-cli",
        .arguments = {command, "--support-root", (dir / "support").string()},
        .workingDirectory = dir.path(),
    });
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.standardOutput, "") << command;
    // The message names the broken manifest's path on the line after it.
    EXPECT_TRUE(contains(result.standardError, "Не удалось загрузить настройки приложения. Переустановите лаунчер.\n" +
                                                   (contents / "Resources/components.json").string()))
        << command;
  }
}

TEST(TreadboxCli, HelpListsTheCommandsAndTheExitStatuses) {
  auto result = cli({"--help"});
  EXPECT_EQ(result.status, 0);
  // The help text must list every command and the exit statuses 1, 2, 3 and 130.
  for (const char* expected :
       {"state", "install", "play", "rebuild", "status", "Коды завершения:", "  1    действие не удалось",
        "  2    неверные аргументы", "  3    программа запущена, но её окно ещё не появилось", "  130  прервано"}) {
    EXPECT_TRUE(contains(result.standardOutput, expected));
  }
}

}  // namespace
