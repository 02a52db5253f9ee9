/*
 * Tests Downloader::download for a single file against a local HTTP server. The cases are keeping
 * a destination whose digest already matches, fetching in one stream when ranges cannot be used,
 * leaving nothing behind on failure, trying mirrors in order, letting the digest choose between
 * sources, copying file URLs, failing early on a folder that cannot be created, and stopping on
 * request. Each test downloads to components/engine.tar.xz in a fresh temporary folder. Several
 * tests require the ".part" path next to the destination, and some also the ".parts" path, not to
 * exist afterwards.
 */
#include "basalt/download/downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "basalt/support/url.h"
#include "download_support.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace {

namespace fs = std::filesystem;
using basalt::Downloader;
using basalt::DownloaderError;
using basalt::HttpSession;
using basalt::NetworkError;
using download_test::expectCompletedProgress;
using download_test::patternBytes;
using download_test::ProgressLog;
using download_test::sha256Of;
using testkit::HttpServer;
using testkit::Reply;
using testkit::Route;

class DownloaderTest : public ::testing::Test {
 protected:
  fs::path destination() const { return dir / "components" / "engine.tar.xz"; }
  fs::path staging() const { return dir / "components" / "engine.tar.xz.part"; }
  fs::path parts() const { return dir / "components" / "engine.tar.xz.parts"; }

  // Nothing of a failed download is left behind.
  void expectNothingLeft() const {
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_FALSE(fs::exists(staging()));
  }

  testkit::TempDir dir;
  HttpServer server;
  const Downloader downloader{HttpSession::shared()};
};

TEST_F(DownloaderTest, ADestinationMatchingItsDigestIsKeptWithoutAnyRequest) {
  const std::string contents = patternBytes(5000);
  testkit::writeFile(destination(), contents);
  std::string expected = sha256Of(contents);
  // Upper case with spaces and a newline around it, and the stored file must still match.
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  expected = "  " + expected + " \n";

  ProgressLog progress;
  downloader.download(server.url("/file"), {}, destination(), expected, progress.function());
  // No HEAD and no GET at all: the file on disk is checked first.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(progress.values(), std::vector<double>{1.0});
  EXPECT_EQ(testkit::readFile(destination()), contents);
}

TEST_F(DownloaderTest, AStaleDestinationIsReplaced) {
  // A file whose digest does not match is downloaded over rather than kept.
  testkit::writeFile(destination(), "old version");
  const std::string contents = patternBytes(5000);
  server.serve("/file", Reply::bytes(contents));
  downloader.download(server.url("/file"), {}, destination(), sha256Of(contents));
  EXPECT_EQ(testkit::readFile(destination()), contents);
}

TEST_F(DownloaderTest, ServersWithoutUsableRangesAreFetchedInOneStream) {
  const std::string contents = patternBytes(5000);
  auto withRanges = [&](std::optional<std::string> acceptRanges) {
    Reply reply = Reply::bytes(contents);
    reply.acceptRanges = std::move(acceptRanges);
    return Route{.reply = reply};
  };
  // 999 bytes is one below the 1000-byte minimum range size that this test's downloader is given.
  Route belowMinimum{.reply = Reply::bytes(contents.substr(0, 999))};
  Route headFails = withRanges("bytes");
  headFails.head = Reply::withStatus(405);
  Route noLength = withRanges("bytes");
  // A chunked reply carries no Content-Length, so the size is unknown up front.
  noLength.reply.chunked = true;

  struct Case {
    std::string name;
    Route route;
    size_t size;
  };
  for (const Case& c :
       {Case{"Accept-Ranges: none", withRanges("none"), 5000}, Case{"no Accept-Ranges", withRanges(std::nullopt), 5000},
        Case{"below the minimum size", belowMinimum, 999}, Case{"HEAD answers an error", headFails, 5000},
        Case{"no Content-Length at all", noLength, 5000}}) {
    SCOPED_TRACE(c.name);
    server.route("/file", c.route);
    // The log is cleared so that each case's range check sees only its own requests.
    server.clearLog();
    ProgressLog progress;
    Downloader(HttpSession::shared(), 4, 1000)
        .download(server.url("/file"), {}, destination(), sha256Of(contents.substr(0, c.size)), progress.function());
    // Exactly one GET with an empty range entry: a single stream, with no parts.
    EXPECT_EQ(server.rangesRequested("/file"), std::vector<std::string>{""});
    EXPECT_EQ(testkit::readFile(destination()), contents.substr(0, c.size));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(parts()));
    expectCompletedProgress(progress.values());
    // Removed so that the next case has to download again instead of keeping a file that already
    // matches its digest.
    fs::remove(destination());
  }
}

