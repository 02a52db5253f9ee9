/*
 * Tests how MostCompatibility edits the client list in the catalog's configuration file under the
 * prefix's drive_c. selectGameIfRegistered finds the Client whose Path names the given game folder
 * and rewrites only IsActive values, so that client becomes the only active one and every other
 * byte stays as it was. It leaves the file alone when nothing would change, when the document is
 * malformed and when the file is missing. activeClientPath reports the Path of the first active
 * client as written. MostClientConfig is the parser underneath, checked directly on UTF-16 input.
 */
#include "basalt/game/most_client_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "basalt/foundation/app_paths.h"
#include "basalt/game/most_compatibility.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using basalt::AppPaths;
using basalt::GameInstallation;
using basalt::MostClientConfig;
using basalt::MostCompatibility;

// As the catalog's .NET serializer writes it: a byte-order mark, the
// declaration with encoding="utf-8", schema namespaces, two-space indents and
// attribute-only elements closed with " />".
std::string serializerOutput(const std::string& clients) {
  // The byte-order mark, CR LF line ends and namespaces are there so the tests can check that
  // untouched bytes survive the rewrite.
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<Model xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
         "  <Language>ru</Language>\r\n"
         "  <Clients>\r\n" +
         clients +
         "  </Clients>\r\n"
         "  <Settings CheckUpdates=\"true\" />\r\n"
         "</Model>";
}

std::string client(const std::string& path, const std::string& isActive) {
  return "    <Client Path=\"" + path + "\" Name=\"Мир танков\" IsActive=\"" + isActive + "\" />\r\n";
}

// `text` with the n-th occurrence of `from` (counting from 0) replaced.
std::string replacingOccurrence(std::string text, const std::string& from, const std::string& to, int n) {
  // With n = 0 the first occurrence is replaced; each loop step moves on to the next occurrence.
  size_t at = text.find(from);
  for (int i = 0; i < n; ++i) at = text.find(from, at + 1);
  return text.replace(at, from.size(), to);
}

ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  // Returns 0 when stat fails, so a missing file never matches a real inode.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class MostClientConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive_c folder comes from AppPaths over the temp root, so "C:\Games\Tanki" in a
    // configuration refers to this folder.
    fs::create_directories(paths.driveCDir() / "Games/Tanki");
    fs::create_directories(paths.driveCDir() / "Games/Other");
  }

  fs::path configFile() const { return paths.driveCDir() / "ProgramData/Lesta/Most Tanki/Tanki.Most.config"; }
  GameInstallation game(const fs::path& directory) const {
    return GameInstallation{.version = "1.36.0.123", .directory = directory};
  }
  GameInstallation tanki() const { return game(paths.driveCDir() / "Games/Tanki"); }

  testkit::TempDir root;
  AppPaths paths{root.path()};
};

