#include <time.h>

#include "basalt/host/monotonic_clock.h"

namespace basalt::host {

// On macOS CLOCK_MONOTONIC keeps counting while the system sleeps
// (CLOCK_UPTIME_RAW is the one that stops).
AwakeOrAsleepClock::time_point AwakeOrAsleepClock::now() noexcept {
  return time_point(std::chrono::nanoseconds(::clock_gettime_nsec_np(CLOCK_MONOTONIC)));
}

}  // namespace basalt::host
