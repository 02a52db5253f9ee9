/*
 * Tests RuntimeCompatibility::setBorderlessIfNeeded, which looks in each user folder under the
 * prefix's drive C "users" directory for the game's preferences file, turns the first windowMode
 * of 1 into 2 without touching any other byte, and returns whether it wrote anything. Each test
 * gets a fresh temporary support root through the fixture. Only when no user has a preferences
 * file at all does it write a default file, with mode 2, and then only into the existing
 * "Sikarugir" user folder. Symbolic links among the users are not followed, and a file that is not
 * UTF-8 throws without being changed.
 */
#include <gtest/gtest.h>

#include "basalt/runtime/runtime_compatibility.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

// Relative to one user's folder; preferences() joins it below users()/<user>.
constexpr const char* preferencesInUser = "AppData/Roaming/Lesta/MirTankov/preferences.xml";
// The exact bytes expected for the written default; its mode is already 2, so a later call finds
// nothing to change and returns false.
constexpr const char* defaultPreferences =
    "<root>\n\t<devicePreferences>\n\t\t<windowMode> 2 </windowMode>\n\t</devicePreferences>\n</root>\n";

class BorderlessWindow : public ::testing::Test {
 protected:
  fs::path users() const { return paths.driveCDir() / "users"; }
  fs::path preferences(const std::string& user) const { return users() / user / preferencesInUser; }

  testkit::TempDir dir;
  AppPaths paths{dir / "support"};
};

TEST_F(BorderlessWindow, WindowModeOneBecomesTwoAndEveryOtherByteStays) {
  const struct {
    std::string before;
    std::string after;
    // With two windowMode elements only the first changes per call, so the second call still finds
    // a 1 and returns true; the single-element cases return false then.
    bool settled = true;  // a second call finds nothing more to change
  } cases[] = {
      {"<root><windowMode>1</windowMode></root>", "<root><windowMode>2</windowMode></root>"},
      {"<root>\n  <windowMode> \t1\n </windowMode>\r\n</root>",
       "<root>\n  <windowMode> \t2\n </windowMode>\r\n</root>"},
      {"<a><windowMode>1</windowMode><windowMode>1</windowMode></a>",  // the first only
       "<a><windowMode>2</windowMode><windowMode>1</windowMode></a>", false},
      {"<ник>Танкист</ник><windowMode>\t1\t</windowMode>", "<ник>Танкист</ник><windowMode>\t2\t</windowMode>"},
  };
  for (const auto& c : cases) {
    testkit::writeFile(preferences("steamuser"), c.before);
    EXPECT_TRUE(RuntimeCompatibility::setBorderlessIfNeeded(paths)) << c.before;
    EXPECT_EQ(testkit::readFile(preferences("steamuser")), c.after);
    // EXPECT_NE against settled: a settled case must now return false, the unsettled one true.
    EXPECT_NE(RuntimeCompatibility::setBorderlessIfNeeded(paths), c.settled) << c.before;
  }
}

TEST_F(BorderlessWindow, OtherModesAreLeftAloneAndNoDefaultIsWrittenBesideThem) {
  fs::create_directories(users() / "Sikarugir");
  // Whitespace around the digit counts as mode 1, but "11" and "1 1" do not, and "<root/>" has no
  // windowMode at all.
  for (const char* contents : {"<windowMode>0</windowMode>", "<windowMode>2</windowMode>",
                               "<windowMode>11</windowMode>", "<windowMode>1 1</windowMode>", "<root/>"}) {
    testkit::writeFile(preferences("player"), contents);
    EXPECT_FALSE(RuntimeCompatibility::setBorderlessIfNeeded(paths)) << contents;
    EXPECT_EQ(testkit::readFile(preferences("player")), contents);
    // Player already has a preferences file, so no default is written for the wrapper's user even
    // though its folder exists.
    EXPECT_FALSE(fs::exists(preferences("Sikarugir")));
  }
}

TEST_F(BorderlessWindow, EveryUserWithModeOneIsChanged) {
  testkit::writeFile(preferences("alice"), "<windowMode>1</windowMode>");
  testkit::writeFile(preferences("bob"), "<windowMode>1</windowMode>");
  testkit::writeFile(preferences("carol"), "<windowMode>0</windowMode>");
  EXPECT_TRUE(RuntimeCompatibility::setBorderlessIfNeeded(paths));
  EXPECT_EQ(testkit::readFile(preferences("alice")), "<windowMode>2</windowMode>");
  EXPECT_EQ(testkit::readFile(preferences("bob")), "<windowMode>2</windowMode>");
  EXPECT_EQ(testkit::readFile(preferences("carol")), "<windowMode>0</windowMode>");
}

TEST_F(BorderlessWindow, WithoutAnyPreferencesTheWrapperUserGetsTheDefaultFile) {
  // Without a users directory nothing is created and the call reports no change.
  EXPECT_FALSE(RuntimeCompatibility::setBorderlessIfNeeded(paths)) << "no users directory";
  EXPECT_FALSE(fs::exists(users()));

  fs::create_directories(users() / "Public");
  // A users directory without the "Sikarugir" folder gets no default either, and no other user's
  // folder receives one.
  EXPECT_FALSE(RuntimeCompatibility::setBorderlessIfNeeded(paths)) << "no Sikarugir user";
  EXPECT_TRUE(fs::is_empty(users() / "Public"));

  fs::create_directories(users() / "Sikarugir");
  EXPECT_TRUE(RuntimeCompatibility::setBorderlessIfNeeded(paths));
  EXPECT_EQ(testkit::readFile(preferences("Sikarugir")), defaultPreferences);
  EXPECT_FALSE(RuntimeCompatibility::setBorderlessIfNeeded(paths)) << "now it is seen, with mode 2";
}

TEST_F(BorderlessWindow, SymbolicLinksAmongTheUsersAreNotFollowed) {
  // A linked user whose target holds mode 1, and "Sikarugir" as a link to a
  // directory outside the prefix: neither is written through.
  const fs::path outside = dir / "outside";
  testkit::writeFile(outside / "player" / preferencesInUser, "<windowMode>1</windowMode>");
  fs::create_directories(outside / "wrapper-user");
  fs::create_directories(users());
  // The linked user's target holds mode 1, yet the call must leave it as it is.
  fs::create_directory_symlink(outside / "player", users() / "linked");
  // The wrapper user's folder itself is a link, so the default file must not be written through
  // it.
  fs::create_directory_symlink(outside / "wrapper-user", users() / "Sikarugir");

  EXPECT_FALSE(RuntimeCompatibility::setBorderlessIfNeeded(paths));
  EXPECT_EQ(testkit::readFile(outside / "player" / preferencesInUser), "<windowMode>1</windowMode>");
  EXPECT_TRUE(fs::is_empty(outside / "wrapper-user"));
}

TEST_F(BorderlessWindow, UnreadablePreferencesFail) {
  testkit::writeFile(preferences("player"), "<windowMode>1</windowMode>\xFF");
  // The trailing 0xFF byte makes the file invalid UTF-8; the failure is a filesystem_error and the
  // file keeps its bytes.
  EXPECT_THROW(RuntimeCompatibility::setBorderlessIfNeeded(paths), fs::filesystem_error) << "not UTF-8";
  EXPECT_EQ(testkit::readFile(preferences("player")), "<windowMode>1</windowMode>\xFF");
}

}  // namespace
}  // namespace basalt
