/*
 * Tests how ComponentsManifest turns JSON text into component descriptors and a game section, and
 * how loadApplicationManifest chooses among candidate files. decode takes a string and throws
 * ManifestDecodingError, whose message starts with the dotted path of the offending member. load
 * reads a file first, so a missing file surfaces as filesystem_error instead. Each test starts
 * from minimalManifest, which holds only the members these tests treat as required, and damages or
 * extends a fresh copy.
 */
#include "basalt/foundation/components_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testkit/temp_dir.h"

namespace basalt {
namespace {

using nlohmann::json;

// Gives a descriptor only name, file, url and sha256; mirrors and sizeBytes are left out so their
// absence can be checked.
json descriptor(const std::string& name) {
  return {{"name", name}, {"file", name + ".tar.xz"}, {"url", "https://cdn.example.com/" + name}, {"sha256", "ab"}};
}

// The smallest document these tests decode: a schema version, the template and engine descriptors
// and a complete game section, with no optional descriptors.
json minimalManifest() {
  return {{"schemaVersion", 3},
          {"template", descriptor("template")},
          {"engine", descriptor("engine")},
          {"game",
           {{"title", "Мир танков"},
            {"installerURL", "https://example.com/LGC_Install.exe"},
            {"installerFileName", "LGC_Install.exe"},
            {"executableSearchName", "lgc.exe"},
            {"gameProcessPattern", "TANKI.EXE"},
            {"gameLogRelativePath", "Games/Tanki/python.log"},
            {"requiredDiskSpaceGB", 80}}}};
}

TEST(ComponentsManifest, MinimalManifestLoadsWithOptionalMembersAbsent) {
  auto manifest = ComponentsManifest::decode(minimalManifest().dump());
  EXPECT_EQ(manifest.schemaVersion, 3);
  EXPECT_EQ(manifest.templateArchive.name, "template");
  EXPECT_EQ(manifest.engine.url, "https://cdn.example.com/engine");
  EXPECT_TRUE(manifest.engine.mirrors.empty());
  // sizeBytes and the optional descriptors are optional values, so EXPECT_FALSE checks that they
  // are absent, not that they are zero.
  EXPECT_FALSE(manifest.engine.sizeBytes);
  EXPECT_FALSE(manifest.dxmt);
  EXPECT_FALSE(manifest.mostConfigURL);
  EXPECT_FALSE(manifest.most);
  EXPECT_FALSE(manifest.dotnet40);
  EXPECT_FALSE(manifest.dotnet48);
  EXPECT_EQ(manifest.game.title, "Мир танков");
  EXPECT_EQ(manifest.game.requiredDiskSpaceGB, 80);
}

TEST(ComponentsManifest, OptionalMembersDecodeAndNullMeansAbsent) {
  json j = minimalManifest();
  j["dxmt"] = descriptor("dxmt");
  j["dxmt"]["mirrors"] = {"https://m1.example.com/d", "file:///Volumes/cache/d"};
  // 5'000'000'000 is beyond the 32-bit range, so this value only round-trips if sizeBytes is held
  // in a 64-bit type.
  j["dxmt"]["sizeBytes"] = 5'000'000'000LL;
  // An empty sha256 is accepted and kept as it is.
  j["dxmt"]["sha256"] = "";
  j["mostConfigURL"] = "https://most.example.com/config.xml";
  // An explicit null for an optional member reads as absent instead of failing.
  j["most"] = nullptr;
  j["dotnet48"] = descriptor("ndp48");
  // Null mirrors decode as an empty list.
  j["dotnet48"]["mirrors"] = nullptr;
  // Members the manifest does not know are ignored.
  j["unknownMember"] = {1, 2, 3};
  auto manifest = ComponentsManifest::decode(j.dump());
  ASSERT_TRUE(manifest.dxmt);
  EXPECT_EQ(manifest.dxmt->mirrors.size(), 2u);
  EXPECT_EQ(manifest.dxmt->sizeBytes, 5'000'000'000LL);
  EXPECT_EQ(manifest.dxmt->sha256, "");
  EXPECT_EQ(manifest.mostConfigURL, "https://most.example.com/config.xml");
  EXPECT_FALSE(manifest.most);
  ASSERT_TRUE(manifest.dotnet48);
  EXPECT_TRUE(manifest.dotnet48->mirrors.empty());
}

TEST(ComponentsManifest, InvalidContentFailsTheWholeLoadNamingTheMember) {
  struct Case {
    const char* what;
    std::function<void(json&)> damage;
    const char* member;
  } cases[] = {
      {"disk space as a string", [](json& j) { j["game"]["requiredDiskSpaceGB"] = "80"; }, "game.requiredDiskSpaceGB"},
      {"disk space as a fraction", [](json& j) { j["game"]["requiredDiskSpaceGB"] = 80.5; },
       "game.requiredDiskSpaceGB"},
      {"installer URL not a URL", [](json& j) { j["game"]["installerURL"] = "not a url"; }, "game.installerURL"},
      {"installer URL empty", [](json& j) { j["game"]["installerURL"] = ""; }, "game.installerURL"},
      {"missing engine", [](json& j) { j.erase("engine"); }, "engine"},
      {"null required member", [](json& j) { j["template"]["sha256"] = nullptr; }, "template.sha256"},
      {"missing game member", [](json& j) { j["game"].erase("gameProcessPattern"); }, "game.gameProcessPattern"},
      {"name as a number", [](json& j) { j["engine"]["name"] = 7; }, "engine.name"},
      {"size as a string", [](json& j) { j["engine"]["sizeBytes"] = "12"; }, "engine.sizeBytes"},
      {"mirror not a URL",
       [](json& j) {
         // The bad entry is the second one, so the error must name index 1, which shows that array
         // positions are part of the member path.
         j["engine"]["mirrors"] = {"https://ok.example.com/a", "::"};
       },
       "engine.mirrors[1]"},
      {"mirrors not an array", [](json& j) { j["engine"]["mirrors"] = "https://a.example.com/"; }, "engine.mirrors"},
      {"descriptor not an object", [](json& j) { j["dxmt"] = "dxmt"; }, "dxmt"},
      {"schema version as a bool", [](json& j) { j["schemaVersion"] = true; }, "schemaVersion"},
      {"catalog URL not a URL", [](json& j) { j["mostConfigURL"] = "http://exa mple.com/"; }, "mostConfigURL"},
  };
  for (const auto& c : cases) {
    // Each case damages its own fresh copy, so every decode sees exactly one fault.
    json j = minimalManifest();
    c.damage(j);
    try {
      ComponentsManifest::decode(j.dump());
      // ADD_FAILURE records the case and keeps the loop going when decode unexpectedly succeeds;
      // an exception of any other type escapes the catch and fails the test.
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const ManifestDecodingError& error) {
      // rfind(member, 0) == 0 requires the message to start with the member path, so
      // "engine.mirrors[1]" must be a prefix, not just appear somewhere in it.
      EXPECT_EQ(std::string(error.what()).rfind(c.member, 0), 0u) << c.what << ": " << error.what();
    }
  }
}

TEST(ComponentsManifest, MalformedJsonAndNonObjectsFail) {
  // The inputs are empty text, a truncated object, a top-level array, a top-level number and a
  // trailing comma; each must raise ManifestDecodingError itself, because EXPECT_THROW fails on
  // any other exception type.
  for (const char* text : {"", "{", "[]", "42", "{\"schemaVersion\": 1,}"}) {
    EXPECT_THROW(ComponentsManifest::decode(text), ManifestDecodingError) << text;
  }
}

TEST(ComponentsManifest, EqualityComparesEveryFieldIncludingMirrors) {
  auto a = ComponentsManifest::decode(minimalManifest().dump());
  auto b = a;
  EXPECT_EQ(a, b);
  // Adding a single mirror must break equality both for the descriptor and for the whole manifest.
  b.engine.mirrors.push_back("https://mirror.example.com/engine");
  EXPECT_NE(a.engine, b.engine);
  EXPECT_NE(a, b);
}

TEST(ComponentsManifest, LoadReadsFilesAndReportsMissingOnes) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "components.json", minimalManifest().dump(2));
  EXPECT_EQ(ComponentsManifest::load(dir / "components.json").engine.name, "engine");
  // A missing file raises filesystem_error from load, not a decoding error.
  EXPECT_THROW(ComponentsManifest::load(dir / "absent.json"), std::filesystem::filesystem_error);
}

TEST(ComponentsManifest, ShippedManifestLoads) {
  // Reads resources/components.json below the directory named by the TREADBOX_SOURCE_DIR macro, so
  // the resource file shipped with the code must keep decoding.
  auto manifest = ComponentsManifest::load(std::filesystem::path(TREADBOX_SOURCE_DIR) / "resources/components.json");
  EXPECT_TRUE(manifest.dxmt);
  EXPECT_EQ(manifest.game.executableSearchName, "lgc.exe");
}

// loadApplicationManifest tries components.json in the given resources folder first, then
// Resources/components.json relative to the current working directory, skipping a candidate that
// fails to load.
TEST(ComponentsManifest, ApplicationManifestPrefersResourcesThenWorkingDirectory) {
  testkit::TempDir dir;
  json fromResources = minimalManifest();
  fromResources["schemaVersion"] = 1;
  json fromWorkingDirectory = minimalManifest();
  fromWorkingDirectory["schemaVersion"] = 2;
  // The working-directory copy has schemaVersion 2, while the bundle copy starts out unparsable.
  testkit::writeFile(dir / "Resources/components.json", fromWorkingDirectory.dump());
  testkit::writeFile(dir / "bundle/Resources/components.json", "{ broken");

  // The working directory is process-wide, so every call runs before the restore below, and the
  // assertions come after it so that a failing ASSERT cannot leave the directory changed.
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto skipped = loadApplicationManifest(dir / "bundle/Resources");
  testkit::writeFile(dir / "bundle/Resources/components.json", fromResources.dump());
  auto preferred = loadApplicationManifest(dir / "bundle/Resources");
  std::filesystem::remove(dir / "Resources/components.json");
  std::filesystem::remove(dir / "bundle/Resources/components.json");
  // With both files removed, no candidate loads and the result is empty.
  auto none = loadApplicationManifest(dir / "bundle/Resources");
  testkit::writeFile(dir / "bundle/Resources/components.json", "{ broken");
  std::string failure;
  // The optional out-parameter collects the reason each candidate failed.
  auto broken = loadApplicationManifest(dir / "bundle/Resources", &failure);
  std::filesystem::current_path(previous);

  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->schemaVersion, 2);
  ASSERT_TRUE(preferred);
  EXPECT_EQ(preferred->schemaVersion, 1);
  EXPECT_FALSE(none);
  // When none loads, each candidate is named with its own reason.
  EXPECT_FALSE(broken);
  EXPECT_THAT(failure, testing::HasSubstr((dir / "bundle/Resources/components.json").string() + ": "));
  // The working-directory candidate is named by its relative path, followed by its own reason.
  EXPECT_THAT(failure, testing::HasSubstr("Resources/components.json: "));
  // This reason comes from the working-directory candidate, which no longer exists.
  EXPECT_THAT(failure, testing::HasSubstr("No such file"));
}

}  // namespace
}  // namespace basalt
