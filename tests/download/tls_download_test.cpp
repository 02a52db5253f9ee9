// The downloader over real HTTPS: a file that no digest checks is taken only
// from the publisher's servers after every redirect, and no transfer begun
// over https is downgraded.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "basalt/download/downloader.h"
#include "basalt/game/most_configuration_resolver.h"
#include "download_support.h"
#include "testkit/temp_dir.h"
#include "tls_peer.h"

namespace {

namespace fs = std::filesystem;
using basalt::Downloader;
using basalt::DownloadItem;
using basalt::NetworkError;
using download_test::kForeignHost;
using download_test::kPublisherHost;
using download_test::sha256Of;
using download_test::TlsPeer;

// Answers of ranged parts (206) that the server has logged for `host`.
size_t rangedAnswers(const TlsPeer& peer, const std::string& host) {
  const auto lines = peer.server().requests();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("https://" + host + "/", 0) == 0 && line.ends_with(" 206");
  }));
}

// A case that succeeds must yield the served file. A case that fails must leave neither the
// destination nor its .part file. The item's final-URL rule is the resolver's trusted-URL check,
// so where the redirects end decides acceptance, mirror or not.
TEST(TlsDownload, AFileWithoutADigestIsTakenOnlyFromThePublishersServersAfterEveryRedirect) {
  const TlsPeer& peer = TlsPeer::shared();
  const auto& server = peer.server();
  testkit::TempDir dir;
  testkit::writeFile(dir / "local.exe", peer.fileText());

  struct Case {
    std::string name;
    std::string url;
    std::vector<std::string> mirrors;
    std::optional<NetworkError::Kind> failure;  // nullopt: the file arrives
  };
  const Case cases[] = {
      {"on the publisher's host", server.httpsUrl("/file.txt", kPublisherHost), {}, std::nullopt},
      {"redirected onto the publisher's host", server.httpsUrl("/to-publisher", kForeignHost), {}, std::nullopt},
      {"redirected away", server.httpsUrl("/to-foreign", kPublisherHost), {}, NetworkError::Kind::refusedAddress},
      {"redirected away, a foreign mirror",
       server.httpsUrl("/to-foreign", kPublisherHost),
       {server.httpsUrl("/file.txt", kForeignHost)},
       NetworkError::Kind::refusedAddress},
      {"redirected away, a mirror that leads to the publisher",
       server.httpsUrl("/to-foreign", kPublisherHost),
       {server.httpsUrl("/to-publisher", kForeignHost)},
       std::nullopt},
      {"a copied file", "file://" + (dir / "local.exe").string(), {}, NetworkError::Kind::refusedAddress},
      {"downgraded on the publisher's host",
       server.httpsUrl("/publisher-to-plain", kPublisherHost),
       {},
       NetworkError::Kind::insecureRedirect},
  };
  // One stream, and four ranged parts of which each request is judged.
  for (const int64_t minRangeSizeBytes : {Downloader::defaultMinRangeSizeBytes, int64_t{1}}) {
    const Downloader downloader(peer.trustingSession(), 4, minRangeSizeBytes, std::chrono::milliseconds(10));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (minRangeSizeBytes == 1 ? ", ranged" : ", one stream"));
      const fs::path destination = dir / "drive_c" / (c.name + ".exe");
      // Taken before the download because the shared server's log keeps earlier cases' answers.
      const size_t rangedBefore = rangedAnswers(peer, kPublisherHost);
      const DownloadItem item{.url = c.url,
                              .mirrors = c.mirrors,
                              .destination = destination,
                              .finalUrlRule = basalt::MostConfigurationResolver::isTrustedLestaURL};
      std::optional<NetworkError> failure;
      try {
        downloader.download(item);
      } catch (const NetworkError& error) {
        failure = error;
      }
      if (!c.failure) {
        EXPECT_FALSE(failure) << failure->what();
        EXPECT_EQ(Downloader::sha256Hex(destination), sha256Of(peer.fileText()));
        if (minRangeSizeBytes == 1) {
          // Four new 206 answers logged for the publisher's host show that every ranged part was
          // served there.
          EXPECT_EQ(rangedAnswers(peer, kPublisherHost) - rangedBefore, 4u);
        }
        continue;
      }
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->kind(), *c.failure) << failure->what();
      EXPECT_FALSE(fs::exists(destination));
      EXPECT_FALSE(fs::exists(destination.string() + ".part"));
    }
  }
}

// The first file of the batch arrives and stays on disk. The second is redirected from https to
// plain http and refused with insecureRedirect, although its digest would match, and its
// destination is never created.
TEST(TlsDownload, ABatchThatMeetsADowngradeFailsAndLeavesThatFileOut) {
  const TlsPeer& peer = TlsPeer::shared();
  const auto& server = peer.server();
  testkit::TempDir dir;
  const std::string digest = sha256Of(peer.fileText());
  // Digests would catch a swapped file, but the downgrade is refused anyway.
  const std::vector<DownloadItem> batch{
      {.url = server.httpsUrl("/file.txt"), .destination = dir / "engine.tar.xz", .expectedSHA256 = digest},
      {.url = server.httpsUrl("/to-plain"), .destination = dir / "dxmt.tar.gz", .expectedSHA256 = digest},
  };
  try {
    Downloader(peer.trustingSession()).downloadMany(batch, 1);
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& error) {
    EXPECT_EQ(error.kind(), NetworkError::Kind::insecureRedirect) << error.what();
  }
  EXPECT_EQ(Downloader::sha256Hex(dir / "engine.tar.xz"), digest);
  EXPECT_FALSE(fs::exists(dir / "dxmt.tar.gz"));
}

}  // namespace
