#include "basalt/game/most_configuration_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>

#include "publisher_domain.h"
#include "testkit/http_server.h"

namespace {
using namespace std::chrono_literals;
using basalt::ComponentDescriptor;
using basalt::MostConfigurationResolver;

std::string configuration(const std::string& attributes, const std::string& url) {
  return "<Configuration" + attributes + "><Version>2.1</Version><Setup Url=\"" + url + "\" /></Configuration>";
}

std::string document(const std::string& configurations) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Most>\n  <Configurations>\n" + configurations +
         "\n  </Configurations>\n</Most>\n";
}

std::optional<std::string> setupURL(const std::string& xml) {
  auto url = MostConfigurationResolver::parseSetupURL(xml);
  return url ? std::optional(url->text()) : std::nullopt;
}

TEST(MostSetupURLTest, TakesTheFirstAvailableConfigurationWithATrustedURL) {
  const std::string good = withPublisherDomain("https://dl.{domain}/most/MostSetup.exe");
  struct Case {
    const char* name;
    std::string xml;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"first unavailable, second without attribute",
       document(configuration(" Available=\"false\"", withPublisherDomain("https://dl.{domain}/old.exe")) +
                configuration("", good)),
       good},
      {"TRUE", document(configuration(" Available=\"TRUE\"", good)), good},
      {"padded true", document(configuration(" Available=\" true \n\"", good)), good},
      {"empty Available", document(configuration(" Available=\"\"", good)), std::nullopt},
      {"padded Url", document(configuration("", " \n" + good + "\t ")), good},
      {"no Setup, then a good one",
       document("<Configuration><Url>" + good + "</Url></Configuration>" + configuration("", good)), good},
      {"only the first Setup counts",
       document(withPublisherDomain("<Configuration><Setup Url=\"http://dl.{domain}/a.exe\"/>") + "<Setup Url=\"" +
                good + "\"/></Configuration>"),
       std::nullopt},
      {"Setup without Url", document("<Configuration><Setup/></Configuration>"), std::nullopt},
      {"elsewhere in the document", "<Most><Configuration><Setup Url=\"" + good + "\"/></Configuration></Most>",
       std::nullopt},
      {"malformed", document(configuration("", good)).substr(0, 80), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setupURL(c.xml), c.expected);
  }
}

TEST(MostSetupURLTest, TrustsOnlyHttpsOnThePublishersDomainWithoutCredentials) {
  struct Case {
    std::string url;
    bool trusted;
  };
  std::string shouted = withPublisherDomain("https://dl.{domain}/most.exe");
  std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](unsigned char c) { return std::toupper(c); });
  const Case cases[] = {
      {"https://{domain}/most.exe", true},
      {"https://dl.{domain}/most.exe", true},
      {"https://a.b.cdn.{domain}/most.exe", true},
      {shouted, true},
      {"https://dl.{domain}:8443/most.exe?x=1", true},
      {"http://dl.{domain}/most.exe", false},
      {"ftp://dl.{domain}/most.exe", false},
      {"https://evil{domain}/most.exe", false},
      {"https://{domain}.evil.com/most.exe", false},
      {"https://dl.{domain}./most.exe", false},
      {"https://evil.com/{domain}/most.exe", false},
      {"https://evil.com/?host=dl.{domain}", false},
      {"https://user@dl.{domain}/most.exe", false},
      {"https://@dl.{domain}/most.exe", false},
      {"https://user:secret@dl.{domain}/most.exe", false},
      {"https://:secret@dl.{domain}/most.exe", false},
      {"https://dl.{domain}@evil.com/most.exe", false},
      {"https://dl.{domain}\\@evil.com/most.exe", false},
      {"https:///most.exe", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    const std::string url = withPublisherDomain(c.url);
    const std::string next = withPublisherDomain("https://{domain}/next.exe");
    SCOPED_TRACE(url);
    // An untrusted URL is skipped and the next configuration is tried.
    auto found = setupURL(document(configuration("", url) + configuration("", next)));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found != next, c.trusted) << *found;
  }
}

