// A download process killed in the middle of a ranged download, then run
// again: the second run fetches only the parts the first did not finish.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "basalt/download/downloader.h"
#include "basalt/host/process.h"
#include "download_support.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using download_test::sha256Of;
using download_test::sharedPattern;
using testkit::RecordedRequest;
using testkit::Reply;
using testkit::Route;

TEST(KilledDownload, TheNextRunFetchesOnlyTheUnfinishedParts) {
  constexpr size_t kPart = 1024 * 1024;
  auto contents = sharedPattern(4 * kPart, 3);
  const std::string digest = sha256Of(*contents);
  testkit::HttpServer server;
  testkit::TempDir dir;
  const fs::path destination = dir / "engine.tar.xz";
  const fs::path parts = dir / "engine.tar.xz.parts";
  // Parts are inclusive one-MiB ranges: p1 is the second mebibyte, 1,048,576 to 2,097,151, and p3
  // is the fourth.
  const std::string p1 = "bytes=1048576-2097151";
  const std::string p3 = "bytes=3145728-4194303";

  // First run: p1 and p3 stop a quarter of the way in and hang there.
  Route hanging{.reply = Reply::shared(contents)};
  // Only the p1 and p3 requests get a stalling reply; returning nullopt leaves every other request
  // to the route's plain reply.
  hanging.pick = [contents, p1, p3](const RecordedRequest& request) -> std::optional<Reply> {
    if (request.range != p1 && request.range != p3) return std::nullopt;
    Reply reply = Reply::shared(contents);
    // Each of those parts sends kPart / 4 = 262,144 bytes and then hangs.
    reply.stallAfter = kPart / 4;
    reply.stall = 60s;
    return reply;
  };
  server.route("/engine", hanging);
  const basalt::ProcessSpec child = download_test::downloadChild(server.url("/engine"), destination, digest, 4, 1);
  auto first = basalt::ChildProcess::start(child);
  // Part index i covers bytes i·kPart through i·kPart + kPart − 1, so finished(1) checks the same
  // span as p1.
  auto finished = [&](int64_t index) {
    const auto size = static_cast<int64_t>(kPart);
    return download_test::recordsFinishedPart(parts, index * size, index * size + size - 1);
  };
  ASSERT_TRUE(
      testkit::waitUntil([&] { return finished(0) && finished(2) && server.rangesRequested("/engine").size() == 4; }));
  // SIGKILL gives the child no chance to tidy up; the parts directory is all that remains of the
  // first run.
  first.kill(SIGKILL);
  EXPECT_TRUE(first.wait().signaled);
  ASSERT_FALSE(fs::exists(destination));
  ASSERT_FALSE(finished(1) || finished(3));

  // Second run, the server well again.
  server.serve("/engine", Reply::shared(contents));
  // Clearing the log leaves only the second run's requests for the comparison below.
  server.clearLog();
  basalt::ProcessResult second = basalt::runToCompletion(child);
  EXPECT_TRUE(second.succeeded()) << second.status;

  std::vector<std::string> ranges = server.rangesRequested("/engine");
  // Parts are fetched side by side, so their order in the log varies and is sorted first.
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{p1, p3}));
  EXPECT_EQ(basalt::Downloader::sha256Hex(destination), digest);
  // A successful run removes the parts directory.
  EXPECT_FALSE(fs::exists(parts));
}

}  // namespace
