#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/process.h"
#include "testkit/temp_dir.h"

namespace real_wine {

// The suite's one Wine prefix, made once by wineboot where the launcher keeps
// its prefix (AppPaths::winePrefixDir below a temporary support root), so
// that the launcher's own detection reads it. Every Wine command runs with a
// UTF-8 locale (under the C locale Wine starts no program whose path is not
// ASCII), without the Mono and Gecko installers, whose prompts would wait
// for a user, and without the menu builder, which writes below $HOME.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static const basalt::AppPaths& paths();
  static std::filesystem::path driveC() { return paths().driveCDir(); }
  // The file that a Windows path on drive C ("C:\Games\Tanki") names.
  static std::filesystem::path onDriveC(std::string_view windowsPath);
  // A stand-in in the built programs folder ("nsis/LGC_Install.exe").
  static std::filesystem::path program(std::string_view name);
  // Copies a stand-in to a Windows path in the prefix, creating its folder.
  static void install(std::string_view program, std::string_view windowsPath);

  // Runs `wine <windowsPath> <arguments>` to its end, two minutes at most,
  // and returns wine's exit status.
  static int run(std::string_view windowsPath, const std::vector<std::string>& arguments = {});
  // Starts `wine <windowsPath>` in a session of its own, as the launcher
  // starts a program for the user; the program runs on when the handle goes.
  static basalt::UserProgram start(std::string_view windowsPath);
  // Ends every process of the prefix at once (wineserver -k); the server
  // writes the registry files as it goes.
  static void endPrograms();
  // Waits until nothing of the prefix runs any more: the Wine server has
  // ended and written the registry to system.reg and user.reg. Only then do
  // those files show what programs wrote, and only then may they be edited.
  static void waitUntilIdle();
  // The line that `wine reg query <key> /v <value>` prints for the value,
  // e.g. "    Release    REG_DWORD    0x80eb1", or "" when there is none.
  static std::string registryValue(std::string_view key, std::string_view value);
  // Processes of this prefix (WINEPREFIX in their environment) that run the
  // Windows program: argv[0] is its Windows path once it runs.
  static std::vector<pid_t> processesRunning(std::string_view windowsPath);

 private:
  static inline std::unique_ptr<testkit::TempDir> root_;
  static inline std::unique_ptr<basalt::AppPaths> paths_;
};

// A test that leaves no program of the prefix running, also when it fails,
// so that nothing of it stands in the next test's way.
class RealWineTest : public ::testing::Test {
 protected:
  void TearDown() override { WinePrefix::endPrograms(); }
};

}  // namespace real_wine
