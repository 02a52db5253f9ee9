// The HTTP session against a real nginx speaking TLS on the loopback: whom
// it trusts, which redirects it follows, and the rule on the final URL.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "basalt/download/http_session.h"
#include "basalt/host/tls_trust.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "tls_peer.h"

namespace {

using basalt::HttpRequest;
using basalt::HttpResponseHead;
using basalt::HttpSession;
using basalt::NetworkError;
using basalt::Url;
using basalt::host::TlsTrust;
using download_test::kForeignHost;
using download_test::kPublisherHost;
using download_test::kUncertifiedHost;
using download_test::TlsPeer;

// The result of one request: status and body on success, or the NetworkError caught in their
// place.
struct Outcome {
  int status = 0;
  std::string body;
  std::optional<NetworkError> error;
};

// Only NetworkError is caught, so any other exception fails the test. The body is built by
// appending each chunk the session delivers, so an answer refused before delivery leaves it empty.
Outcome fetch(const HttpSession& session, HttpRequest request) {
  Outcome outcome;
  try {
    outcome.status =
        session.send(request, [&](const HttpResponseHead&, std::string_view chunk) { outcome.body.append(chunk); })
            .status;
  } catch (const NetworkError& error) {
    outcome.error = error;
  }
  return outcome;
}

Outcome get(const HttpSession& session, const std::string& url) { return fetch(session, HttpRequest{.url = url}); }

// Each case pairs a trust source with the host named in the URL. Accepted cases must return
// file.txt with status 200. Refused ones must give a certificate error whose message starts with a
// fixed prefix naming that host, and no body. The last case fails on the name, not the authority.
TEST(TlsSession, TrustsExactlyTheAuthoritiesItIsGiven) {
  const TlsPeer& peer = TlsPeer::shared();
  const testkit::TestCertificateAuthority stranger("Somebody Else's Authority");
  testkit::TempDir dir;

  struct Case {
    std::string name;
    TlsTrust trust;
    std::string host = "127.0.0.1";
    bool accepted;
  };
  const Case cases[] = {
      {"the authority's file", TlsTrust::fromFile(peer.authority().certificateFile()), "127.0.0.1", true},
      {"the authority in memory", TlsTrust::fromPem(peer.authority().certificatePem()), "localhost", true},
      // As the Mac's roots arrive: DER certificates made PEM, the right one not first.
      {"DER roots made PEM",
       TlsTrust::fromPem(basalt::host::pemCertificates({stranger.certificateDer(), peer.authority().certificateDer()})),
       kPublisherHost, true},
      {"another authority", TlsTrust::fromFile(stranger.certificateFile()), "127.0.0.1", false},
      {"another authority in memory", TlsTrust::fromPem(stranger.certificatePem()), "127.0.0.1", false},
      // The system's store does not hold the test authority.
      {"the system's store", TlsTrust::clientDefault(), "127.0.0.1", false},
      {"a missing file of roots", TlsTrust::fromFile(dir / "missing.pem"), "127.0.0.1", false},
      {"a name the certificate lacks", TlsTrust::fromFile(peer.authority().certificateFile()), kUncertifiedHost, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = get(peer.session(c.trust), peer.server().httpsUrl("/file.txt", c.host));
    if (c.accepted) {
      EXPECT_FALSE(outcome.error) << outcome.error->what();
      EXPECT_EQ(outcome.status, 200);
      EXPECT_EQ(outcome.body, peer.fileText());
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), NetworkError::Kind::certificate);
    const std::string message = outcome.error->what();
    EXPECT_EQ(message.rfind("Не удалось проверить сертификат сервера " + c.host + ": ", 0), 0u) << message;
    EXPECT_TRUE(outcome.body.empty());
  }
}

// TLS sent to the plain port fails before any certificate is seen, so the error is of kind
// transfer with the generic prefix naming the host, not the certificate message.
TEST(TlsSession, AFailedHandshakeWithoutACertificateKeepsTheGenericNetworkMessage) {
  const TlsPeer& peer = TlsPeer::shared();
  // TLS spoken to the plain port: the handshake fails before any certificate.
  const Outcome outcome =
      get(peer.trustingSession(), "https://127.0.0.1:" + std::to_string(peer.server().httpPort()) + "/file.txt");
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->kind(), NetworkError::Kind::transfer);
  EXPECT_EQ(std::string(outcome.error->what()).rfind("Сетевая ошибка при обращении к 127.0.0.1: ", 0), 0u)
      << outcome.error->what();
}

