/*
 * Provides three progress reporters, each calling its callback while holding its own mutex.
 * ProgressReporter passes on only rising fractions below 1.0 and sends 1.0 once. ProgressTracker
 * turns a byte count into a fraction. AggregateProgressTracker combines per-item fractions
 * weighted by size.
 */
#include "basalt/download/progress_tracker.h"

#include <algorithm>

namespace basalt {

void ProgressReporter::report(double fraction) {
  std::lock_guard lock(mutex_);
  // 1.0 belongs to finish(): a download whose bytes are all in may still fail
  // its checks.
  if (finished_ || !(fraction > last_) || fraction >= 1.0) return;
  last_ = fraction;
  if (callback_) callback_(fraction);
}

void ProgressReporter::finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  last_ = 1.0;
  if (callback_) callback_(1.0);
}

// Total is clamped to at least 1: a total of 0 becomes 1, so adding 500 bytes reports min(500,
// 1.0) = 1.0.
ProgressTracker::ProgressTracker(int64_t total, ProgressFunction callback)
    : total_(std::max<int64_t>(1, total)), callback_(std::move(callback)) {}

void ProgressTracker::add(int64_t bytes) {
  std::lock_guard lock(mutex_);
  completed_ += bytes;
  if (callback_) callback_(std::min(static_cast<double>(completed_) / static_cast<double>(total_), 1.0));
}

AggregateProgressTracker::AggregateProgressTracker(const std::vector<int64_t>& weights, ProgressFunction callback)
    : fractions_(weights.size(), 0.0), callback_(std::move(callback)) {
  weights_.reserve(weights.size());
  double sum = 0.0;
  for (int64_t weight : weights) {
    weights_.push_back(std::max<int64_t>(1, weight));
    sum += static_cast<double>(weights_.back());
  }
  // An empty weight list sums to 0; the floor of 1 keeps the division defined.
  totalWeight_ = std::max(1.0, sum);
}

void AggregateProgressTracker::update(size_t index, double fraction) {
  std::lock_guard lock(mutex_);
  if (index >= fractions_.size()) return;
  // A fraction never drops and stops at 1.0.
  fractions_[index] = std::min(std::max(fraction, fractions_[index]), 1.0);
  if (!callback_) return;
  double done = 0.0;
  // Weights {100, 300} with fractions {1.0, 0.5} give (100 + 150) / 400 = 0.625.
  for (size_t i = 0; i < fractions_.size(); ++i) done += fractions_[i] * static_cast<double>(weights_[i]);
  callback_(std::min(done / totalWeight_, 1.0));
}

}  // namespace basalt
