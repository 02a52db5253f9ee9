/*
 * Checks the three progress types by recording every value their callbacks receive through a
 * ProgressLog. AggregateProgressTracker weighs per-item fractions into one combined value,
 * ProgressTracker divides counted bytes by a total, and ProgressReporter passes on only rising
 * fractions plus one closing 1.0.
 */
#include <gtest/gtest.h>

#include "basalt/download/progress_tracker.h"
#include "download_support.h"

namespace {

using basalt::AggregateProgressTracker;
using basalt::ProgressReporter;
using basalt::ProgressTracker;
using download_test::ProgressLog;

TEST(AggregateProgressTracker, WeighsItemsAndNeverMovesBack) {
  struct Update {
    size_t index;
    double fraction;
    double combined;  // what the callback receives
  };
  struct Case {
    std::string name;
    std::vector<int64_t> weights;
    std::vector<Update> updates;
  };
  for (const Case& c : {
           Case{"weights 1, 1, 2",
                {1, 1, 2},
                {{0, 1.0, 0.25}, {2, 0.5, 0.5}, {2, 0.25, 0.5} /* late, lower: ignored */, {1, 1.0, 0.75}}},
           Case{"estimated 0 or less weighs 1", {0, -5}, {{0, 1.0, 0.5}, {1, 0.5, 0.75}}},
           Case{"fractions above 1 count as 1", {3, 1}, {{1, 2.5, 0.25}}},
           Case{"index outside the list", {1, 1}, {{0, 0.5, 0.25}, {2, 1.0, -1}, {1, 0.5, 0.5}}},
       }) {
    SCOPED_TRACE(c.name);
    ProgressLog log;
    AggregateProgressTracker tracker(c.weights, log.function());
    std::vector<double> expected;
    for (const Update& update : c.updates) {
      tracker.update(update.index, update.fraction);
      // A negative combined value marks an update that must produce no callback at all.
      if (update.combined >= 0) expected.push_back(update.combined);
    }
    EXPECT_EQ(log.values(), expected);
  }
}

TEST(ProgressTracker, ReportsCompletedBytesOverTheTotal) {
  ProgressLog log;
  ProgressTracker tracker(10, log.function());
  // With a total of 10 the sums 3, 6, 9 and 10 give 0.3, 0.6, 0.9 and 1.0; the last add reaches 15
  // and is capped at 1.0.
  for (int64_t bytes : {3, 3, 3, 1, 5}) tracker.add(bytes);
  EXPECT_EQ(log.values(), (std::vector<double>{0.3, 0.6, 0.9, 1.0, 1.0}));

  ProgressLog zero;
  ProgressTracker empty(0, zero.function());  // a total below 1 counts as 1
  empty.add(1);
  EXPECT_EQ(zero.values(), std::vector<double>{1.0});
}

TEST(ProgressReporter, DeliversRisingFractionsAndOneFinalOne) {
  ProgressLog log;
  ProgressReporter reporter(log.function());
  for (double fraction : {0.25, 0.1, 0.25, 0.5, 1.0, 0.75}) reporter.report(fraction);
  reporter.finish();
  reporter.report(0.9);
  reporter.finish();
  // 0.1 and the repeated 0.25 are dropped, and report(1.0) is held back, which is why 0.75 still
  // passes. Only the first finish sends 1.0; the later report and finish send nothing.
  EXPECT_EQ(log.values(), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
}

}  // namespace
