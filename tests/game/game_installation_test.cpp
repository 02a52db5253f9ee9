/*
 * Tests GameInstallation::inspect and its helpers against a game folder built on disk. inspect
 * only reports an installation when the client executable exists under win64 and a UTF-8
 * version.xml gives four dotted numbers. paths.xml, parsed by PathDeclarations into normalised
 * path→mask pairs, decides what is inspected: a "*.mtmod" declaration of mods/<version> yields the
 * package count, and an unmasked declaration of res_mods/<version> decides whether loose mod files
 * exist. Declarations that don't match these leave the count empty and report no loose files.
 */
#include "basalt/game/game_installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "basalt/game/path_declarations.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using basalt::GameInstallation;
using basalt::PathDeclarations;

TEST(ClientVersionTest, ReadsFourNumbersAfterTheVersionTag) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // The version must follow a lowercase "v." after whitespace, no-break space included, inside a
  // lowercase tag; exactly the first four numbers are taken even when a fifth follows, while three
  // numbers, an empty number or a letter give nothing.
  const Case cases[] = {
      {"<version.xml>\n  <version> v.1.36.0.123 #4567</version>\n</version.xml>", "1.36.0.123"},
      {"<version>v.1.36.0.123 #4567</version>", "1.36.0.123"},
      {"<version>\n\t v.1.36.0.123</version>", "1.36.0.123"},
      {"<version>\u00A0v.1.36.0.123</version>", "1.36.0.123"},
      {"<version> v.1.36.0.123.9</version>", "1.36.0.123"},
      {"<version> v.10.0.0.7777</version>", "10.0.0.7777"},
      {"<version> v.1.36.0 #4567</version>", std::nullopt},
      {"<version> 1.36.0.123</version>", std::nullopt},
      {"<version> V.1.36.0.123</version>", std::nullopt},
      {"<Version> v.1.36.0.123</Version>", std::nullopt},
      {"<version> v.1..36.0.123</version>", std::nullopt},
      {"<version> v.1.36.0.x</version>", std::nullopt},
      // The first tag that carries a version wins.
      {"<version>pending</version><version> v.1.36.0.123</version><version> v.2.0.0.1</version>", "1.36.0.123"},
      {"", std::nullopt},
      {"<version>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // SCOPED_TRACE adds the input text to any failure, since many of the cases look alike.
    EXPECT_EQ(GameInstallation::clientVersion(c.text), c.expected);
  }
}

TEST(PathDeclarationsTest, NormalisesDeclaredPathsAndKeepsTheirMasks) {
  PathDeclarations declarations;
  // From this document: whitespace is trimmed, one leading "./" is removed, backslashes become
  // slashes, DTD entities, CDATA and &amp; are resolved, a later duplicate path replaces the
  // earlier mask, trailing slashes stay, and only unprefixed Path elements count.
  ASSERT_TRUE(declarations.parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE root [ <!ENTITY version "1.36.0.123"> ]>
<root>
  <Paths>
    <Path>  ./res_mods/1.36.0.123
    </Path>
    <Path mask="*.mtmod" root="0">./mods/&version;</Path>
    <Path mask='*.pkg'>.\res\packages</Path>
    <Path><![CDATA[./a&b]]> &amp; c</Path>
    <Path mask="first">./twice</Path>
    <Path mask="second">twice</Path>
    <Path mask="x">././nested</Path>
    <Path mask="slash">./trailing/</Path>
    <Other>./ignored</Other>
    <p:Path xmlns:p="urn:p">./prefixed</p:Path>
  </Paths>
</root>
)"));
  const std::map<std::string, std::string> expected = {
      {"res_mods/1.36.0.123", ""}, {"mods/1.36.0.123", "*.mtmod"},
      {"res/packages", "*.pkg"},   {"a&b & c", ""},
      {"twice", "second"},         {"./nested", "x"},
      {"trailing/", "slash"},
  };
  EXPECT_EQ(declarations.paths, expected);
  // After this successful parse, the text member is still unset.
  EXPECT_EQ(declarations.text, std::nullopt);
}

