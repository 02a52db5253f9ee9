#pragma once

#include <chrono>

namespace basalt::host {

// A clock that only moves forward and keeps counting while the machine
// sleeps, so a time limit set before the Mac went to sleep still ends on
// time when it wakes. Usable wherever a std::chrono clock is.
struct AwakeOrAsleepClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<AwakeOrAsleepClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

}  // namespace basalt::host