TEST(TlsSession, AnHttpsTransferNeverFollowsARedirectToPlainHttp) {
  const TlsPeer& peer = TlsPeer::shared();
  const HttpSession session = peer.trustingSession();
  const auto& server = peer.server();

  struct Case {
    std::string name;
    HttpRequest request;
    bool refused;
  };
  const Case cases[] = {
      {"https to http", {.url = server.httpsUrl("/to-plain")}, true},
      {"https to http, probed", {.url = server.httpsUrl("/to-plain"), .method = "HEAD"}, true},
      {"https to http two hops on", {.url = server.httpsUrl("/publisher-to-plain", kForeignHost)}, true},
      {"https to https on another host", {.url = server.httpsUrl("/to-localhost")}, false},
      {"http to https", {.url = server.httpUrl("/to-https")}, false},
      // A transfer that starts on plain http was never protected.
      {"http to http", {.url = server.httpUrl("/to-plain")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = fetch(session, c.request);
    if (!c.refused) {
      EXPECT_FALSE(outcome.error) << outcome.error->what();
      EXPECT_EQ(outcome.status, 200);
      // A HEAD answer carries no body.
      EXPECT_EQ(outcome.body, c.request.method == "HEAD" ? "" : peer.fileText());
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), NetworkError::Kind::insecureRedirect);
    EXPECT_EQ(std::string(outcome.error->what()),
              "Загрузка остановлена: сервер перенаправил её на незащищённый адрес " + server.httpUrl("/file.txt"));
  }
}

// A server of its own gives a clean log. After the refusal that log must hold only the https 302,
// so the plain URL was never requested.
TEST(TlsSession, ARefusedDowngradeNeverReachesThePlainServer) {
  const TlsPeer& peer = TlsPeer::shared();
  // A server of its own, so that no other test's plain requests are in its log.
  const testkit::TlsNginxServer server(peer.authority(), {"127.0.0.1"},
                                       {{"/to-plain", "http://127.0.0.1:{http}/file.txt"}});
  testkit::writeFile(server.root() / "file.txt", peer.fileText());
  const Outcome outcome = get(peer.trustingSession(), server.httpsUrl("/to-plain"));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->kind(), NetworkError::Kind::insecureRedirect);
  // nginx logs a request once it has answered it.
  EXPECT_TRUE(testkit::waitUntil([&] { return !server.requests().empty(); }));
  // Exactly one line: a followed redirect would add a plain request for /file.txt.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"https://127.0.0.1/to-plain 302"}));
}

TEST(TlsSession, TheFinalUrlRuleJudgesWhereTheAnswerCameFromAfterEveryRedirect) {
  const TlsPeer& peer = TlsPeer::shared();
  const HttpSession session = peer.trustingSession();
  const auto& server = peer.server();
  // Accepts only https on the publisher's host, applied to the URL the answer finally comes from.
  const basalt::UrlRule publisherOnly = [](const Url& url) {
    return url.scheme() == "https" && url.host() == kPublisherHost;
  };

  struct Case {
    std::string name;
    HttpRequest request;
    std::optional<int> status;  // nullopt: refused
  };
  // A 404 from the publisher's host passes, because the rule judges the address and not the
  // status. A redirect to the foreign host is refused, for HEAD as well, and the message names the
  // foreign file.txt URL.
  const Case cases[] = {
      {"the publisher's host", {.url = server.httpsUrl("/file.txt", kPublisherHost)}, 200},
      {"redirected onto the publisher's host", {.url = server.httpsUrl("/to-publisher", kForeignHost)}, 200},
      {"an error page of the publisher's host", {.url = server.httpsUrl("/missing", kPublisherHost)}, 404},
      {"redirected away from the publisher's host",
       {.url = server.httpsUrl("/to-foreign", kPublisherHost)},
       std::nullopt},
      {"probed, redirected away",
       {.url = server.httpsUrl("/to-foreign", kPublisherHost), .method = "HEAD"},
       std::nullopt},
      {"another host", {.url = server.httpsUrl("/file.txt", kForeignHost)}, std::nullopt},
  };
  // Taken by value so the rule can be set on this copy of the request.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.request.finalUrlRule = publisherOnly;
    const Outcome outcome = fetch(session, c.request);
    if (c.status) {
      EXPECT_FALSE(outcome.error) << outcome.error->what();
      EXPECT_EQ(outcome.status, *c.status);
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), NetworkError::Kind::refusedAddress);
    EXPECT_EQ(std::string(outcome.error->what()),
              "Загрузка отклонена: файл отдаёт недоверенный адрес " + server.httpsUrl("/file.txt", kForeignHost));
    // Not a byte of the refused answer reached the caller.
    EXPECT_EQ(outcome.body, "");
  }
}

}  // namespace