TEST(PathDeclarationsTest, ReportsMalformedDocuments) {
  // Empty input, an unclosed root, a mismatched end tag, plain text and an undeclared entity each
  // make parse return false.
  for (const char* xml : {"", "<root><Path>./mods</Path>", "<root><Path>./mods</Other></root>", "not xml",
                          "<root><Path>&undeclared;</Path></root>"}) {
    SCOPED_TRACE(xml);
    PathDeclarations declarations;
    EXPECT_FALSE(declarations.parse(xml));
  }
}

// A game folder as the publisher's launcher leaves it.
class GameFolderTest : public ::testing::Test {
 protected:
  static constexpr const char* kVersion = "1.36.0.123";

  // Builds the smallest layout inspect accepts: a client file, version.xml, a paths.xml declaring
  // both mod folders, and the two folders themselves.
  void SetUp() override {
    testkit::writeFile(gameDir() / "win64/Tanki.exe", "MZ");
    testkit::writeFile(gameDir() / "version.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<version.xml>\n"
                       "  <version> v.1.36.0.123 #4567</version>\n</version.xml>\n");
    writePaths(
        "<Path mask=\"*.mtmod\" root=\"0\">./mods/1.36.0.123</Path>\n"
        "<Path>./res_mods/1.36.0.123</Path>\n");
    fs::create_directories(mods());
    fs::create_directories(resMods());
  }

  void writePaths(const std::string& declarations) {
    // The fragment is wrapped in root and Paths elements, so a broken fragment makes the whole
    // paths.xml malformed.
    testkit::writeFile(gameDir() / "paths.xml", "<root>\n<Paths>\n" + declarations + "</Paths>\n</root>\n");
  }

  fs::path gameDir() const { return root / "Games/Tanki"; }
  fs::path mods() const { return gameDir() / "mods" / kVersion; }
  fs::path resMods() const { return gameDir() / "res_mods" / kVersion; }

  // A fresh TempDir per test keeps files from one test out of the next.
  testkit::TempDir root;
};

TEST_F(GameFolderTest, CountsPackagesButNotLinksHiddenEntriesOrOtherFiles) {
  testkit::writeFile(mods() / "a.mtmod", "");
  testkit::writeFile(mods() / "sub/b.MTMOD", "");
  testkit::writeFile(mods() / "c.zip", "");
  testkit::writeFile(mods() / ".hidden.mtmod", "");
  testkit::writeFile(mods() / ".cache/d.mtmod", "");
  testkit::writeFile(root / "elsewhere/e.mtmod", "");
  testkit::writeFile(root / "elsewhere/deep/f.mtmod", "");
  // The count is 2: a.mtmod and sub/b.MTMOD, the extension matched without regard to case; hidden
  // entries, the zip and both links are skipped, so files reached only through the linked folder
  // are not counted.
  fs::create_symlink(mods() / "a.mtmod", mods() / "link.mtmod");
  fs::create_directory_symlink(root / "elsewhere", mods() / "linked-folder");

  auto game = GameInstallation::inspect(gameDir());
  ASSERT_TRUE(game);
  // modPackageCount is an optional value, so an installation that counted nothing differs from one
  // whose count is absent.
  EXPECT_EQ(*game, (GameInstallation{
                       .version = kVersion, .modPackageCount = 2, .hasLooseModFiles = false, .directory = gameDir()}));
}

