// What waiting for a started program costs: one start check (the process
// monitor's listing of the wrapper's processes plus the reads of their
// first arguments) with 0 and with 20 wrapper processes, and the launcher's
// CPU over a whole wait at the product's pace (45 s in 650 ms steps) for a
// program that never shows.
//
//   build/bench/start_check_bench                       # both
//   build/bench/start_check_bench --benchmark_filter=Check

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <vector>

#include "testkit/macho_images.h"
#include "testkit/recording_tools.h"
#include "testkit/test_environment.h"
#include "testkit/wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;

// CPU seconds of this process, or of its finished children (the `lsof` runs).
double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Wrapper {
  testkit::TestEnvironment environment;
  testkit::WrapperFixture fixture{environment.root() / "fixture"};
  testkit::RecordingTools tools{environment.root() / "tools"};
  Wrapper() { fixture.installWrapper(environment.paths()); }
  ~Wrapper() { testkit::WrapperFixture::killWrapperProcesses(environment.paths()); }
};

void BM_StartCheck(benchmark::State& state) {
  Wrapper wrapper;
  const basalt::AppPaths& paths = wrapper.environment.paths();
  std::vector<basalt::ChildProcess> programs;
  for (int64_t i = 0; i < state.range(0); ++i) {
    programs.push_back(testkit::WrapperFixture::startStandIn(paths, "C:\\Games\\Tanki\\mod-helper.exe", 600));
  }
  const basalt::ProcessMonitor monitor(wrapper.environment.environment().tools);
  for (auto _ : state) {
    const auto pids = monitor.wrapperPIDs(paths);
    benchmark::DoNotOptimize(monitor.isRunning("lgc.exe", pids));
  }
  state.counters["processes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_StartCheck)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

// The whole 45 s wait for a launcher that never shows while the wrapper
// keeps running: the CPU the launcher spends meanwhile, and its `lsof` runs,
// each in percent of one core.
void BM_FullWaitCpu(benchmark::State& state) {
  Wrapper wrapper;
  testkit::writeFile(wrapper.environment.paths().driveCDir() / "Program Files/Lesta/GameCenter/lgc.exe", "client");
  wrapper.fixture.setProgramBehaviour("lgc.exe", {.startDelaySeconds = 120});
  for (auto _ : state) {
    auto manager = wrapper.environment.wrapperManager(wrapper.environment.paths(), testkit::hostResolverLibrary(),
                                                      std::nullopt, wrapper.tools.tools());
    basalt::WrapperManager::configureWrapperPlist(wrapper.environment.paths(),
                                                  "/Program Files/Lesta/GameCenter/lgc.exe", "");
    const double ownBefore = cpuSeconds(RUSAGE_SELF);
    const double toolsBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto wallBefore = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(manager.startWrapper("lgc.exe", std::nullopt));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["launcher_cpu_percent"] = 100.0 * (cpuSeconds(RUSAGE_SELF) - ownBefore) / wall;
    state.counters["lsof_cpu_percent"] = 100.0 * (cpuSeconds(RUSAGE_CHILDREN) - toolsBefore) / wall;
    state.counters["wait_seconds"] = wall;
    testkit::WrapperFixture::killWrapperProcesses(wrapper.environment.paths());
  }
}
BENCHMARK(BM_FullWaitCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
