/*
 * Checks what the wrapper manager's queries make of a prefix built from real files. inspectState
 * grades it as not installed, as a wrapper ready but needing the client, or as ready with the
 * launcher's path. gameInstallation picks the game folder. Each table case wipes the prefix and
 * the outside folder, lays its own files, then asks once, so nothing carries over between cases.
 * Expected paths start with a slash and are relative to drive_c with its links resolved. A
 * launcher reached only through a link that leaves drive_c does not count, so the answer falls
 * back to needing the client.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "prefix_fixture.h"

namespace wrapper_queries {
namespace {

using basalt::AppPaths;
using basalt::WrapperInstallState;

// The state every case below expects when drive_c exists as a folder but no launcher in it counts.
const WrapperInstallState kNeedsClient = WrapperInstallState::wrapperReadyNeedsClient();

// One row of a table: a label for the failure trace, a lambda that puts files in place, and the
// state inspectState must then return.
struct LayoutCase {
  const char* name;
  std::function<void()> lay;
  WrapperInstallState expected;
};

class InstallStateTest : public PrefixTest {
 protected:
  // Runs each case on a prefix of its own. clearPrefix removes both the prefix and the outside
  // folder before lay runs, so a link or file from one case cannot change the next case's answer.
  // SCOPED_TRACE adds the case's name to any failure.
  void expectStates(const std::vector<LayoutCase>& cases) {
    for (const LayoutCase& c : cases) {
      SCOPED_TRACE(c.name);
      clearPrefix();
      c.lay();
      EXPECT_EQ(manager.queries().inspectState(manifest), c.expected);
    }
  }
};

// Only a directory reachable at drive_c's path counts. A plist alone, registry files alone, a
// plain file, a dangling link or a link loop all give notInstalled, while an empty folder is
// already enough for the wrapper to count as ready.
TEST_F(InstallStateTest, WithoutADriveCFolderNothingIsInstalled) {
  expectStates({
      {"no wrapper at all", [] {}, WrapperInstallState::notInstalled()},
      {"a wrapper without prefix", [&] { testkit::writeFile(paths.wrapperInfoPlist(), "<plist/>"); },
       WrapperInstallState::notInstalled()},
      {"a prefix without drive_c", [&] { testkit::writeFile(prefix() / "system.reg", registryFile({})); },
       WrapperInstallState::notInstalled()},
      {"a file named drive_c", [&] { testkit::writeFile(driveC(), "not a folder"); },
       WrapperInstallState::notInstalled()},
      {"a dangling link named drive_c",
       [&] {
         fs::create_directories(prefix());
         // The link's target is never created, so following drive_c fails.
         fs::create_directory_symlink(prefix() / "gone", driveC());
       },
       WrapperInstallState::notInstalled()},
      {"a link loop named drive_c",
       [&] {
         fs::create_directories(prefix());
         // The relative target is resolved in the link's own folder and so names the link itself,
         // a loop that resolution cannot end.
         fs::create_directory_symlink("drive_c", driveC());
       },
       WrapperInstallState::notInstalled()},
      {"an empty drive_c", [&] { fs::create_directories(driveC()); }, kNeedsClient},
  });
}

// The expected answers show the launcher is matched by file name in any letter case, also outside
// the default folders. It is passed over inside a folder whose name starts with a dot, when the
// name belongs to a folder, and when only part of the name matches.
TEST_F(InstallStateTest, FindsTheLauncherWhereItsInstallerPutsIt) {
  // Returns a lay step that writes a stub executable at the given place below drive_c. The lambda
  // captures relative by value, so it stays usable after launcherAt returns.
  auto launcherAt = [&](const char* relative) {
    return [this, relative] { testkit::writeFile(driveC() / relative, "MZ"); };
  };
  expectStates({
      {"default place", launcherAt("Program Files/Lesta/GameCenter/lgc.exe"),
       WrapperInstallState::ready("/Program Files/Lesta/GameCenter/lgc.exe")},
      {"32-bit default place", launcherAt("Program Files (x86)/Lesta/GameCenter/lgc.exe"),
       WrapperInstallState::ready("/Program Files (x86)/Lesta/GameCenter/lgc.exe")},
      {"elsewhere, in capitals", launcherAt("Games/Lesta Game Center/LGC.EXE"),
       WrapperInstallState::ready("/Games/Lesta Game Center/LGC.EXE")},
      {"in a hidden folder", launcherAt("Games/.staging/lgc.exe"), kNeedsClient},
      {"a folder with the name", launcherAt("Games/lgc.exe/readme.txt"), kNeedsClient},
      {"another program", launcherAt("Program Files/Lesta/GameCenter/lgc_setup.exe"), kNeedsClient},
  });
}

// A launcher counts only where it resolves to inside drive_c. The drive_c2 case expects
// containment by whole path components, so a sibling whose path merely begins with drive_c's text
// is refused.
TEST_F(InstallStateTest, ALauncherThatALinkPutsOutsideDriveCIsNotFound) {
  auto linkLauncherFolderTo = [&](const fs::path& target) {
    return [this, target] {
      testkit::writeFile(target / "lgc.exe", "MZ");
      // The parent must exist before the link can take the launcher folder's place.
      fs::create_directories(launcherFolder().parent_path());
      fs::create_directory_symlink(target, launcherFolder());
    };
  };
  expectStates({
      {"folder linked outside the prefix", linkLauncherFolderTo(outside() / "GameCenter"), kNeedsClient},
      // Its path starts with the text of drive_c's path, but it is a sibling.
      {"folder linked into drive_c2", linkLauncherFolderTo(prefix() / "drive_c2/GameCenter"), kNeedsClient},
      {"file linked outside the prefix",
       [&] {
         testkit::writeFile(outside() / "lgc.exe", "MZ");
         fs::create_directories(launcherFolder());
         // Here the folder is real and only the executable is a link, leading out of the prefix.
         fs::create_symlink(outside() / "lgc.exe", launcherFolder() / "lgc.exe");
       },
       kNeedsClient},
      {"dangling file link",
       [&] {
         fs::create_directories(launcherFolder());
         // A link to a file that does not exist is no launcher.
         fs::create_symlink(driveC() / "gone.exe", launcherFolder() / "lgc.exe");
       },
       kNeedsClient},
      // A link that stays inside drive_c is fine; the path is where it leads.
      {"folder linked inside drive_c", linkLauncherFolderTo(driveC() / "Apps/GameCenter"),
       WrapperInstallState::ready("/Apps/GameCenter/lgc.exe")},
  });
}

TEST_F(InstallStateTest, ThePathIsCutAtTheStartOfDriveCOnly) {
  // A folder below drive_c named like the whole path of drive_c: only the
  // leading drive_c is cut, the same text further on stays.
  const fs::path nested = driveC() / driveC().relative_path();
  testkit::writeFile(nested / "lgc.exe", "MZ");
  EXPECT_EQ(manager.queries().inspectState(manifest),
            WrapperInstallState::ready("/" + driveC().relative_path().string() + "/lgc.exe"));

  // A support root reached through a link: both paths are resolved.
  clearPrefix();
  testkit::writeFile(launcherFolder() / "lgc.exe", "MZ");
  const fs::path linkedRoot = environment.root() / "support-link";
  // A second manager whose AppPaths start from a link to the support root must still report the
  // plain path below drive_c.
  fs::create_directory_symlink(paths.supportRoot(), linkedRoot);
  const AppPaths linkedPaths(linkedRoot);
  EXPECT_EQ(environment.wrapperManager(linkedPaths, std::nullopt, std::nullopt, environment.environment().tools)
                .queries()
                .inspectState(manifest),
            WrapperInstallState::ready("/Program Files/Lesta/GameCenter/lgc.exe"));
}

// Without readable preferences, the game is the one in the folder holding the manifest's
// gameLogRelativePath, here Games/Tanki. With readable preferences, the current game is tried
// first, then the registered folders in order; the first one on drive C that holds a client wins.
TEST_F(InstallStateTest, TheGameIsTheFirstRegisteredOneElseTheOneInTheLogFolder) {
  writeGame(driveC() / "Games/Registered", "1.37.0.1");
  writeGame(driveC() / "Games/Current", "1.38.0.2");
  fs::create_directories(driveC() / "Games/NoClient");
  // Resolved once, because the last check expects gameInstallation to report the directory with
  // drive_c's links followed.
  const fs::path resolvedDriveC = fs::canonical(driveC());
  auto found = [&] { return manager.queries().gameInstallation(manifest); };

  EXPECT_EQ(found(), std::nullopt) << "no launcher and nothing in the log folder";

  writeGame(driveC() / "Games/Tanki", "1.36.0.123");
  ASSERT_TRUE(found());
  EXPECT_EQ(found()->version, "1.36.0.123");
  // equivalent rather than == because the reported directory may be spelled differently from the
  // one written, for example with links resolved.
  EXPECT_TRUE(fs::equivalent(found()->directory, driveC() / "Games/Tanki"));

  struct Case {
    const char* name;
    std::string preferences;
    std::string expectedVersion;
  };
  const Case cases[] = {
      {"registrations in their order, a folder without client passed over",
       launcherPreferences({R"(C:\Games\NoClient)", R"(C:\Games\Registered)", R"(C:\Games\Current)"}, ""), "1.37.0.1"},
      {"the current game first",
       launcherPreferences({R"(C:\Games\Registered)", R"(C:\Games\Current)"}, R"(C:\Games\Current)"), "1.38.0.2"},
      {"no registration with a game: the log folder",
       launcherPreferences({R"(C:\Games\NoClient)", R"(D:\Games\Registered)", R"(C:\Games\..\..\Games\Current)"}, ""),
       "1.36.0.123"},
      {"unreadable preferences: the log folder", "<protocol><application>", "1.36.0.123"},
  };
  // The launcher must exist for its preferences.xml to be read; each case overwrites that file in
  // place.
  testkit::writeFile(launcherFolder() / "lgc.exe", "MZ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::writeFile(launcherFolder() / "preferences.xml", c.preferences);
    auto game = found();
    ASSERT_TRUE(game);
    EXPECT_EQ(game->version, c.expectedVersion);
  }

  // A launcher that a link puts outside the prefix is not the prefix's: its
  // registrations are not read.
  testkit::writeFile(launcherFolder() / "preferences.xml",
                     launcherPreferences({R"(C:\Games\Registered)"}, R"(C:\Games\Registered)"));
  fs::create_directories(outside());
  // The launcher folder is moved out and replaced by a link to it, so lgc.exe resolves outside
  // drive_c. Its preferences, which name Registered as current, are then ignored, and the log
  // folder's game is expected.
  fs::rename(launcherFolder(), outside() / "GameCenter");
  fs::create_directory_symlink(outside() / "GameCenter", launcherFolder());
  ASSERT_TRUE(found());
  EXPECT_EQ(found()->version, "1.36.0.123");

  // With the real folder back, the same preferences are read and Registered, the current game, is
  // chosen.
  fs::remove(launcherFolder());
  fs::rename(outside() / "GameCenter", launcherFolder());
  ASSERT_TRUE(found());
  EXPECT_EQ(found()->directory, resolvedDriveC / "Games/Registered");
}

}  // namespace
}  // namespace wrapper_queries
