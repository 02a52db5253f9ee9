/*
 * Tests LogStore, a bounded list of stamped text lines that can also follow a file on a background
 * thread. append splits text at line breaks and stamps each non-empty piece as "[HH:MM:SS]
 * [source]", using an injectable clock. startTailing polls a file at a given interval and adds
 * each complete line as "[Wine] text", without a time. An observer set with setObserver receives
 * the whole line list after each change. The fixture forces TZ=UTC, so the fixed clock always
 * renders as 09:05:01.
 */
#include "basalt/foundation/log_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// 09:05:01 UTC on the first day of the epoch.
std::chrono::system_clock::time_point nineOhFiveOhOne() {
  // 9*3600 + 5*60 + 1 = 32701 seconds after the epoch.
  return std::chrono::system_clock::time_point(std::chrono::seconds(9 * 3600 + 5 * 60 + 1));
}

class LogStoreTest : public ::testing::Test {
 protected:
  // utc_ is constructed before the body runs, so tzset already sees TZ=UTC when the time
  // conversions reread the zone.
  LogStoreTest() : utc_("TZ", "UTC") { ::tzset(); }
  ~LogStoreTest() override { ::tzset(); }

  // Appends in binary mode without truncating, the way a running writer grows the file while it is
  // being tailed.
  static void appendBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static bool hasLines(const LogStore& store, const Lines& expected) { return store.lines() == expected; }

  testkit::ScopedEnv utc_;
  testkit::TempDir dir_;
};

TEST_F(LogStoreTest, CapacityIsNeverBelowOneHundred) {
  struct Case {
    int requested;
    int kept;
  } cases[] = {{10, 100}, {-5, 100}, {100, 100}, {500, 500}};
  for (const auto& c : cases) {
    LogStore store(c.requested);
    EXPECT_EQ(store.maxLines(), c.kept);
    for (int i = 0; i < c.kept + 7; ++i) store.append("line " + std::to_string(i), "T");
    auto lines = store.lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.kept));
    // find is used rather than equality because every line carries the stamp prefix.
    EXPECT_NE(lines.front().find("line 7"), std::string::npos) << "the oldest lines go first";
    EXPECT_NE(lines.back().find("line " + std::to_string(c.kept + 6)), std::string::npos);
  }
}

TEST_F(LogStoreTest, AppendStampsEachNonEmptyPiece) {
  LogStore store(100, nineOhFiveOhOne);
  // The empty piece between the two line feeds is dropped, so the result is two lines, not three.
  store.append("a\n\nb", "X");
  EXPECT_EQ(store.lines(), (Lines{"[09:05:01] [X] a", "[09:05:01] [X] b"}));
}

// Each separator, including the multi-byte ones and the two-byte CR LF, must yield exactly the two
// pieces around it.
TEST_F(LogStoreTest, AppendSplitsAtEveryUnicodeLineBreak) {
  struct Case {
    const char* name;
    std::string separator;
  } cases[] = {{"line feed", "\n"},
               {"vertical tab", "\v"},
               {"form feed", "\f"},
               {"carriage return", "\r"},
               {"CR LF", "\r\n"},
               {"next line", "\xC2\x85"},
               {"line separator", "\xE2\x80\xA8"},
               {"paragraph separator", "\xE2\x80\xA9"}};
  for (const auto& c : cases) {
    LogStore store(100, nineOhFiveOhOne);
    store.append("один" + c.separator + "два", "S");
    EXPECT_EQ(store.lines(), (Lines{"[09:05:01] [S] один", "[09:05:01] [S] два"})) << c.name;
  }
}

TEST_F(LogStoreTest, ExportJoinsWithLineFeedsAndClearEmpties) {
  LogStore store(100, nineOhFiveOhOne);
  // An empty store exports an empty string, and no line feed follows the last line.
  EXPECT_EQ(store.exportText(), "");
  store.append("a\nb", "S");
  EXPECT_EQ(store.exportText(), "[09:05:01] [S] a\n[09:05:01] [S] b");
  store.clear();
  EXPECT_TRUE(store.lines().empty());
}

