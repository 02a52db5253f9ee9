#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

namespace treadbox::cli {

// Turns Ctrl-C (SIGINT) and SIGTERM into a stop request for the running
// operation instead of ending the process: the operation then ends at its
// next safe point, so a wrapper swap is never cut short and a started
// program is left running.
//
// The constructor blocks both signals in the calling thread, which every
// thread started later inherits, and starts one thread that takes them with
// sigwait. It must therefore run before any other thread of the process
// starts. The first signal requests the stop; later ones are taken and
// ignored, so repeated Ctrl-C cannot kill the launcher mid-swap. Child
// processes start with an empty signal mask (the process runner sets it),
// so the blocked mask does not reach them.
class StopSignals {
 public:
  StopSignals();
  // Ends the waiting thread; the signals stay blocked until the process ends.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::atomic<bool> finished_{false};
  std::thread waiter_;
};

}  // namespace treadbox::cli
