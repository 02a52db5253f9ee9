/*
 * Tests how AppUpdater judges a manifest body against the running launcher's version, build and
 * OS, trusting only the public key of a ReleaseSigner made for each test. Most cases start from
 * sampleManifest and change members before signing, so only the intended difference matters.
 * Changing members after signing tests the signature itself. failure() turns a thrown
 * AppUpdaterError into its kind, so table-driven loops can compare kinds case by case. The last
 * two suites call compareVersions and isOSAtLeast directly on text that is not well formed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "basalt/update/app_updater.h"
#include "release_signer.h"

namespace {

using basalt::AppUpdateCheckResult;
using basalt::AppUpdater;
using basalt::AppUpdaterError;
using basalt::host::OSVersion;
using nlohmann::json;
using updatetest::ReleaseSigner;
using updatetest::sampleManifest;

using Kind = AppUpdateCheckResult::Kind;

// Build 56 and version 1.4.1 sit just below the sample's 57 and 1.4.2, and OS 14.7 is above its
// minOS of 14.6, so the unchanged sample counts as available.
struct RunningLauncher {
  std::string version = "1.4.1";
  int64_t build = 56;
  OSVersion os{14, 7, 0};
};

class ManifestTest : public ::testing::Test {
 protected:
  // The fixture signer's public key is passed every time, so a signature made by any other
  // ReleaseSigner fails.
  AppUpdateCheckResult evaluate(const std::string& body, const RunningLauncher& running = {}) const {
    return AppUpdater::evaluateManifestData(body, signer.publicKey(), running.version, running.build, running.os);
  }
  // JSON is serialised and takes the same path as raw bodies.
  AppUpdateCheckResult evaluate(const json& manifest, const RunningLauncher& running = {}) const {
    return evaluate(manifest.dump(), running);
  }
  // The error kind evaluate() throws; fails the test when it throws none.
  AppUpdaterError::Kind failure(const std::string& body) const {
    try {
      evaluate(body);
    } catch (const AppUpdaterError& error) {
      return error.kind();
    }
    // The returned kind differs from invalidSignature and invalidManifest, so the caller's
    // comparison fails too and reports the case name.
    ADD_FAILURE() << "accepted: " << body;
    return AppUpdaterError::Kind::installFailed;
  }

  ReleaseSigner signer;
};

TEST_F(ManifestTest, SignedNewerReleaseIsAvailableWithItsValues) {
  // Every value comes through unchanged, including the non-ASCII notes and mandatory false.
  auto result = evaluate(signer.withSignature(sampleManifest()));
  ASSERT_EQ(result.kind, Kind::available);
  const auto& release = *result.release;
  EXPECT_EQ(release.version, "1.4.2");
  EXPECT_EQ(release.build, 57);
  EXPECT_EQ(release.minOS, "14.6");
  EXPECT_EQ(release.sha256, std::string(64, 'a'));
  EXPECT_EQ(release.size, 123456);
  EXPECT_EQ(release.url.text(), "https://downloads.example.com/Treadbox-1.4.2.zip");
  EXPECT_EQ(release.notes, "Исправления");
  EXPECT_FALSE(release.mandatory);
}

// The signature covers the url as written in the JSON, not a normalised form
// of it, and any text in the signed strings, byte for byte.
TEST_F(ManifestTest, SignatureCoversTextsAsWritten) {
  json manifest = sampleManifest();
  manifest["url"] = "https://Downloads.Example.com/dir/../Treadbox%201.4.2.ZIP?channel=beta";
  manifest["version"] = "1.4.2 «бета»";
  manifest["minOS"] = "14.6.0";
  manifest["mandatory"] = true;
  // With notes removed, the release's optional notes is empty rather than an empty string.
  manifest.erase("notes");
  auto result = evaluate(signer.withSignature(manifest));
  ASSERT_EQ(result.kind, Kind::available);
  EXPECT_TRUE(result.release->mandatory);
  EXPECT_FALSE(result.release->notes);
}

TEST_F(ManifestTest, ChangingASignedMemberWithoutResigningIsRejected) {
  // Each new value is well formed, so only the signature can reject it; the sha256 differs from
  // the signed one only in its last character.
  const std::vector<std::pair<std::string, json>> changes = {
      {"version", "1.4.3"}, {"build", 58},
      {"minOS", "14.5"},    {"sha256", std::string(63, 'a') + "b"},
      {"size", 123457},     {"url", "https://downloads.example.com/Treadbox-1.4.3.zip"},
      {"mandatory", true},
  };
  const json original = signer.withSignature(sampleManifest());
  for (const auto& [member, value] : changes) {
    // A fresh copy for each member means every case alters exactly one signed member.
    json tampered = original;
    tampered[member] = value;
    EXPECT_EQ(failure(tampered.dump()), AppUpdaterError::Kind::invalidSignature) << member;
  }
  // The notes are outside the signature.
  json renoted = original;
  // Changing or dropping notes after signing still passes, because canonicalText leaves notes out.
  renoted["notes"] = "Другие заметки";
  EXPECT_EQ(evaluate(renoted).kind, Kind::available);
  renoted.erase("notes");
  EXPECT_EQ(evaluate(renoted).kind, Kind::available);
}

TEST_F(ManifestTest, SignatureMustBeStrictBase64OfTheServiceKey) {
  const json good = signer.withSignature(sampleManifest());
  const std::string signature = good["signature"];
  ReleaseSigner stranger;
  // Base64 of the 64-byte signature is 88 characters ending in "==". "without padding" keeps 86
  // characters and "truncated" keeps 84, which is 63 bytes. The last case is valid Base64 of a
  // shortened signature, so the decoded length must be rejected as well.
  const std::vector<std::pair<std::string, std::string>> signatures = {
      {"another key", stranger.withSignature(sampleManifest())["signature"]},
      {"line break", signature.substr(0, 40) + "\n" + signature.substr(40)},
      {"trailing space", signature + " "},
      {"without padding", signature.substr(0, signature.find('='))},
      {"truncated", signature.substr(0, 84)},
      {"empty", ""},
      {"signature of 63 bytes", updatetest::base64(signer.sign(ReleaseSigner::canonicalText(good)).substr(0, 63))},
  };
  for (const auto& [name, text] : signatures) {
    json manifest = good;
    manifest["signature"] = text;
    EXPECT_EQ(failure(manifest.dump()), AppUpdaterError::Kind::invalidSignature) << name;
  }
}

// Each of these is refused before the signature is looked at, so a correct
// signature does not help.
TEST_F(ManifestTest, MalformedManifestsAreInvalidEvenWhenSigned) {
  // Each change is signed afterwards, so these cases fail on content alone: the url must be https
  // with no user name or password, build and size must be positive, and sha256 must be exactly 64
  // characters.
  const std::vector<std::pair<std::string, std::function<void(json&)>>> resigned = {
      {"http url", [](json& m) { m["url"] = "http://downloads.example.com/Treadbox.zip"; }},
      {"user name", [](json& m) { m["url"] = "https://mallory@downloads.example.com/Treadbox.zip"; }},
      {"password", [](json& m) { m["url"] = "https://:secret@downloads.example.com/Treadbox.zip"; }},
      {"file url", [](json& m) { m["url"] = "file:///tmp/Treadbox.zip"; }},
      {"build 0", [](json& m) { m["build"] = 0; }},
      {"negative build", [](json& m) { m["build"] = -57; }},
      {"size 0", [](json& m) { m["size"] = 0; }},
      {"digest of 63", [](json& m) { m["sha256"] = std::string(63, 'a'); }},
      {"digest of 65", [](json& m) { m["sha256"] = std::string(65, 'a'); }},
  };
  for (const auto& [name, change] : resigned) {
    json manifest = sampleManifest();
    change(manifest);
    EXPECT_EQ(failure(signer.withSignature(manifest).dump()), AppUpdaterError::Kind::invalidManifest) << name;
  }

  // These changes come after signing, yet the expected kind is invalidManifest rather than
  // invalidSignature, so decoding and type checks come first. Numbers must be JSON integers, not
  // text or 57.5. The largest unsigned 64-bit value as size is also expected to be refused.
  const std::vector<std::pair<std::string, std::function<void(json&)>>> undecodable = {
      {"no version", [](json& m) { m.erase("version"); }},
      {"no build", [](json& m) { m.erase("build"); }},
      {"no minOS", [](json& m) { m.erase("minOS"); }},
      {"no sha256", [](json& m) { m.erase("sha256"); }},
      {"no size", [](json& m) { m.erase("size"); }},
      {"no url", [](json& m) { m.erase("url"); }},
      {"no mandatory", [](json& m) { m.erase("mandatory"); }},
      {"no signature", [](json& m) { m.erase("signature"); }},
      {"build as text", [](json& m) { m["build"] = "57"; }},
      {"build with a fraction", [](json& m) { m["build"] = 57.5; }},
      {"size as text", [](json& m) { m["size"] = "123456"; }},
      {"mandatory as text", [](json& m) { m["mandatory"] = "false"; }},
      {"version as number", [](json& m) { m["version"] = 1.4; }},
      {"notes as number", [](json& m) { m["notes"] = 5; }},
      {"url that does not parse", [](json& m) { m["url"] = "not a url"; }},
      {"size beyond 64 bits", [](json& m) { m["size"] = 18446744073709551615ULL; }},
  };
  for (const auto& [name, change] : undecodable) {
    json manifest = signer.withSignature(sampleManifest());
    change(manifest);
    EXPECT_EQ(failure(manifest.dump()), AppUpdaterError::Kind::invalidManifest) << name;
  }

  // The bodies are empty, not an object, cut short, not JSON at all, or hold a 0xff byte that is
  // not valid UTF-8.
  for (const std::string body : {"", "[]", "null", "{", "not json", "{\"version\": \"\xff\"}"}) {
    EXPECT_EQ(failure(body), AppUpdaterError::Kind::invalidManifest) << body;
  }
}

TEST_F(ManifestTest, BuildDecidesAndVersionBreaksTies) {
  struct Case {
    int64_t build;
    std::string version;
    int64_t runningBuild;
    std::string runningVersion;
    Kind expected;
  };
  const Case cases[] = {
      {57, "1.0.0", 56, "9.9.9", Kind::available}, {56, "1.4.10", 56, "1.4.9", Kind::available},
      {56, "1.4.9", 56, "1.4.9", Kind::upToDate},  {56, "1.4.9.0", 56, "1.4.9", Kind::upToDate},
      {56, "1.4.8", 56, "1.4.9", Kind::upToDate},  {55, "2.0.0", 56, "1.0.0", Kind::upToDate},
  };
  for (const auto& c : cases) {
    json manifest = sampleManifest();
    manifest["build"] = c.build;
    manifest["version"] = c.version;
    RunningLauncher running{.version = c.runningVersion, .build = c.runningBuild};
    EXPECT_EQ(evaluate(signer.withSignature(manifest), running).kind, c.expected)
        << c.build << " " << c.version << " against " << c.runningBuild << " " << c.runningVersion;
  }
}

TEST_F(ManifestTest, ReleaseForANewerOSIsNotOffered) {
  struct Case {
    std::string minOS;
    OSVersion running;
    Kind expected;
  };
  // minOS 15 on 14.7 is too new, and 14.6.1 needs a patch level of at least 1. An empty or
  // non-numeric minOS is met by any OS, here 10.0.
  const Case cases[] = {
      {"15", {14, 7, 0}, Kind::upToDate},     {"14.6", {14, 6, 0}, Kind::available},
      {"14.6.1", {14, 6, 0}, Kind::upToDate}, {"14.6.1", {14, 6, 2}, Kind::available},
      {"", {10, 0, 0}, Kind::available},      {"latest", {10, 0, 0}, Kind::available},
  };
  for (const auto& c : cases) {
    json manifest = sampleManifest();
    manifest["minOS"] = c.minOS;
    RunningLauncher running{.os = c.running};
    EXPECT_EQ(evaluate(signer.withSignature(manifest), running).kind, c.expected)
        << c.minOS << " on " << c.running.text();
  }
}

TEST(VersionRules, CompareVersions) {
  struct Case {
    std::string lhs;
    std::string rhs;
    std::strong_ordering expected;
  };
  // As these cases show, empty pieces are dropped, so "1..2." is 1.2. A piece with trailing text
  // counts as 0, so "1.2-beta" equals 1.0. A leading sign is read, and a piece too large counts as
  // 0. Missing trailing pieces count as 0, so "1.2" equals "1.2.0".
  const Case cases[] = {
      {"1.10", "1.9", std::strong_ordering::greater},
      {"1.2", "1.2.0", std::strong_ordering::equal},
      {"1.2-beta", "1.0", std::strong_ordering::equal},
      {"1..2.", "1.2", std::strong_ordering::equal},
      {"+3", "3", std::strong_ordering::equal},
      {"-1", "0", std::strong_ordering::less},
      {"2", "1.99", std::strong_ordering::greater},
      {"", "0.0", std::strong_ordering::equal},
      {"99999999999999999999", "0", std::strong_ordering::equal},
      {"1.0.1", "1", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(AppUpdater::compareVersions(c.lhs, c.rhs) == c.expected) << c.lhs << " vs " << c.rhs;
    // Each case is also checked with its operands swapped: 0 <=> expected turns greater into less
    // and keeps equal.
    EXPECT_TRUE(AppUpdater::compareVersions(c.rhs, c.lhs) == 0 <=> c.expected) << c.rhs << " vs " << c.lhs;
  }
}

TEST(VersionRules, IsOSAtLeastSkipsPiecesThatAreNotNumbers) {
  struct Case {
    std::string minimum;
    OSVersion current;
    bool expected;
  };
  // Non-numeric pieces are skipped rather than read as 0: "14.beta.7" is 14.7, and "x.y" has no
  // pieces at all, so it holds even on 0.0.0. Only three pieces are compared.
  const Case cases[] = {
      {"14.beta.7", {14, 7, 0}, true},  // read as 14.7
      {"14.beta.7", {14, 6, 9}, false}, {"14..6", {14, 6, 0}, true},
      {"14.6.1.9", {14, 6, 1}, true},  // a fourth piece is ignored
      {"+14", {13, 9, 9}, false},       {"x.y", {0, 0, 0}, true},
      {"13", {14, 0, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppUpdater::isOSAtLeast(c.current, c.minimum), c.expected) << c.minimum << " on " << c.current.text();
  }
}

}  // namespace