TEST_F(LogStoreTest, DiagnosticArchiveCreatesFoldersAndReplacesTheFile) {
  LogStore store(100, nineOhFiveOhOne);
  store.append("a\nb", "S");
  auto target = dir_ / "deep/er/support.log";
  // Missing parent folders are created before the file is written.
  store.writeDiagnosticArchive(target);
  EXPECT_EQ(testkit::readFile(target), "[09:05:01] [S] a\n[09:05:01] [S] b");
  store.clear();
  // After clear, the archive is rewritten as empty instead of keeping its earlier content.
  store.writeDiagnosticArchive(target);
  EXPECT_EQ(testkit::readFile(target), "");

  testkit::writeFile(dir_ / "blocker", "a file where a folder must go");
  // A regular file standing where a folder is needed makes the write throw filesystem_error.
  EXPECT_THROW(store.writeDiagnosticArchive(dir_ / "blocker/x.log"), fs::filesystem_error);
}

TEST_F(LogStoreTest, ObserverSeesEveryChangeInOrder) {
  LogStore store(100, nineOhFiveOhOne);
  std::vector<size_t> sizes;
  store.setObserver([&](const Lines& lines) { sizes.push_back(lines.size()); });
  store.append("a\nb", "S");
  store.append("c", "S");
  store.clear();
  // One notification per call, not per line: 2 after the split append, 3 after the next append and
  // 0 after clear.
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 3, 0}));
}

// An observer may react to a change by changing the store again, from the
// caller's thread or from the tail thread: the change it makes reaches it
// right after its call, on the same thread, with nothing skipped.
TEST_F(LogStoreTest, AnObserverMayAppendToAndClearTheStore) {
  struct Case {
    const char* name;
    std::function<void(LogStore&, const Lines&)> react;
    std::function<void(LogStore&)> change;
    Lines finalLines;
    std::vector<size_t> seenSizes;
  } cases[] = {
      {"appends a line when it sees the first",
       [](LogStore& store, const Lines& lines) {
         if (lines.size() == 1) store.append("noted", "Observer");
       },
       [](LogStore& store) { store.append("first", "App"); },
       {"[09:05:01] [App] first", "[09:05:01] [Observer] noted"},
       {1, 2}},
      {"clears a log that grew past two lines",
       [](LogStore& store, const Lines& lines) {
         if (lines.size() > 2) store.clear();
       },
       [](LogStore& store) { store.append("a\nb\nc", "App"); },
       {},
       {3, 0}},
      {"answers a line read from the followed file",
       [](LogStore& store, const Lines& lines) {
         if (lines.size() == 1) store.append("seen " + lines[0], "Observer");
       },
       [this](LogStore& store) {
         testkit::writeFile(dir_ / "wine.log", "started\n");
         // Lines read from the file carry "[Wine]" with no time, while the observer's reply is
         // stamped, as finalLines shows.
         store.startTailing(dir_ / "wine.log", 5ms);
       },
       {"[Wine] started", "[09:05:01] [Observer] seen [Wine] started"},
       {1, 2}},
  };
  for (const auto& c : cases) {
    LogStore store(100, nineOhFiveOhOne);
    // In the tail case the observer runs on the tail thread while this thread reads seen, so both
    // sides lock seenMutex.
    std::mutex seenMutex;
    std::vector<size_t> seen;
    std::set<std::thread::id> threads;
    store.setObserver([&](const Lines& lines) {
      {
        std::lock_guard lock(seenMutex);
        seen.push_back(lines.size());
        threads.insert(std::this_thread::get_id());
      }
      // react runs outside the lock, so a nested change that calls the observer again does not
      // deadlock on seenMutex.
      c.react(store, lines);
    });
    c.change(store);
    // Waiting for the expected number of notifications is needed because the tail case delivers
    // them asynchronously.
    ASSERT_TRUE(testkit::waitUntil([&] {
      std::lock_guard lock(seenMutex);
      return seen.size() == c.seenSizes.size();
    })) << c.name;
    // Stops the tail thread before reading the lines; in the cases that never started tailing,
    // this does nothing.
    store.stopTailing();
    EXPECT_EQ(store.lines(), c.finalLines) << c.name;
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(seen, c.seenSizes) << c.name;
    // A single thread id shows that the notification for the observer's own change arrives on the
    // thread that made it.
    EXPECT_EQ(threads.size(), 1u) << c.name << ": the observer's own change reaches it on its thread";
  }
}

