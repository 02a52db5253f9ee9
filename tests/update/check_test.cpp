/*
 * Tests the update check against a local HTTP server. It covers which replies give an up-to-date
 * or available result, which raise an AppUpdaterError and of what kind, and that each check sends
 * exactly one plain GET. The fixture pairs a ReleaseSigner, whose public key the updater trusts,
 * with a server. updaterFor aims an updater at an endpoint, and check asks it with a fixed current
 * version, build and OS, so only the server's reply changes between cases.
 */
#include <gtest/gtest.h>

#include <optional>

#include "basalt/download/http_session.h"
#include "basalt/update/app_updater.h"
#include "release_signer.h"
#include "testkit/http_server.h"

namespace {

using basalt::AppUpdateCheckResult;
using basalt::AppUpdater;
using basalt::AppUpdaterError;
using testkit::HttpServer;
using testkit::Reply;
using Kind = AppUpdateCheckResult::Kind;

constexpr const char* endpointPath = "/v1/app-update";

class CheckTest : public ::testing::Test {
 protected:
  AppUpdater updaterFor(const std::string& endpoint) {
    // The optional from Url::parse is dereferenced directly, so the endpoint must parse. Manifests
    // count as signed only under this signer's public key.
    return AppUpdater(AppUpdater::Configuration{*basalt::Url::parse(endpoint), signer.publicKey()},
                      basalt::Downloader(basalt::HttpSession()), basalt::HostTools::platformDefaults());
  }
  AppUpdateCheckResult check(AppUpdater& updater) {
    return updater.checkForUpdate("1.4.1", 56, basalt::host::OSVersion{14, 7, 0});
  }

  updatetest::ReleaseSigner signer;
  HttpServer server;
};

TEST_F(CheckTest, AnswerOfTheServiceDecides) {
  const std::string signedManifest = signer.withSignature(updatetest::sampleManifest()).dump();
  updatetest::ReleaseSigner stranger;
  // The same manifest under a different key is expected to fail as invalidSignature rather than
  // invalidManifest, which separates the signature check from parsing.
  const std::string strangersManifest = stranger.withSignature(updatetest::sampleManifest()).dump();
  struct Case {
    std::string name;
    Reply reply;
    std::optional<Kind> expected;                  // the result, or
    std::optional<AppUpdaterError::Kind> failure;  // the error
  };
  // Only a 204, or a 200 carrying a manifest signed by the configured key, gives a result. A 200
  // with no body fails, and so does any other status even when its body is a valid signed
  // manifest.
  const Case cases[] = {
      {"204", Reply::withStatus(204), Kind::upToDate, std::nullopt},
      {"200 signed", Reply::bytes(signedManifest, "application/json"), Kind::available, std::nullopt},
      {"200 empty", Reply::withStatus(200), std::nullopt, AppUpdaterError::Kind::invalidManifest},
      {"404", Reply::withStatus(404, signedManifest), std::nullopt, AppUpdaterError::Kind::invalidManifest},
      {"500", Reply::withStatus(500, signedManifest), std::nullopt, AppUpdaterError::Kind::invalidManifest},
      {"201", Reply::withStatus(201, signedManifest), std::nullopt, AppUpdaterError::Kind::invalidManifest},
      {"200 other key", Reply::bytes(strangersManifest), std::nullopt, AppUpdaterError::Kind::invalidSignature},
  };
  auto updater = updaterFor(server.url(endpointPath));
  for (const auto& c : cases) {
    server.serve(endpointPath, c.reply);
    // The log is cleared for each case so that the request count below covers this case alone.
    server.clearLog();
    try {
      auto result = check(updater);
      // Each case sets exactly one of expected and failure, so a result where a failure was due,
      // or a throw where a result was due, fails the assertion.
      ASSERT_TRUE(c.expected) << c.name << " gave a result";
      EXPECT_EQ(result.kind, *c.expected) << c.name;
    } catch (const AppUpdaterError& error) {
      ASSERT_TRUE(c.failure) << c.name << " failed: " << error.what();
      EXPECT_EQ(error.kind(), *c.failure) << c.name;
    }
    // One plain GET of the endpoint, nothing added to it.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, endpointPath);
    EXPECT_EQ(requests[0].query, "");
  }
}

TEST_F(CheckTest, EndpointQueryIsSentAsConfigured) {
  server.serve(endpointPath, Reply::withStatus(204));
  auto updater = updaterFor(server.url(endpointPath) + "?channel=beta");
  EXPECT_EQ(check(updater).kind, Kind::upToDate);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].query, "channel=beta");
}

TEST_F(CheckTest, UnconfiguredUpdaterSendsNothing) {
  // Without a configuration the check reports unconfigured instead of throwing.
  AppUpdater updater(std::nullopt, basalt::Downloader(basalt::HttpSession()), basalt::HostTools::platformDefaults());
  EXPECT_FALSE(updater.isConfigured());
  EXPECT_EQ(check(updater).kind, Kind::unconfigured);
}

TEST_F(CheckTest, NetworkFailureReachesTheCallerAsSuch) {
  std::string endpoint;
  {
    // The server goes out of scope before the check, so nothing listens at its address. The
    // resulting connection failure is expected to arrive as basalt::NetworkError, not wrapped into
    // an AppUpdaterError.
    HttpServer gone;
    endpoint = gone.url(endpointPath);
  }
  auto updater = updaterFor(endpoint);
  EXPECT_THROW(check(updater), basalt::NetworkError);
}

}  // namespace
