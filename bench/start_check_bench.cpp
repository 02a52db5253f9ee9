// What waiting for a started program costs: one start check (the process
// monitor's listing of the wrapper's processes plus the reads of their
// first arguments) with 0 and with 20 wrapper processes, and the launcher's
// CPU over a whole wait at the product's pace (45 s in 650 ms steps) for a
// program that never shows.
//
//   build/bench/start_check_bench                       # both
//   build/bench/start_check_bench --benchmark_filter=Check

#include <benchmark/benchmark.h>

#include <vector>

#include "basalt/wrapper/wrapper_plist.h"
#include "cpu_share.h"
#include "installed_wrapper.h"
#include "testkit/macho_images.h"

namespace {

void BM_StartCheck(benchmark::State& state) {
  bench::InstalledWrapper wrapper;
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
  bench::InstalledWrapper wrapper;
  testkit::writeFile(wrapper.environment.paths().driveCDir() / "Program Files/Lesta/GameCenter/lgc.exe", "client");
  wrapper.fixture.setProgramBehaviour("lgc.exe", {.startDelaySeconds = 120});
  for (auto _ : state) {
    auto manager = wrapper.environment.wrapperManager(wrapper.environment.paths(), testkit::hostResolverLibrary(),
                                                      std::nullopt, wrapper.tools.tools());
    basalt::configureWrapperPlist(wrapper.environment.paths(), "/Program Files/Lesta/GameCenter/lgc.exe", "");
    const bench::CpuShare cpu;
    benchmark::DoNotOptimize(manager.programs().startWrapper("lgc.exe", std::nullopt));
    state.counters["wait_seconds"] = cpu.report(state);
    testkit::WrapperFixture::killWrapperProcesses(wrapper.environment.paths());
  }
}
BENCHMARK(BM_FullWaitCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