TEST_F(DownloaderTest, SingleStreamFailuresLeaveNothing) {
  const std::string contents = patternBytes(5000);
  Reply cut = Reply::bytes(contents);
  cut.contentLength = 6000;  // announces more than it sends
  server.serve("/error", Reply::withStatus(500, "error page"));
  server.serve("/cut", cut);
  server.serve("/file", Reply::bytes(contents));
  const std::string wrongDigest = sha256Of("something else");

  try {
    // No digest is given, so only the transfer itself can fail here.
    downloader.download(server.url("/error"), {}, destination(), std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const DownloaderError& error) {
    EXPECT_EQ(error.kind(), DownloaderError::Kind::httpError);
    EXPECT_EQ(error.status(), 500);
  }
  expectNothingLeft();

  // A body shorter than its Content-Length fails as a NetworkError, not as a DownloaderError.
  EXPECT_THROW(downloader.download(server.url("/cut"), {}, destination(), std::nullopt), NetworkError);
  expectNothingLeft();

  try {
    downloader.download(server.url("/file"), {}, destination(), " " + wrongDigest + "\n");
    ADD_FAILURE() << "no error";
  } catch (const DownloaderError& error) {
    EXPECT_EQ(error.kind(), DownloaderError::Kind::checksumMismatch);
    // expected() holds the digest without the whitespace it was given with.
    EXPECT_EQ(error.expected(), wrongDigest);
    EXPECT_EQ(error.actual(), sha256Of(contents));
  }
  expectNothingLeft();
}

TEST_F(DownloaderTest, SourcesAreTriedInOrderWithThePrimaryOnlyOnce) {
  const std::string contents = patternBytes(3000);
  server.serve("/a", Reply::withStatus(500));
  server.serve("/b", Reply::withStatus(404));
  server.serve("/c", Reply::bytes(contents));
  const std::string a = server.url("/a"), b = server.url("/b"), c = server.url("/c");

  // The mirror list repeats both the primary and b: the primary's later appearances are skipped,
  // while b is tried both times, as the expected order shows.
  downloader.download(a, {a, b, a, b, c}, destination(), sha256Of(contents));
  std::vector<std::string> order;
  // Only GET requests are listed, leaving any HEAD requests out.
  for (const auto& request : server.requests("", "GET")) order.push_back(request.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/a", "/b", "/b", "/c"}));
  EXPECT_EQ(testkit::readFile(destination()), contents);

  // When every source fails, the last one's error reaches the caller.
  server.serve("/c", Reply::withStatus(410));
  try {
    downloader.download(a, {b, c}, destination(), std::nullopt);
    ADD_FAILURE() << "no error";
  } catch (const DownloaderError& error) {
    EXPECT_EQ(error.status(), 410);
  }
  expectNothingLeft();
}

TEST_F(DownloaderTest, TheDigestDecidesBetweenSources) {
  const std::string contents = patternBytes(3000);
  // Same length, different bytes, so only the digest tells this source apart.
  server.serve("/corrupt", Reply::bytes(patternBytes(3000, 2)));
  server.serve("/good", Reply::bytes(contents));
  downloader.download(server.url("/corrupt"), {server.url("/good")}, destination(), sha256Of(contents));
  EXPECT_EQ(testkit::readFile(destination()), contents);
  // The good source is fetched once, after the corrupt one fails its digest check.
  EXPECT_EQ(server.requests("/good", "GET").size(), 1u);
}

TEST_F(DownloaderTest, FileUrlsAreCopiedWithoutRequests) {
  const std::string contents = patternBytes(2 * 1024 * 1024 + 3);
  const fs::path source = dir / "local archives" / "engine.tar.xz";
  testkit::writeFile(source, contents);
  const std::string fileUrl = basalt::Url::fromPath(source.string()).text();
  const std::string missingUrl = basalt::Url::fromPath((dir / "missing.tar.xz").string()).text();
  server.serve("/file", Reply::bytes(contents));

  ProgressLog progress;
  downloader.download(fileUrl, {}, destination(), sha256Of(contents), progress.function());
  EXPECT_EQ(testkit::readFile(destination()), contents);
  expectCompletedProgress(progress.values());

  // A local file with the wrong digest fails as a download would, and leaves nothing at the
  // destination.
  EXPECT_THROW(downloader.download(fileUrl, {}, destination(), sha256Of("other")), DownloaderError);
  expectNothingLeft();
  EXPECT_TRUE(server.requests().empty());

  // A missing local file is one failed source among others.
  downloader.download(missingUrl, {server.url("/file")}, destination(), sha256Of(contents));
  EXPECT_EQ(testkit::readFile(destination()), contents);
  // With no other source, the missing file's error reaches the caller as a filesystem_error.
  EXPECT_THROW(downloader.download(missingUrl, {}, destination(), std::nullopt), fs::filesystem_error);
}

TEST_F(DownloaderTest, AnUncreatableDestinationFolderFailsBeforeAnyRequest) {
  // A regular file named blocker makes it impossible to create blocker/sub.
  testkit::writeFile(dir / "blocker", "a file where a folder should be");
  server.serve("/file", Reply::bytes("x"));
  EXPECT_THROW(downloader.download(server.url("/file"), {}, dir / "blocker" / "sub" / "file", std::nullopt),
               fs::filesystem_error);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloaderTest, AStopRequestEndsTheDownloadWithoutTryingMirrors) {
  Reply stalled = Reply::bytes(patternBytes(100000));
  // 5000 bytes arrive, then the reply stalls for 60 s.
  stalled.stallAfter = 5000;
  stalled.stall = std::chrono::seconds(60);
  server.serve("/stalled", stalled);
  server.serve("/mirror", Reply::bytes("mirror"));

  std::stop_source stop;
  std::jthread canceller([&] {
    testkit::waitUntil([&] { return !server.requests("/stalled", "GET").empty(); });
    // Waits for the GET and then 100 ms more, so the stop comes while the download is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  try {
    downloader.download(server.url("/stalled"), {server.url("/mirror")}, destination(), std::nullopt, {},
                        stop.get_token());
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& error) {
    EXPECT_TRUE(error.cancelled());
  }
  // A cancelled download does not fall back to the mirror.
  EXPECT_TRUE(server.requests("/mirror").empty());
  expectNothingLeft();
}

}  // namespace
