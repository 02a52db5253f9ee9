/*
 * Tests how AppUpdater::loadDefaultConfiguration finds the update endpoint and public key in an
 * application bundle. A usable commerce.json in Resources names a service base URL, and the fixed
 * endpoint path is appended below it. Failing that, the AppUpdateURL and AppUpdatePublicKey keys
 * in Info.plist are used. With neither usable there is no configuration. Each case rewrites the
 * files of one temporary bundle and reads the endpoint text back through the endpoint() helper.
 */
#include <gtest/gtest.h>

#include <optional>

#include "basalt/update/app_updater.h"
#include "release_signer.h"
#include "testkit/temp_dir.h"

namespace {

using basalt::AppUpdater;
using basalt::host::BundleLayout;
using testkit::TempDir;

// A bundle with an optional commerce.json and optional update keys in its
// Info.plist.
class ConfigurationTest : public ::testing::Test {
 protected:
  // The layout is rebuilt from the same executable path on every call, so each write and each load
  // refers to the same bundle.
  BundleLayout bundle() const { return BundleLayout::forExecutable(dir / "Treadbox.app/Contents/MacOS/treadbox"); }

  void writeCommerce(const std::string& baseURL, const std::string& publicKey) const {
    // storeID is written so that the file looks complete, but nothing here checks it.
    testkit::writeFile(bundle().resources / "commerce.json",
                       nlohmann::json{{"baseURL", baseURL}, {"publicKey", publicKey}, {"storeID", 7}}.dump());
  }

  void writeInfoPlist(std::optional<std::string> url, std::optional<std::string> publicKey) const {
    std::string entries = "<key>CFBundleIdentifier</key><string>com.local.treadbox</string>";
    if (url) entries += "<key>AppUpdateURL</key><string>" + *url + "</string>";
    if (publicKey) entries += "<key>AppUpdatePublicKey</key><string>" + *publicKey + "</string>";
    testkit::writeFile(bundle().infoPlist, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                                               entries + "</dict></plist>\n");
  }

  // The endpoint of the configuration found, or "none".
  std::string endpoint() const {
    auto configuration = AppUpdater::loadDefaultConfiguration(bundle());
    if (!configuration) return "none";
    // Whichever source wins, the key is expected to be this signer's, because every case that
    // yields a configuration supplies that key.
    EXPECT_EQ(configuration->publicKey, key.publicKey());
    return configuration->endpointURL.text();
  }

  TempDir dir;
  updatetest::ReleaseSigner key;
};

TEST_F(ConfigurationTest, CommerceJSONNamesTheServiceBelowWhichTheEndpointLies) {
  // The base URL's trailing slash is optional, a path on it is kept, a port is kept, and an
  // upper-case scheme is lowered. For example, a base ending in /api gives /api/v1/app-update.
  const std::pair<std::string, std::string> cases[] = {
      {"https://updates.example.com", "https://updates.example.com/v1/app-update"},
      {"https://updates.example.com/", "https://updates.example.com/v1/app-update"},
      {"https://updates.example.com/api", "https://updates.example.com/api/v1/app-update"},
      {"https://updates.example.com:8443/api/", "https://updates.example.com:8443/api/v1/app-update"},
      {"HTTPS://updates.example.com/", "https://updates.example.com/v1/app-update"},
  };
  // Info.plist holds a different valid host, so any case that fell back would show that host
  // instead of the expected one.
  writeInfoPlist("https://fallback.example.com/", key.publicKeyBase64());
  for (const auto& [baseURL, expected] : cases) {
    writeCommerce(baseURL, key.publicKeyBase64());
    EXPECT_EQ(endpoint(), expected) << baseURL;
  }
}

// An unusable commerce.json is skipped in favour of the Info.plist keys.
TEST_F(ConfigurationTest, UnusableCommerceJSONFallsBackToInfoPlist) {
  const std::string goodKey = key.publicKeyBase64();
  // These are refused in commerce.json: a query, a fragment, plain http, user info or a missing
  // scheme in the base URL. So is a key with a line break, a key that decodes to 31 or 33 bytes,
  // or a key that is not base64 at all.
  const std::pair<std::string, std::string> cases[] = {
      {"https://updates.example.com/?channel=beta", goodKey},
      {"https://updates.example.com/#top", goodKey},
      {"http://updates.example.com/", goodKey},
      {"https://admin@updates.example.com/", goodKey},
      {"updates.example.com", goodKey},
      {"https://updates.example.com/", goodKey.substr(0, 20) + "\n" + goodKey.substr(20)},
      {"https://updates.example.com/", updatetest::base64(std::string(31, 'k'))},
      {"https://updates.example.com/", updatetest::base64(std::string(33, 'k'))},
      {"https://updates.example.com/", "PLACEHOLDER"},
  };
  writeInfoPlist("https://fallback.example.com/", goodKey);
  for (const auto& [baseURL, publicKey] : cases) {
    writeCommerce(baseURL, publicKey);
    EXPECT_EQ(endpoint(), "https://fallback.example.com/v1/app-update") << baseURL << " " << publicKey;
  }
  // An empty body, a JSON array, a non-string baseURL, or a missing publicKey also fall back to
  // Info.plist.
  for (const std::string body :
       {"", "[]", "{\"baseURL\": 5, \"publicKey\": \"x\"}", "{\"baseURL\": \"https://a.example.com\"}"}) {
    testkit::writeFile(bundle().resources / "commerce.json", body);
    EXPECT_EQ(endpoint(), "https://fallback.example.com/v1/app-update") << body;
  }
}

TEST_F(ConfigurationTest, InfoPlistURLWithAPathIsTheEndpointItself) {
  // A URL whose path is only the root gets the endpoint path appended, and its query is kept after
  // that path. Any other path is taken as the endpoint exactly, trailing slash included.
  const std::pair<std::string, std::string> cases[] = {
      {"https://updates.example.com/", "https://updates.example.com/v1/app-update"},
      {"https://updates.example.com", "https://updates.example.com/v1/app-update"},
      {"https://updates.example.com/?channel=beta", "https://updates.example.com/v1/app-update?channel=beta"},
      {"https://updates.example.com/updates/feed", "https://updates.example.com/updates/feed"},
      {"https://updates.example.com/v2/", "https://updates.example.com/v2/"},
  };
  for (const auto& [url, expected] : cases) {
    writeInfoPlist(url, key.publicKeyBase64());
    EXPECT_EQ(endpoint(), expected) << url;
  }
}

TEST_F(ConfigurationTest, WithoutAUsableSourceUpdatesAreOff) {
  const std::string goodKey = key.publicKeyBase64();
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> key;
  };
  // Each case lacks either the URL or the key, or has one the loader refuses. These are plain
  // http, credentials in the URL, a key with a leading space, and a key that decodes to only five
  // bytes.
  const Case cases[] = {
      {std::nullopt, goodKey},
      {"https://updates.example.com/", std::nullopt},
      {"http://updates.example.com/", goodKey},
      {"https://user:pw@updates.example.com/", goodKey},
      {"https://updates.example.com/", " " + goodKey},
      {"https://updates.example.com/", updatetest::base64("short")},
  };
  for (const auto& c : cases) {
    writeInfoPlist(c.url, c.key);
    EXPECT_EQ(endpoint(), "none") << c.url.value_or("(no url)") << " " << c.key.value_or("(no key)");
  }
  // No commerce.json was written in this test, so removing Info.plist leaves no source at all.
  std::filesystem::remove(bundle().infoPlist);
  EXPECT_EQ(endpoint(), "none");
}

}  // namespace