TEST_F(GameFolderTest, LooseFilesIgnoreTheTopLevelReadmeAndTheCatalogsBookkeeping) {
  struct Case {
    std::vector<std::string> files;
    bool expected;
  };
  // Only a top-level readme is ignored, in any letter case, while the catalog's config is ignored
  // at any depth, as are hidden entries; a readme inside a subfolder counts.
  const Case cases[] = {
      {{}, false},
      {{"readme.txt"}, false},
      {{"ReadMe.TXT", "Tanki.Most.Modifications.config", "gui/tanki.most.modifications.config"}, false},
      {{".DS_Store", ".hidden/file.xml"}, false},
      {{"readme.txt", "gui/readme.txt"}, true},
      {{"gui/flash/battle.swf"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    // The folder is recreated for each case so files from earlier cases do not carry over.
    fs::remove_all(resMods());
    fs::create_directories(resMods());
    for (const auto& file : c.files) testkit::writeFile(resMods() / file, "x");
    auto game = GameInstallation::inspect(gameDir());
    ASSERT_TRUE(game);
    EXPECT_EQ(game->hasLooseModFiles, c.expected);
  }
}

TEST_F(GameFolderTest, DeclarationsDecideWhatIsCounted) {
  testkit::writeFile(mods() / "a.mtmod", "");
  testkit::writeFile(resMods() / "gui/a.xml", "");
  struct Case {
    std::string declarations;  // empty: no paths.xml at all
    std::optional<int64_t> packages;
    bool looseFiles;
  };
  // A backslash path without "./" still matches; a wrong mask, no mask, a trailing slash, a
  // different letter case, an older version, a broken document or a missing file each leave the
  // count absent.
  const Case cases[] = {
      {"<Path mask=\"*.mtmod\">./mods/1.36.0.123</Path><Path>./res_mods/1.36.0.123</Path>", 1, true},
      {"<Path mask=\"*.mtmod\">mods\\1.36.0.123</Path>", 1, false},
      {"<Path mask=\"*.zip\">./mods/1.36.0.123</Path>", std::nullopt, false},
      {"<Path>./mods/1.36.0.123</Path>", std::nullopt, false},
      {"<Path mask=\"*.mtmod\">./mods/1.36.0.123/</Path><Path>./Res_Mods/1.36.0.123</Path>", std::nullopt, false},
      {"<Path mask=\"*.mtmod\">./mods/1.35.0.0</Path><Path>./res_mods/1.35.0.0</Path>", std::nullopt, false},
      {"<Path mask=\"*.mtmod\">./mods/1.36.0.123</Path><Broken>", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declarations);
    if (c.declarations.empty()) {
      fs::remove(gameDir() / "paths.xml");
    } else {
      writePaths(c.declarations);
    }
    auto game = GameInstallation::inspect(gameDir());
    ASSERT_TRUE(game);
    // The version is read in every case, so declarations affect only what is counted.
    EXPECT_EQ(game->version, kVersion);
    EXPECT_EQ(game->modPackageCount, c.packages);
    EXPECT_EQ(game->hasLooseModFiles, c.looseFiles);
  }
}

TEST_F(GameFolderTest, AFolderWithoutClientOrVersionIsNoInstallation) {
  testkit::writeFile(mods() / "a.mtmod", "");
  // An unreadable mod folder counts nothing but keeps the installation.
  fs::remove_all(gameDir() / "mods");
  // With a regular file where the mods folder should be, the declared folder exists but cannot be
  // listed.
  testkit::writeFile(gameDir() / "mods", "a file where the folder belongs");
  auto game = GameInstallation::inspect(gameDir());
  ASSERT_TRUE(game);
  // The count is 0, not absent, because the declaration still matched.
  EXPECT_EQ(game->modPackageCount, 0);

  // Three numbers are not a version, so the folder is no longer an installation.
  testkit::writeFile(gameDir() / "version.xml", "<version> v.1.36.0 #4567</version>");
  EXPECT_EQ(GameInstallation::inspect(gameDir()), std::nullopt);
  // The trailing FF byte makes the file invalid UTF-8, which inspect rejects even though the tag
  // is well formed.
  testkit::writeFile(gameDir() / "version.xml", "<version> v.1.36.0.123\xff</version>");
  EXPECT_EQ(GameInstallation::inspect(gameDir()), std::nullopt) << "not UTF-8";
  fs::remove(gameDir() / "version.xml");
  EXPECT_EQ(GameInstallation::inspect(gameDir()), std::nullopt);
  testkit::writeFile(gameDir() / "version.xml", "<version> v.1.36.0.123</version>");
  ASSERT_TRUE(GameInstallation::inspect(gameDir()));
  // With the version restored, removing the client executable alone is enough to reject the
  // folder.
  fs::remove(gameDir() / "win64/Tanki.exe");
  EXPECT_EQ(GameInstallation::inspect(gameDir()), std::nullopt);
  EXPECT_EQ(GameInstallation::inspect(root / "missing"), std::nullopt);
}

}  // namespace
