// The publisher's launcher stand-in lays out the game where it is told and
// registers it, as the launcher's game detection expects, and starts it.
#include <gtest/gtest.h>

#include <string>

#include "basalt/game/game_installation.h"
#include "real_wine/stand_in_record.h"
#include "real_wine/wine_prefix.h"
#include "testkit/wait.h"

namespace real_wine {
namespace {

using PublisherLauncherTest = RealWineTest;

constexpr const char* kLauncherPath = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";

TEST_F(PublisherLauncherTest, InstallsTheGameWhereToldAndStartsIt) {
  WinePrefix::install("lgc.exe", kLauncherPath);
  StandInRecord launcher(WinePrefix::onDriveC(kLauncherPath));
  launcher.discard();
  auto program = WinePrefix::start(kLauncherPath);
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "lgc.exe did not start";

  // A folder with Cyrillic letters and a space: Wine names it in UTF-8.
  for (const std::string folder : {"C:\\Games\\Tanki", "C:\\Игры\\Мир танков"}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(launcher.perform("install-game " + folder));

    auto registered = basalt::GameInstallation::registeredDirectories(
        WinePrefix::onDriveC(kLauncherPath).parent_path() / "preferences.xml", WinePrefix::driveC());
    ASSERT_EQ(registered, std::vector{WinePrefix::onDriveC(folder)});
    auto game = basalt::GameInstallation::inspect(registered.front());
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->version, "1.36.0.123");
    EXPECT_EQ(game->modPackageCount, 0);
    EXPECT_FALSE(game->hasLooseModFiles);

    const std::string gamePath = folder + "\\win64\\Tanki.exe";
    StandInRecord gameRecord(WinePrefix::onDriveC(gamePath));
    gameRecord.discard();
    ASSERT_TRUE(launcher.perform("play"));
    ASSERT_TRUE(gameRecord.waitFor("windows_version")) << "the game did not start";
    EXPECT_EQ(gameRecord.value("argv[0]"), gamePath);
    // A program started from inside Wine shows its Windows path as its first
    // argument from outside too, once it runs.
    EXPECT_TRUE(testkit::waitUntil([&] { return !WinePrefix::processesRunning(gamePath).empty(); }));
    EXPECT_TRUE(gameRecord.quit());
  }
  EXPECT_TRUE(launcher.quit());
  EXPECT_TRUE(testkit::waitUntil([&] { return !program.isRunning(); }));
  EXPECT_EQ(program.exitStatus().value_or(basalt::ProcessResult{.status = -1}).status, 0);
}

}  // namespace
}  // namespace real_wine