TEST_F(MostClientConfigTest, SelectingTheGameRewritesOnlyTheIsActiveValues) {
  struct Case {
    const char* name;
    std::string config;
    std::string expected;
    std::string gamePath;  // as the configuration writes it
  };
  const std::string bothActive =
      serializerOutput(client(R"(C:\Games\Other)", "true") + client(R"(C:\Games\Tanki)", "true"));
  const std::string capitals =
      serializerOutput(client(R"(C:\Games\Other)", "TRUE") + client(R"(c:/Games/Tanki/)", "False"));
  // "1" and "0" are read as true and false; the third client is already false, so its bytes stay
  // the same.
  const std::string numbers = serializerOutput(client(R"(C:\Games\Other)", "1") + client(R"(C:\Games\Tanki)", "0") +
                                               client(R"(D:\Games\Third)", "false"));
  // Formatting that a serialising XML writer would change: a DTD with an
  // entity, entity and character references, single quotes, line breaks
  // inside a tag, a comment and an element written with an end tag.
  const std::string handWritten =
      "<?xml version='1.0'?>\n"
      "<!DOCTYPE Model [\n  <!ENTITY games 'C:\\Games'>\n]>\n"
      "<Model>\n"
      "  <!-- clients -->\n"
      "  <Clients>\n"
      "    <Client Path='&games;\\Other' IsActive = 'true'></Client>\n"
      "    <Client\n      IsActive=\"&#102;alse\"\n      Path=\"C:&#92;Games&#92;Tanki\"/>\n"
      "  </Clients>\n"
      "</Model>\n";
  // Rewritten values are spelled "false" and "true" in lowercase and keep the original quote
  // character; the character reference is replaced by plain text, while the entity inside Path is
  // resolved only for matching.
  const Case cases[] = {
      {"two active, the game's among them", bothActive,
       replacingOccurrence(bothActive, "IsActive=\"true\"", "IsActive=\"false\"", 0), R"(C:\Games\Tanki)"},
      {"active in capitals", capitals,
       replacingOccurrence(replacingOccurrence(capitals, "\"TRUE\"", "\"false\"", 0), "\"False\"", "\"true\"", 0),
       "c:/Games/Tanki/"},
      {"active as a number", numbers,
       replacingOccurrence(replacingOccurrence(numbers, "\"1\"", "\"false\"", 0), "\"0\"", "\"true\"", 0),
       R"(C:\Games\Tanki)"},
      {"hand-written", handWritten,
       replacingOccurrence(replacingOccurrence(handWritten, "'true'", "'false'", 0), "&#102;alse", "true", 0),
       R"(C:\Games\Tanki)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::writeFile(configFile(), c.config);
    MostCompatibility::selectGameIfRegistered(tanki(), paths);
    EXPECT_EQ(testkit::readFile(configFile()), c.expected);
    // The path comes back as the file writes it, such as "c:/Games/Tanki/", even though matching
    // ignored drive case, slash direction and the trailing slash.
    EXPECT_EQ(MostCompatibility::activeClientPath(paths), c.gamePath);
  }
}

TEST_F(MostClientConfigTest, NothingIsWrittenWhenNothingChanges) {
  struct Case {
    const char* name;
    std::string config;
  };
  // In turn: a D: drive does not match; the game's client is already the only active one; the
  // game's client has no IsActive to rewrite, even though another client is active; a namespaced
  // Client is not a client; the document is malformed.
  const Case cases[] = {
      {"game not registered",
       serializerOutput(client(R"(C:\Games\Other)", "true") + client(R"(D:\Games\Tanki)", "false"))},
      {"already the only active client",
       serializerOutput(client(R"(C:\Games\Other)", "false") + client(R"(C:\Games\Tanki)", "true"))},
      {"no IsActive on the game's client",
       serializerOutput(client(R"(C:\Games\Other)", "true") + "    <Client Path=\"C:\\Games\\Tanki\" />\r\n")},
      {"client without namespace only", serializerOutput("    <x:Client xmlns:x=\"urn:x\" Path=\"C:\\Games\\Tanki\" "
                                                         "IsActive=\"false\" />\r\n")},
      {"malformed", "<Model><Clients><Client Path=\"C:\\Games\\Tanki\" IsActive=\"false\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::writeFile(configFile(), c.config);
    auto before = inodeOf(configFile());
    MostCompatibility::selectGameIfRegistered(tanki(), paths);
    EXPECT_EQ(testkit::readFile(configFile()), c.config);
    // An unchanged inode shows the file was not even replaced by an identical copy.
    EXPECT_EQ(inodeOf(configFile()), before);
  }

  fs::remove(configFile());
  MostCompatibility::selectGameIfRegistered(tanki(), paths);
  // A missing configuration is not created.
  EXPECT_FALSE(fs::exists(configFile()));
}

TEST_F(MostClientConfigTest, TheGameIsFoundThroughSymbolicLinks) {
  // The game is reached through a link to drive_c/Games, yet it still matches C:\Games\Tanki, so
  // the paths are compared after links are resolved.
  fs::create_directory_symlink(paths.driveCDir() / "Games", root / "games-link");
  const std::string config = serializerOutput(client(R"(C:\Games\Tanki)", "false"));
  testkit::writeFile(configFile(), config);
  MostCompatibility::selectGameIfRegistered(game(root / "games-link/Tanki"), paths);
  EXPECT_EQ(testkit::readFile(configFile()), replacingOccurrence(config, "\"false\"", "\"true\"", 0));
}

TEST_F(MostClientConfigTest, ActiveClientPathIsThePathOfTheFirstActiveClient) {
  struct Case {
    std::string config;
    std::optional<std::string> expected;
  };
  // "True" and "1" count as active and "no" does not; an active client without a Path gives
  // nothing rather than falling through to the next client, and a Client outside Clients is not
  // listed.
  const Case cases[] = {
      {serializerOutput(client("A", "false") + client("B", "True") + client("C", "true")), "B"},
      {serializerOutput(client("A", "no") + client("B", "1")), "B"},
      {serializerOutput(client("A", "false")), std::nullopt},
      {serializerOutput("    <Client IsActive=\"true\" />\r\n" + client("B", "true")), std::nullopt},
      {serializerOutput(""), std::nullopt},
      {"<Model><Client Path=\"A\" IsActive=\"true\"/></Model>", std::nullopt},
      {"not xml", std::nullopt},
  };
  // With no configuration file at all, the result is empty.
  EXPECT_EQ(MostCompatibility::activeClientPath(paths), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    testkit::writeFile(configFile(), c.config);
    EXPECT_EQ(MostCompatibility::activeClientPath(paths), c.expected);
  }
}

TEST(MostClientConfigBytesTest, ValuesThatCannotBeFoundInTheBytesAreNeverRewritten) {
  // UTF-16 is well-formed XML, but its bytes are not ASCII-compatible.
  std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Model><Clients>"
      u"<Client Path=\"A\" IsActive=\"true\"/><Client Path=\"B\" IsActive=\"false\"/>"
      u"</Clients></Model>";
  // FF FE marks little-endian UTF-16; each code unit is then written low byte first.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  auto config = MostClientConfig::parse(bytes);
  ASSERT_TRUE(config);
  // The parser honours the declared encoding, so both clients and their values are read.
  ASSERT_EQ(config->clients().size(), 2u);
  EXPECT_TRUE(config->clients()[0].active());
  // Selecting the second client would change both IsActive values, which cannot be found as ASCII
  // in these bytes, so it throws system_error; index 2 is past the two clients and throws
  // out_of_range.
  EXPECT_THROW(config->selectingClient(1), std::system_error);
  EXPECT_THROW(config->selectingClient(2), std::out_of_range);
}

}  // namespace
