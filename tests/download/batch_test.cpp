/*
 * Tests Downloader::downloadMany against a local HTTP server: an empty list, how many files run at
 * once and in what order, how the first failure stops the rest, and cancellation through a stop
 * token. The fixture gives each test a temporary folder, a server and a downloader on the shared
 * session. item() builds a DownloadItem whose expected digest comes from the given contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
using basalt::DownloadItem;
using basalt::HttpSession;
using basalt::NetworkError;
using download_test::expectCompletedProgress;
using download_test::patternBytes;
using download_test::ProgressLog;
using download_test::sha256Of;
using testkit::HttpServer;
using testkit::Reply;
using testkit::Route;

class BatchTest : public ::testing::Test {
 protected:
  DownloadItem item(const std::string& name, const std::string& contents, int64_t estimatedBytes = 1) {
    return DownloadItem{.url = server.url("/" + name),
                        .destination = dir / name,
                        .expectedSHA256 = sha256Of(contents),
                        .estimatedBytes = estimatedBytes};
  }

  testkit::TempDir dir;
  HttpServer server;
  const Downloader downloader{HttpSession::shared()};
};

TEST_F(BatchTest, AnEmptyBatchIsComplete) {
  ProgressLog progress;
  // An empty list still reports progress once, with 1.0.
  downloader.downloadMany({}, 3, progress.function());
  EXPECT_EQ(progress.values(), std::vector<double>{1.0});
}

TEST_F(BatchTest, FilesGoInListOrderWithABoundedNumberInFlight) {
  std::vector<DownloadItem> items;
  std::vector<std::string> contents;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "file" + std::to_string(i);
    contents.push_back(patternBytes(1000 + static_cast<size_t>(i), static_cast<uint64_t>(i)));
    Reply reply = Reply::bytes(contents.back());
    // The delay keeps each answer pending long enough to see which files have started.
    reply.delay = 300ms;
    server.serve("/" + name, reply);
    // The last item estimates 0 bytes, yet the batch still has to finish it and report complete
    // progress.
    items.push_back(item(name, contents.back(), i == 4 ? 0 : 1000));
  }
  // A file counts as started once its HEAD request arrives, so HEAD requests across all paths show
  // how many files are in flight.
  auto itemsRequested = [&] { return server.requests("", "HEAD").size(); };

  ProgressLog progress;
  std::jthread batch([&] { downloader.downloadMany(items, 2, progress.function()); });
  ASSERT_TRUE(testkit::waitUntil([&] { return itemsRequested() >= 2; }));
  // Waits beyond the point where a third request would have arrived if the limit of 2 were not
  // kept.
  std::this_thread::sleep_for(100ms);
  // Both answers are still delayed, so a third file must not have started.
  auto started = server.requests("", "HEAD");
  ASSERT_EQ(started.size(), 2u);
  std::vector<std::string> firstTwo{started[0].path, started[1].path};
  // Sorted because the two requests may arrive in either order.
  std::sort(firstTwo.begin(), firstTwo.end());
  EXPECT_EQ(firstTwo, (std::vector<std::string>{"/file0", "/file1"}));
  batch.join();

  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(testkit::readFile(items[static_cast<size_t>(i)].destination), contents[static_cast<size_t>(i)]);
  EXPECT_EQ(server.requests("/file4", "HEAD").size(), 1u);
  // file4 is asked for after file2, so later items start in list order.
  EXPECT_GT(server.requests("/file4", "HEAD")[0].arrivedAt, server.requests("/file2", "HEAD")[0].arrivedAt);
  expectCompletedProgress(progress.values());
}

TEST_F(BatchTest, TheFirstFailureStopsTheOtherItemsAtOnce) {
  // Item 0 stalls in the middle of its body, item 1 waits between attempts
  // at a part (a minute each), item 2 fails a little later; item 3 never
  // starts.
  Reply stalled = Reply::bytes(patternBytes(200000));
  stalled.acceptRanges.reset();
  stalled.stallAfter = 10000;
  stalled.stall = 60s;
  server.serve("/stalled", stalled);
  server.route("/retrying", Route{.reply = Reply::bytes(patternBytes(4000)), .failFirst = 1000});
  Reply failing = Reply::withStatus(404);
  failing.delay = 300ms;
  server.serve("/failing", failing);
  server.serve("/later", Reply::bytes("later"));

  std::vector<DownloadItem> items{item("stalled", "a"), item("retrying", "b"), item("failing", "c"),
                                  item("later", "later")};
  const auto started = std::chrono::steady_clock::now();
  try {
    // Concurrency 4 with ranges from one byte splits each file into parts, 60 s between attempts
    // would make any retry show in the elapsed time, and 3 files may run at once.
    Downloader(HttpSession::shared(), 4, 1, 60s).downloadMany(items, 3);
    ADD_FAILURE() << "no error";
  } catch (const DownloaderError& error) {
    EXPECT_EQ(error.status(), 404);
  }
  // The failure came after about 0.6 s; the part's pause and the stall
  // would have lasted a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(server.rangesRequested("/retrying").size(), 4u) << "one attempt per part, no retry after the stop";
  EXPECT_TRUE(server.requests("/later").empty());
  // No item's destination exists after the failure, including the items that had already received
  // bytes.
  for (const auto& i : items) EXPECT_FALSE(fs::exists(i.destination)) << i.destination;
}

TEST_F(BatchTest, AStopRequestCancelsTheBatch) {
  Reply slow = Reply::bytes("slow");
  slow.delay = 60s;
  server.serve("/slow", slow);
  std::stop_source stop;
  std::jthread canceller([&] {
    // Stops only once the slow request has reached the server, so the cancel hits a download that
    // is under way.
    testkit::waitUntil([&] { return !server.requests("/slow").empty(); });
    stop.request_stop();
  });
  ProgressLog progress;
  try {
    downloader.downloadMany({item("slow", "slow")}, 3, progress.function(), stop.get_token());
    ADD_FAILURE() << "no error";
  } catch (const NetworkError& error) {
    EXPECT_TRUE(error.cancelled());
  }
  // Progress may have been reported, but never as complete.
  for (double value : progress.values()) EXPECT_LT(value, 1.0);
}

}  // namespace
