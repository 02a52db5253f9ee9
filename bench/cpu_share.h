#pragma once

// CPU time as the benchmarks count it: the launcher's own, and that of the
// tools it ran and waited for (`lsof`, tar, shells).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

namespace bench {

// User and system CPU seconds of this process (RUSAGE_SELF) or of the
// children it has waited for (RUSAGE_CHILDREN).
inline double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU spent from its construction on, in percent of one core.
class CpuShare {
 public:
  CpuShare()
      : ownBefore_(cpuSeconds(RUSAGE_SELF)),
        toolsBefore_(cpuSeconds(RUSAGE_CHILDREN)),
        wallBefore_(std::chrono::steady_clock::now()) {}

  // Sets the counters "launcher_cpu_percent" and "lsof_cpu_percent" (the
  // tools the launcher ran); returns the wall seconds measured.
  double report(benchmark::State& state) const {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore_).count();
    state.counters["launcher_cpu_percent"] = 100.0 * (cpuSeconds(RUSAGE_SELF) - ownBefore_) / wall;
    state.counters["lsof_cpu_percent"] = 100.0 * (cpuSeconds(RUSAGE_CHILDREN) - toolsBefore_) / wall;
    return wall;
  }

 private:
  double ownBefore_;
  double toolsBefore_;
  std::chrono::steady_clock::time_point wallBefore_;
};

}  // namespace bench
