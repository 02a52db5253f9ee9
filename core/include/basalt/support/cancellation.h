#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>

#include "basalt/support/error.h"

namespace basalt {

// An operation that stopped early because its caller asked it to (the
// launcher is quitting). Its message is only seen if a caller shows it.
class OperationCancelled : public Error {
 public:
  // The words a front end shows for a stopped action.
  static constexpr const char* message = "Действие отменено.";
  OperationCancelled() : Error(message) {}

 protected:
  // For a cancellation that also says what it stopped.
  explicit OperationCancelled(const std::string& text) : Error(text) {}
};

// The point where a long operation may stop: throws OperationCancelled once
// a stop has been requested.
inline void throwIfStopRequested(const std::stop_token& stop) {
  if (stop.stop_requested()) throw OperationCancelled();
}

// Sleeps for `duration` unless a stop is requested first; false when it was.
inline bool sleepUnlessStopped(std::chrono::nanoseconds duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wakeUp;
  std::unique_lock lock(mutex);
  wakeUp.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace basalt
