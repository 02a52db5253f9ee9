/*
 * Checks how GameInstallation turns Windows paths on drive C into real folders under a Wine
 * prefix's drive_c, and how it reads working folders from the launcher's preferences file. A
 * fixture builds a temporary drive_c with real folders and with symbolic links that point outside,
 * upward, nowhere, at themselves or back inside. Expected folders are written relative to drive_c
 * and joined onto the canonical drive path, so a returned folder must already be fully resolved.
 * Inputs that name the drive root, another drive, a relative path, a '..' step or a place reached
 * through a link that leaves drive_c must give nullopt.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "basalt/game/game_installation.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using basalt::GameInstallation;

// A drive C with a few folders and the kinds of symbolic links that a Wine
// prefix holds (Wine links the user's folders to the Unix home directory).
class WindowsPathTest : public ::testing::Test {
 protected:
  // Each link covers one case. Desktop is absolute and leads outside drive_c. up climbs from
  // users/player to the prefix folder above drive_c. dangling names a missing target and loop
  // names itself. games-link stays inside, and self resolves to drive_c itself.
  void SetUp() override {
    fs::create_directories(driveC() / "Games/Game");
    fs::create_directories(driveC() / "users/player");
    fs::create_directories(outside() / "secret");
    fs::create_directory_symlink(outside(), driveC() / "users/player/Desktop");
    fs::create_directory_symlink("../../..", driveC() / "users/player/up");
    fs::create_directory_symlink("/nonexistent-treadbox-target", driveC() / "dangling");
    fs::create_directory_symlink("loop", driveC() / "loop");
    fs::create_directory_symlink("Games", driveC() / "games-link");
    fs::create_directory_symlink(".", driveC() / "self");
    // This link to drive_c sits outside the prefix, so a test can hand the drive over through a
    // link.
    fs::create_directory_symlink(driveC(), root / "drive-c-link");
  }

  fs::path driveC() const { return root / "prefix/drive_c"; }
  fs::path outside() const { return root / "outside"; }

  // Owns the prefix and the outside folder; SetUp creates everything beneath it.
  testkit::TempDir root;
};

TEST_F(WindowsPathTest, TranslatesPathsOnDriveCAndNothingThatLeavesIt) {
  struct Case {
    std::string windowsPath;
    std::optional<std::string> expected;  // relative to drive_c
  };
  // Both slash kinds, either letter case, trailing or doubled separators and '.' steps are
  // accepted. The drive root (also reached through self), another letter and relative input all
  // give nullopt. So do any '..' step, even one that comes back inside, a link leading out, a
  // dangling or looping link, and an embedded NUL byte.
  const Case cases[] = {
      {R"(C:\Games\Game)", "Games/Game"},
      {"c:/Games/Game", "Games/Game"},
      {R"(C:\Games\Game\)", "Games/Game"},
      {R"(C:\\Games\\Game)", "Games/Game"},
      {"C:/Games/./Game", "Games/Game"},
      {R"(C:\Program Files\Lesta\Most Tanki)", "Program Files/Lesta/Most Tanki"},  // need not exist
      {R"(C:\games-link\Game)", "Games/Game"},
      {R"(D:\Games\Game)", std::nullopt},
      {"Games/Game", std::nullopt},
      {"C:", std::nullopt},
      {"C:/", std::nullopt},
      {R"(C:\)", std::nullopt},
      {"C:/.", std::nullopt},
      {"C:/self", std::nullopt},
      {"C:/Games/../../etc", std::nullopt},
      {"C:/Games/../Games/Game", std::nullopt},
      {R"(C:\users\player\Desktop\secret)", std::nullopt},
      {R"(C:\users\player\up\outside)", std::nullopt},
      {"C:/dangling/anything", std::nullopt},
      {"C:/loop/anything", std::nullopt},
      {std::string("C:/Games/Game\0/x", 16), std::nullopt},
  };
  // Canonicalized so the comparison also demands that links in the temporary root's own path are
  // followed.
  auto resolvedDriveC = fs::canonical(driveC());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowsPath);
    auto folder = GameInstallation::directoryOnC(c.windowsPath, driveC());
    if (c.expected) {
      EXPECT_EQ(folder, resolvedDriveC / *c.expected);
    } else {
      EXPECT_EQ(folder, std::nullopt);
    }
  }
}

// Even when drive_c is passed through a link, the result is canonical. Desktop is still refused
// once the drive itself is resolved, because it leads outside.
TEST_F(WindowsPathTest, ResolvesTheDriveItselfBeforeComparing) {
  EXPECT_EQ(GameInstallation::directoryOnC(R"(C:\Games\Game)", root / "drive-c-link"),
            fs::canonical(driveC()) / "Games/Game");
  EXPECT_EQ(GameInstallation::directoryOnC(R"(C:\users\player\Desktop)", root / "drive-c-link"), std::nullopt);
}

// The publisher launcher's preferences, shaped like its own file.
std::string preferences(const std::string& currentGame) {
  // Has five working_dir entries: one padded with whitespace and line breaks, the same folder as
  // c:/ with forward slashes, another drive, an empty one and a second C folder.
  return R"(<?xml version="1.0" encoding="utf-8"?>
<protocol name="lgc" version="1.0">
  <application>
    <games_manager>
      <current_game>)" +
         currentGame + R"(</current_game>
      <games>
        <game>
          <id>TANKI.RU.PRODUCTION</id>
          <working_dir>
            C:\Games\Tanki
          </working_dir>
        </game>
        <game><working_dir>c:/Games/Tanki</working_dir></game>
        <game><working_dir>D:\Games\Other</working_dir></game>
        <game><working_dir></working_dir></game>
        <game><working_dir>C:\Games\Game</working_dir></game>
      </games>
    </games_manager>
  </application>
</protocol>
)";
}

TEST_F(WindowsPathTest, RegisteredDirectoriesPutTheCurrentGameFirstAndDropDuplicates) {
  struct Case {
    std::string currentGame;
    std::vector<std::string> expected;
  };
  // The padded Tanki entry still matches current_game, but the forward-slash spelling of Game does
  // not, although it translates to the same folder. Entries resolving to an already listed folder
  // keep only their first place.
  const Case cases[] = {
      {R"(C:\Games\Game)", {"Games/Game", "Games/Tanki"}},
      {R"(C:\Games\Tanki)", {"Games/Tanki", "Games/Game"}},
      // Not one of the working folders as written: the order stays.
      {R"(C:/Games/Game)", {"Games/Tanki", "Games/Game"}},
      {"", {"Games/Tanki", "Games/Game"}},
  };
  auto resolvedDriveC = fs::canonical(driveC());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.currentGame);
    testkit::writeFile(root / "lgc/preferences.xml", preferences(c.currentGame));
    std::vector<fs::path> expected;
    for (const auto& relative : c.expected) expected.push_back(resolvedDriveC / relative);
    EXPECT_EQ(GameInstallation::registeredDirectories(root / "lgc/preferences.xml", driveC()), expected);
  }
}

// A missing file, a truncated document, a document with another root and a directory instead of a
// file all give an empty list, not an exception.
TEST_F(WindowsPathTest, UnreadableOrMalformedPreferencesRegisterNothing) {
  testkit::writeFile(root / "broken.xml", "<protocol><application>");
  testkit::writeFile(root / "other.xml", "<settings><working_dir>C:\\Games\\Game</working_dir></settings>");
  EXPECT_TRUE(GameInstallation::registeredDirectories(root / "missing.xml", driveC()).empty());
  EXPECT_TRUE(GameInstallation::registeredDirectories(root / "broken.xml", driveC()).empty());
  EXPECT_TRUE(GameInstallation::registeredDirectories(root / "other.xml", driveC()).empty());
  EXPECT_TRUE(GameInstallation::registeredDirectories(root.path(), driveC()).empty());
}

}  // namespace
