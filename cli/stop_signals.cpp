/*
 * Routes SIGINT and SIGTERM to a stop_source through a dedicated sigwait thread; the destructor's
 * own SIGTERM, together with the finished flag, ends that thread.
 */
#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace treadbox::cli {
namespace {

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = stopSignalSet();
  // pthread_sigmask returns its error number instead of setting errno, so that number goes to
  // strerror.
  if (int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::runtime_error(std::string("pthread_sigmask: ") + std::strerror(error));
  }
  waiter_ = std::thread([this, set] {
    for (;;) {
      int signal = 0;
      // A failed sigwait is retried rather than ending the waiter, which would leave signals
      // blocked with no one taking them.
      if (::sigwait(&set, &signal) != 0) continue;
      // Checked before requesting a stop, so the destructor's wake-up signal is not mistaken for
      // Ctrl-C.
      if (finished_.load()) return;
      source_.request_stop();
    }
  });
}

StopSignals::~StopSignals() {
  finished_.store(true);
  // Wakes the waiter through its own sigwait; the flag tells it to leave.
  ::pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

}  // namespace treadbox::cli
