#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace basalt {

// A progress function receives a fraction from 0 to 1. It may be called from
// any thread and must not block.
using ProgressFunction = std::function<void(double fraction)>;

// What a caller sees of one download or one batch: fractions that never go
// down and stay below 1 until `finish`, which delivers 1.0 exactly once.
// Calls arrive in increasing order even when reports come from several
// threads.
class ProgressReporter {
 public:
  explicit ProgressReporter(ProgressFunction callback) : callback_(std::move(callback)) {}

  void report(double fraction);
  void finish();

 private:
  std::mutex mutex_;
  ProgressFunction callback_;
  double last_ = 0.0;
  bool finished_ = false;
};

// Counts the bytes of one ranged download: reports completed / total.
class ProgressTracker {
 public:
  ProgressTracker(int64_t total, ProgressFunction callback);

  void add(int64_t bytes);

 private:
  std::mutex mutex_;
  int64_t total_;
  int64_t completed_ = 0;
  ProgressFunction callback_;
};

// Combines the fractions of a batch's items, weighted by their estimated
// sizes (each at least 1). An item's fraction never goes down, so a late or
// out-of-order update cannot move the combined value back.
class AggregateProgressTracker {
 public:
  AggregateProgressTracker(const std::vector<int64_t>& weights, ProgressFunction callback);

  // An index outside the list is ignored.
  void update(size_t index, double fraction);

 private:
  std::mutex mutex_;
  std::vector<int64_t> weights_;
  double totalWeight_ = 1.0;
  std::vector<double> fractions_;
  ProgressFunction callback_;
};

}  // namespace basalt
