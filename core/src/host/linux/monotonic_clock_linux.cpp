#include <time.h>

#include "basalt/host/monotonic_clock.h"

namespace basalt::host {

// CLOCK_BOOTTIME is CLOCK_MONOTONIC plus the time spent suspended.
AwakeOrAsleepClock::time_point AwakeOrAsleepClock::now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace basalt::host