TEST_F(LogStoreTest, TailingKeepsPartialLinesUntilTheirBreakArrives) {
  auto file = dir_ / "LastRunWine.log";
  LogStore store(100);
  store.append("before", "App");
  auto before = store.lines();
  store.startTailing(file, 5ms);  // the file does not exist yet: passes do nothing

  appendBytes(file, "one\ntw");
  // "one" is complete, but "tw" has no break yet, so only two lines are present: "before" and
  // "one".
  ASSERT_TRUE(testkit::waitUntil([&] { return store.lines().size() == 2; }));
  EXPECT_EQ(store.lines()[1], "[Wine] one");
  // Gives the poller several 5 ms passes to show that the partial line is held back rather than
  // added late.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(store.lines().size(), 2u) << "an unfinished line stays buffered";

  // "o\n" completes "two", and the whitespace-only line is dropped; "  padded \r\n" keeps its
  // leading spaces and its CR, because tailing breaks only at the line feed.
  appendBytes(file, "o\n   \n  padded \r\n");
  ASSERT_TRUE(testkit::waitUntil([&] { return store.lines().size() == 4; }));
  EXPECT_EQ(store.lines(), (Lines{before[0], "[Wine] one", "[Wine] two", "[Wine]   padded \r"}));
}

TEST_F(LogStoreTest, TailingRereadsATruncatedFileFromItsStart) {
  auto file = dir_ / "wine.log";
  testkit::writeFile(file, "first run line one\nfirst run line two\n");
  LogStore store(100);
  store.startTailing(file, 5ms);
  ASSERT_TRUE(testkit::waitUntil([&] { return store.lines().size() == 2; }));
  // The new content is shorter than the offset already read, so the store rereads from the start;
  // "new" becomes the third line and the earlier lines stay.
  testkit::writeFile(file, "new\n");
  ASSERT_TRUE(testkit::waitUntil([&] { return store.lines().size() == 3; }));
  EXPECT_EQ(store.lines().back(), "[Wine] new");
}

TEST_F(LogStoreTest, TailingDecodesLatin1WhenTheBytesAreNotUtf8) {
  auto file = dir_ / "wine.log";
  // A lone E9 byte is not valid UTF-8, so the line is read as Latin-1 and stored as UTF-8.
  testkit::writeFile(file, "caf\xE9\n");
  LogStore store(100);
  store.startTailing(file, 5ms);
  ASSERT_TRUE(testkit::waitUntil([&] { return store.lines().size() == 1; }));
  EXPECT_EQ(store.lines()[0], "[Wine] caf\xC3\xA9");
}

TEST_F(LogStoreTest, TailingWaitsForTheRestOfACharacterSplitAcrossReads) {
  auto file = dir_ / "wine.log";
  testkit::writeFile(file, "\xD0\x9C\xD0");  // "М" and the first byte of "и"
  LogStore store(100);
  store.startTailing(file, 5ms);
  // Lets at least one pass read the incomplete character before the rest of its bytes are
  // appended.
  std::this_thread::sleep_for(30ms);
  appendBytes(file, "\xB8\xD1\x80\n");  // the rest of "и", then "р"
  ASSERT_TRUE(testkit::waitUntil([&] { return store.lines().size() == 1; }));
  EXPECT_EQ(store.lines()[0], "[Wine] Мир");
}

TEST_F(LogStoreTest, StoppingAndDestroyingEndTheLoop) {
  auto file = dir_ / "wine.log";
  testkit::writeFile(file, "a\n");
  // The count is atomic because the observer runs on the tail thread.
  std::atomic<int> notifications = 0;
  {
    LogStore store(100);
    store.setObserver([&](const Lines&) { ++notifications; });
    store.startTailing(file, 1ms);
    ASSERT_TRUE(testkit::waitUntil([&] { return notifications == 1; }));
    store.stopTailing();
    appendBytes(file, "b\n");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(notifications, 1) << "no reads after stopTailing";
    // Restarting reads "a\nb\n" from the start in one pass, adding two lines to the one kept, for
    // three in total.
    store.startTailing(file, 1ms);  // restarts from offset 0; lines stay
    ASSERT_TRUE(testkit::waitUntil([&] { return store.lines().size() == 3; }));
  }  // destroyed while following: must join cleanly
  // By now the destroyed store's thread has been joined, so the appended "c" must add nothing.
  appendBytes(file, "c\n");
  std::this_thread::sleep_for(20ms);
  // Two notifications: one for the first pass and one for the restarted pass that read both lines
  // at once.
  EXPECT_EQ(notifications, 2);
}

}  // namespace
}  // namespace basalt
