/*
 * Runs the Downloader against a local recording HTTP server to check how a file is split into byte
 * ranges, retried, assembled and resumed. Each test serves a body and downloads it into a
 * temporary directory. It then compares the Range headers the server logged, and the files left
 * behind, with what it expects. InterruptedDownloadTest stops a four-part download once parts 0
 * and 2 are recorded, so later runs can be checked for which finished parts they reuse. A
 * successful download leaves only the destination: the .parts directory and the .part file are
 * gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "basalt/download/downloader.h"
#include "download_support.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using basalt::Downloader;
using basalt::DownloaderError;
using basalt::HttpSession;
using basalt::NetworkError;
using download_test::expectCompletedProgress;
using download_test::patternBytes;
using download_test::ProgressLog;
using download_test::quickRetries;
using download_test::sha256Of;
using download_test::sharedPattern;
using testkit::HttpServer;
using testkit::RecordedRequest;
using testkit::Reply;
using testkit::Route;

// Parts are requested concurrently, so the server logs ranges in any order; comparing sorted
// copies makes the expectations independent of that order.
std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

class RangeDownloadTest : public ::testing::Test {
 protected:
  fs::path destination() const { return dir / "engine.tar.xz"; }
  // Holds finished ranges and their record between attempts; tests expect it gone after a
  // completed download and after a checksum failure.
  fs::path parts() const { return dir / "engine.tar.xz.parts"; }
  // Part `index` of a file fetched in 1000-byte parts.
  bool hasPart(int64_t index) const {
    // Part 2, for example, is bytes 2000-2999. This is true only once the record under parts()
    // lists that range as finished, which lets tests watch progress without the destination file.
    return download_test::recordsFinishedPart(parts(), index * 1000, index * 1000 + 999);
  }

  testkit::TempDir dir;
  HttpServer server;
};

// 104,857,600 bytes split four ways gives 26,214,400 bytes per part, so the last range ends at
// 104857599; a single HEAD precedes the ranged GETs.
TEST_F(RangeDownloadTest, AHundredMebibyteFileComesAsFourRanges) {
  auto contents = sharedPattern(104'857'600);
  server.serve("/engine", Reply::shared(contents));
  ProgressLog progress;
  Downloader(HttpSession::shared())
      .download(server.url("/engine"), {}, destination(), sha256Of(*contents), progress.function());

  EXPECT_EQ(server.requests("/engine", "HEAD").size(), 1u);
  EXPECT_EQ(sorted(server.rangesRequested("/engine")),
            (std::vector<std::string>{"bytes=0-26214399", "bytes=26214400-52428799", "bytes=52428800-78643199",
                                      "bytes=78643200-104857599"}));
  EXPECT_EQ(Downloader::sha256Hex(destination()), sha256Of(*contents));
  EXPECT_FALSE(fs::exists(parts()));
  EXPECT_FALSE(fs::exists(dir / "engine.tar.xz.part"));
  expectCompletedProgress(progress.values());
  EXPECT_GT(progress.values().size(), 4u) << "progress moves while the parts arrive";
}

// With four parts and a one-byte minimum, ten bytes give parts of three (ten over four, rounded
// up), so the fourth part holds what is left: 9-9.
TEST_F(RangeDownloadTest, TenBytesWithAOneByteMinimumComeAsThreeThreeThreeOne) {
  server.serve("/tiny", Reply::bytes("0123456789"));
  Downloader(HttpSession::shared(), 4, 1).download(server.url("/tiny"), {}, destination(), std::nullopt);
  EXPECT_EQ(sorted(server.rangesRequested("/tiny")),
            (std::vector<std::string>{"bytes=0-2", "bytes=3-5", "bytes=6-8", "bytes=9-9"}));
  EXPECT_EQ(testkit::readFile(destination()), "0123456789");
}

// A single part covering 0-999; the route fails the first GET, and the retry must arrive at least
// 1450 ms later, a little slack under the 1.5 s pause.
TEST_F(RangeDownloadTest, AFailedPartIsRetriedAfterAPauseOfOneAndAHalfSeconds) {
  const std::string contents = patternBytes(1000);
  server.route("/file", Route{.reply = Reply::bytes(contents), .failFirst = 1});
  Downloader(HttpSession::shared(), 1, 1).download(server.url("/file"), {}, destination(), sha256Of(contents));

  auto gets = server.requests("/file", "GET");
  ASSERT_EQ(gets.size(), 2u);
  for (size_t i = 0; i < gets.size(); ++i) {
    EXPECT_EQ(gets[i].range, "bytes=0-999");
    if (i > 0) {
      EXPECT_GE(gets[i].arrivedAt - gets[i - 1].arrivedAt, 1450ms);
    }
  }
  EXPECT_EQ(testkit::readFile(destination()), contents);
}

// Both answers have the right length but not the bytes asked for: a 200 with the whole file, or a
// 206 whose Content-Range says 500-1499. Each of the two parts is asked four times before
// chunkAssemblyFailed, and neither is recorded as finished.
TEST_F(RangeDownloadTest, PartAnswersThatCannotBeThePartFailAfterFourAttempts) {
  const std::string contents = patternBytes(2000);
  Reply ignoresRanges = Reply::bytes(contents);
  ignoresRanges.ranges = testkit::RangeMode::ignore;
  // Right length, wrong place: every answer is the file's middle.
  Route wrongPlace{.reply = Reply::bytes(contents)};
  wrongPlace.pick = [contents](const RecordedRequest& request) -> std::optional<Reply> {
    if (request.method != "GET") return std::nullopt;
    Reply reply = Reply::withStatus(206, contents.substr(500, 1000), "application/octet-stream");
    reply.headers = {{"Content-Range", "bytes 500-1499/2000"}};
    reply.ranges = testkit::RangeMode::ignore;  // sent as scripted, not sliced again
    return reply;
  };
  struct Case {
    std::string name;
    Route route;
  };
  for (const Case& c :
       {Case{"200 with the whole file", Route{.reply = ignoresRanges}}, Case{"206 for another range", wrongPlace}}) {
    SCOPED_TRACE(c.name);
    server.route("/file", c.route);
    // The route is replaced per case, so the log is cleared to count only this case's requests.
    server.clearLog();
    try {
      quickRetries(2, 1).download(server.url("/file"), {}, destination(), std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const DownloaderError& error) {
      EXPECT_EQ(error.kind(), DownloaderError::Kind::chunkAssemblyFailed);
    }
    EXPECT_EQ(sorted(server.rangesRequested("/file")),
              (std::vector<std::string>{"bytes=0-999", "bytes=0-999", "bytes=0-999", "bytes=0-999", "bytes=1000-1999",
                                        "bytes=1000-1999", "bytes=1000-1999", "bytes=1000-1999"}));
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_FALSE(hasPart(0));
    EXPECT_FALSE(hasPart(1));
  }
}

// Parts 0 and 2 of a 4000-byte file are finished, 1 and 3 are not: an
// earlier download was stopped while their answers stalled.
class InterruptedDownloadTest : public RangeDownloadTest {
 protected:
  static constexpr size_t kSize = 4000;

  // Replaces whatever headers the reply had with exactly the given validators, so each case
  // controls ETag and Last-Modified alone.
  static Reply version(const std::string& contents, std::vector<std::pair<std::string, std::string>> validators) {
    Reply reply = Reply::bytes(contents);
    reply.headers = std::move(validators);
    return reply;
  }

  // Ranges 1000-1999 and 3000-3999 get the same reply delayed by a minute. A second thread
  // requests stop once both fast parts are recorded and all four ranges have been asked. The
  // download must then throw NetworkError and leave no destination. withDigest decides whether
  // that run is given the body's SHA-256.
  void interruptAfterP0AndP2(const Reply& first, bool withDigest) {
    server.clearLog();
    Route route{.reply = first};
    route.pick = [first](const RecordedRequest& request) -> std::optional<Reply> {
      if (request.range != "bytes=1000-1999" && request.range != "bytes=3000-3999") return std::nullopt;
      Reply stalled = first;
      stalled.delay = 60s;
      return stalled;
    };
    server.route("/file", route);
    std::stop_source stop;
    // Declared after stop, so the jthread is joined before the stop_source it captures by
    // reference is destroyed.
    std::jthread canceller([&] {
      testkit::waitUntil([&] { return hasPart(0) && hasPart(2) && server.rangesRequested("/file").size() == 4; });
      stop.request_stop();
    });
    const std::optional<std::string> digest = withDigest ? std::optional(sha256Of(*first.body)) : std::nullopt;
    EXPECT_THROW(Downloader(HttpSession::shared(), 4, 1)
                     .download(server.url("/file"), {}, destination(), digest, {}, stop.get_token()),
                 NetworkError);
    ASSERT_TRUE(hasPart(0) && hasPart(2));
    ASSERT_FALSE(hasPart(1) || hasPart(3));
    ASSERT_FALSE(fs::exists(destination()));
  }
};

TEST_F(InterruptedDownloadTest, FinishedPartsAreReusedOnlyForTheSameFile) {
  const std::string v1 = patternBytes(kSize, 1);
  const std::string v2 = patternBytes(kSize, 2);
  const std::vector<std::string> missingOnly{"bytes=1000-1999", "bytes=3000-3999"};
  const std::vector<std::string> all{"bytes=0-999", "bytes=1000-1999", "bytes=2000-2999", "bytes=3000-3999"};
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers etag1{{"ETag", "\"v1\""}};
  const Headers modified1{{"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}};

  struct Case {
    std::string name;
    bool withDigest;
    Reply first;
    Reply second;
    std::vector<std::string> expectedRanges;
    std::string secondSource = "/file";
  };
  // With a digest, finished parts are reused under unchanged validators or when the second source
  // is another URL. Without one, reuse needs the same source with the same ETag or Last-Modified.
  // A changed size means fresh parts.
  for (const Case& c : {
           Case{"digest, same file", true, version(v1, etag1), version(v1, etag1), missingOnly},
           // The source changed its validators: its file may have changed too.
           Case{"digest, same source, new ETag", true, version(v1, etag1), version(v1, {{"ETag", "\"m\""}}), all},
           Case{"digest, mirror with its own validators", true, version(v1, etag1), version(v1, {{"ETag", "\"m\""}}),
                missingOnly, "/mirror"},
           Case{"digest, the file changed size", true, version(v1, etag1), version(v1 + "more", etag1), {}},
           Case{"no digest, same ETag", false, version(v1, etag1), version(v1, etag1), missingOnly},
           Case{"no digest, same Last-Modified", false, version(v1, modified1), version(v1, modified1), missingOnly},
           Case{"no digest, new ETag", false, version(v1, etag1), version(v2, {{"ETag", "\"v2\""}}), all},
           Case{"no digest, new Last-Modified", false, version(v1, modified1),
                version(v2, {{"Last-Modified", "Tue, 02 Jan 2024 00:00:00 GMT"}}), all},
           Case{"no digest, validator appeared", false, version(v1, {}), version(v2, etag1), all},
           Case{"no digest, mirror with its own validators", false, version(v1, etag1),
                version(v1, {{"ETag", "\"m\""}}), all, "/mirror"},
       }) {
    SCOPED_TRACE(c.name);
    // Each case starts with no parts, so the record left by the previous case cannot be reused.
    fs::remove_all(parts());
    interruptAfterP0AndP2(c.first, c.withDigest);

    server.serve(c.secondSource, c.second);
    server.clearLog();
    ProgressLog progress;
    const std::string& contents = *c.second.body;
    const std::optional<std::string> digest = c.withDigest ? std::optional(sha256Of(contents)) : std::nullopt;
    Downloader(HttpSession::shared(), 4, 1)
        .download(server.url(c.secondSource), {}, destination(), digest, progress.function());

    EXPECT_EQ(testkit::readFile(destination()), contents);
    EXPECT_FALSE(fs::exists(parts()));
    expectCompletedProgress(progress.values());
    const std::vector<std::string> ranges = sorted(server.rangesRequested(c.secondSource));
    // Each 1000-byte part of 4000 adds 0.25: the two reused parts give 0.25 and 0.5 before the two
    // fetched ones give 0.75 and 1.0.
    if (c.expectedRanges == missingOnly) {
      EXPECT_EQ(ranges, missingOnly);
      // The reused half counts before anything new arrives.
      EXPECT_EQ(progress.values(), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    } else if (!c.expectedRanges.empty()) {
      EXPECT_EQ(ranges, c.expectedRanges);
    } else {
      // The size-change case: the new body is 4004 bytes, so it is split afresh into parts of
      // 1001, and only the count of ranges is checked.
      EXPECT_EQ(ranges.size(), 4u);
    }
    fs::remove(destination());
  }
}

// A record written before parts named their source: its parts count as
// from the source now asked, so they are reused only under unchanged
// validators, even with a digest.
TEST_F(InterruptedDownloadTest, PartsOfARecordOfTheEarlierFormNeedTheirValidators) {
  const std::string contents = patternBytes(kSize);
  struct Case {
    std::string name;
    std::string etag;
    size_t expectedRequests;
  };
  for (const Case& c : {Case{"same ETag", "\"v1\"", 2}, Case{"another ETag", "\"m\"", 4}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(parts());
    interruptAfterP0AndP2(version(contents, {{"ETag", "\"v1\""}}), true);
    // Overwrites the record from the interrupted run with one that names no source, holding ETag
    // "v1" and parts 0-999 and 2000-2999. From /mirror, the same ETag needs only the two missing
    // ranges; another ETag needs all four.
    testkit::writeFile(parts() / "origin.json",
                       R"({"totalSize":4000,"etag":"\"v1\"","finished":[[0,999],[2000,2999]]})");

    server.serve("/mirror", version(contents, {{"ETag", c.etag}}));
    server.clearLog();
    Downloader(HttpSession::shared(), 4, 1).download(server.url("/mirror"), {}, destination(), sha256Of(contents));
    EXPECT_EQ(server.rangesRequested("/mirror").size(), c.expectedRequests);
    EXPECT_EQ(testkit::readFile(destination()), contents);
    fs::remove(destination());
  }
}

TEST_F(InterruptedDownloadTest, PartsRecordedInALostPartsFileAreFetchedAgain) {
  const std::string contents = patternBytes(kSize);
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;
  };
  for (const Case& c : {Case{"removed", [](const fs::path& file) { fs::remove(file); }},
                        Case{"cut short", [](const fs::path& file) { fs::resize_file(file, 2500); }}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(parts());
    interruptAfterP0AndP2(Reply::bytes(contents), true);
    // Removing the data file, or cutting it to 2500 bytes (part 0 intact, part 2 half gone), makes
    // every part count as lost, so all four ranges are fetched again.
    c.damage(parts() / "data");

    server.serve("/file", Reply::bytes(contents));
    server.clearLog();
    Downloader(HttpSession::shared(), 4, 1).download(server.url("/file"), {}, destination(), sha256Of(contents));
    EXPECT_EQ(server.rangesRequested("/file").size(), 4u);
    EXPECT_EQ(testkit::readFile(destination()), contents);
    fs::remove(destination());
  }
}

// The digest is computed while the parts arrive; bytes of an attempt that
// broke off must not count once the next attempt rewrites them.
TEST_F(RangeDownloadTest, TheDigestCoversOnlyTheAttemptThatCompletedAPart) {
  const std::string contents = patternBytes(4000);
  // The broken part is first the opening one and then the last, so both ends of the file are
  // covered.
  for (const int64_t start : {0, 3000}) {
    const std::string bounds = std::to_string(start) + "-" + std::to_string(start + 999);
    SCOPED_TRACE(bounds);
    // The first answer for the part brings 600 wrong bytes, lingers long
    // enough for them to be hashed, and breaks off.
    auto broken = std::make_shared<std::atomic<bool>>(false);
    Route route{.reply = Reply::bytes(contents)};
    // exchange(true) lets only the first request for this range get the broken answer, which
    // announces 1000 bytes, sends 600 wrong ones, waits 300 ms and breaks off; the flag is shared
    // because the route keeps its own copy of the lambda.
    route.pick = [bounds, broken](const RecordedRequest& request) -> std::optional<Reply> {
      if (request.range != "bytes=" + bounds || broken->exchange(true)) return std::nullopt;
      Reply reply = Reply::withStatus(206, patternBytes(600, 7), "application/octet-stream");
      reply.headers = {{"Content-Range", "bytes " + bounds + "/4000"}};
      reply.contentLength = 1000;
      reply.stallAfter = 600;
      reply.stall = 300ms;
      reply.ranges = testkit::RangeMode::ignore;  // sent as scripted, not sliced again
      return reply;
    };
    server.route("/file", route);
    server.clearLog();

    quickRetries(4, 1).download(server.url("/file"), {}, destination(), sha256Of(contents));
    // Four parts plus one retry make five requests; the digest still matching shows the 600 bytes
    // of the broken attempt were dropped from it.
    EXPECT_EQ(server.rangesRequested("/file").size(), 5u);
    EXPECT_EQ(testkit::readFile(destination()), contents);
    fs::remove(destination());
  }
}

// Part 2000-2999 arrives once with 1000 wrong bytes of the right length, so only the whole-file
// digest catches it. After checksumMismatch nothing is left on disk, and the same downloader's
// second run asks all four ranges anew.
TEST_F(RangeDownloadTest, AChecksumMismatchDiscardsThePartsSoTheNextAttemptStartsClean) {
  const std::string contents = patternBytes(4000);
  const std::string digest = sha256Of(contents);
  // One part arrives corrupted, once.
  auto corrupted = std::make_shared<std::atomic<bool>>(false);
  Route route{.reply = Reply::bytes(contents)};
  route.pick = [contents, corrupted](const RecordedRequest& request) -> std::optional<Reply> {
    if (request.range != "bytes=2000-2999" || corrupted->exchange(true)) return std::nullopt;
    Reply reply = Reply::withStatus(206, patternBytes(1000, 9), "application/octet-stream");
    reply.headers = {{"Content-Range", "bytes 2000-2999/4000"}};
    reply.ranges = testkit::RangeMode::ignore;  // sent as scripted, not sliced again
    return reply;
  };
  server.route("/file", route);
  const Downloader downloader(HttpSession::shared(), 4, 1);

  try {
    downloader.download(server.url("/file"), {}, destination(), digest);
    ADD_FAILURE() << "no error";
  } catch (const DownloaderError& error) {
    EXPECT_EQ(error.kind(), DownloaderError::Kind::checksumMismatch);
  }
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_FALSE(fs::exists(dir / "engine.tar.xz.part"));
  EXPECT_FALSE(fs::exists(parts()));

  server.clearLog();
  downloader.download(server.url("/file"), {}, destination(), digest);
  EXPECT_EQ(server.rangesRequested("/file").size(), 4u);
  EXPECT_EQ(testkit::readFile(destination()), contents);
}

TEST_F(RangeDownloadTest, AMirrorGetsTheRangesThePrimaryCouldNotDeliver) {
  const std::string contents = patternBytes(4000);
  Route primary{.reply = Reply::bytes(contents)};
  primary.pick = [](const RecordedRequest& request) -> std::optional<Reply> {
    // Only the last range fails, with 503 on every try; once its attempts on the primary are spent
    // it alone goes to the mirror, which logs exactly one range.
    if (request.range == "bytes=3000-3999") return Reply::withStatus(503);
    return std::nullopt;
  };
  server.route("/primary", primary);
  server.serve("/mirror", Reply::bytes(contents));

  quickRetries(4, 1).download(server.url("/primary"), {server.url("/mirror")}, destination(), sha256Of(contents));
  EXPECT_EQ(server.rangesRequested("/primary").size(), 3u + 4u);  // p3 was tried four times
  EXPECT_EQ(server.rangesRequested("/mirror"), std::vector<std::string>{"bytes=3000-3999"});
  EXPECT_EQ(testkit::readFile(destination()), contents);
}

}  // namespace