class MostConfigurationFetchTest : public ::testing::Test {
 protected:
  ComponentDescriptor fallback{.name = "МОСТ",
                               .file = "MostSetup.exe",
                               .url = withPublisherDomain("https://dl.{domain}/most/MostSetup-1.0.exe"),
                               .sha256 = "8f434346648f6b96df89dda901c5176b10a6d83961dd3c1ac88b59b2dc327aa4",
                               .mirrors = {"https://mirror.example.org/MostSetup-1.0.exe"},
                               .sizeBytes = 52'000'000};
  const std::string newerSetup = withPublisherDomain("https://dl.{domain}/most/MostSetup-2.0.exe");
  testkit::HttpServer server;
};

TEST_F(MostConfigurationFetchTest, ANewSetupProgramReplacesOnlyTheAddressAndTheDigest) {
  server.serve("/most.xml", testkit::Reply::bytes(document(configuration("", newerSetup)), "application/xml"));
  ComponentDescriptor expected = fallback;
  expected.url = newerSetup;
  expected.sha256 = "";
  EXPECT_EQ(MostConfigurationResolver::resolveLatestDescriptor(fallback, server.url("/most.xml"),
                                                               basalt::HttpSession::shared()),
            expected);

  auto requests = server.requests("/most.xml", "GET");
  ASSERT_EQ(requests.size(), 1u);
  auto header = [&](const std::string& name) {
    for (const auto& [key, value] : requests[0].headers) {
      if (key == name) return value;
    }
    return std::string();
  };
  EXPECT_EQ(header("Cache-Control"), "no-cache");
  EXPECT_EQ(header("Pragma"), "no-cache");
}

TEST_F(MostConfigurationFetchTest, TheManifestsOwnSetupProgramKeepsItsDigest) {
  server.serve("/most.xml", testkit::Reply::bytes(document(configuration("", fallback.url))));
  EXPECT_EQ(MostConfigurationResolver::resolveLatestDescriptor(fallback, server.url("/most.xml"),
                                                               basalt::HttpSession::shared()),
            fallback);
}

TEST_F(MostConfigurationFetchTest, AnyFailureLeavesTheManifestsDescriptorInForce) {
  const std::string newer = document(configuration("", newerSetup));
  struct Case {
    const char* name;
    testkit::Reply reply;
  };
  const Case cases[] = {
      {"304", testkit::Reply::withStatus(304)},
      {"404", testkit::Reply::withStatus(404, newer)},
      {"500", testkit::Reply::withStatus(500, newer)},
      {"no trusted URL",
       testkit::Reply::bytes(document(configuration("", withPublisherDomain("http://dl.{domain}/x.exe"))))},
      {"not XML", testkit::Reply::bytes("<html><body>maintenance</body></html")},
      {"cut short",
       [&] {
         auto reply = testkit::Reply::bytes(newer);
         reply.contentLength = newer.size() + 100;
         return reply;
       }()},
      {"larger than any configuration", testkit::Reply::bytes(newer + std::string(2 * 1024 * 1024, ' '))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/most.xml", c.reply);
    EXPECT_EQ(MostConfigurationResolver::resolveLatestDescriptor(fallback, server.url("/most.xml"),
                                                                 basalt::HttpSession::shared()),
              fallback);
  }
  EXPECT_EQ(MostConfigurationResolver::resolveLatestDescriptor(fallback, std::nullopt, basalt::HttpSession::shared()),
            fallback);
  EXPECT_EQ(MostConfigurationResolver::resolveLatestDescriptor(fallback, "not a url", basalt::HttpSession::shared()),
            fallback);
}

TEST_F(MostConfigurationFetchTest, ASilentServerLeavesTheManifestsDescriptorAfterTheTimeout) {
  auto reply = testkit::Reply::bytes(document(configuration("", newerSetup)));
  reply.delay = 30s;
  server.serve("/most.xml", reply);
  EXPECT_EQ(MostConfigurationResolver::resolveLatestDescriptor(fallback, server.url("/most.xml"),
                                                               basalt::HttpSession::shared(), 1s),
            fallback);

  // And nobody listening at all: a port that was just free.
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(socket);
  EXPECT_EQ(MostConfigurationResolver::resolveLatestDescriptor(
                fallback, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/most.xml",
                basalt::HttpSession::shared()),
            fallback);
}

}  // namespace
