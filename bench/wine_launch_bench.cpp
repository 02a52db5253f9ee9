// The launcher's install from nothing and its Play on this machine's own
// Wine (the Linux profile), beside Wine doing the same alone: the install
// against the product's own `wine wineboot -i` run by hand, Play against a
// bare `wine <the launcher>` watched until its process runs the program.
// bench/wine_launch_side_by_side.sh runs the rounds interleaved and prints
// the medians and the launcher's cost on top of Wine's.
//
// The install runs a Launcher built as the product builds it, on the host's
// own machine facts, against the publisher's stand-ins on a loopback server
// (tests/real_wine/programs): each round from an empty support root. Play
// and the bare start share one installed support root, and every round
// starts with nothing of its prefix running, so that each boots a session.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "basalt/host/process.h"
#include "basalt/host/process_info.h"
#include "real_wine/machine_launcher.h"
#include "real_wine/publisher_site.h"
#include "real_wine/stand_in_record.h"
#include "real_wine/wine_commands.h"
#include "real_wine/wine_processes.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using basalt::WrapperLaunchResult;
using StepKind = basalt::WrapperStep::Kind;

constexpr const char* kLauncherPath = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";
constexpr auto kPatience = std::chrono::seconds(60);

double secondsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

real_wine::StandInRecord launcherRecord(const real_wine::MachineLauncher& machine) {
  return real_wine::StandInRecord(machine.onDriveC(kLauncherPath));
}

// Once the publisher's launcher of `machine` has started (its record since
// the round's start shows it), ends it and waits until nothing of its
// prefix runs, for the next round to start from there.
bool closeLauncher(const real_wine::MachineLauncher& machine) {
  const real_wine::StandInRecord launcher = launcherRecord(machine);
  return launcher.waitFor("windows_version") && launcher.close(machine.prefix(), kLauncherPath) &&
         real_wine::waitUntilIdle(machine.prefix());
}

// The install from nothing, from the press to `requested`, and where its
// time goes: up to the prefix's creation (the system check and the
// installer's download), `wine wineboot -i` itself, the wait for the
// session it leaves, and the installer's start up to the launcher it hands
// over to.
void BM_LauncherInstall(benchmark::State& state) {
  for (auto _ : state) {
    real_wine::PublisherSite site(real_wine::standIn("LGC_Install.exe"));
    real_wine::MachineLauncher machine(site);
    std::map<StepKind, Clock::time_point> steps;
    const auto onStep = [&](const basalt::WrapperStep& step) { steps.try_emplace(step.kind, Clock::now()); };
    std::optional<real_wine::PrefixWatch> watch(machine.prefix());
    const Clock::time_point start = Clock::now();
    const WrapperLaunchResult result = machine.manager().installation().install(machine.manifest(), onStep, {});
    const Clock::time_point end = Clock::now();
    // `wine wineboot -i` keeps its process id while the loader boots the
    // prefix with "wineboot" as the program: that process ends as it returns.
    const auto boot = watch->first("wineboot");
    watch.reset();
    if (result != WrapperLaunchResult::requested || !boot || !steps.contains(StepKind::creatingPrefix) ||
        !steps.contains(StepKind::launchingInstaller)) {
      state.SkipWithError("the install did not reach the launcher");
      return;
    }
    state.SetIterationTime(secondsBetween(start, end));
    state.counters["to_prefix_creation"] = secondsBetween(start, steps[StepKind::creatingPrefix]);
    state.counters["wineboot"] = secondsBetween(steps[StepKind::creatingPrefix], boot->last);
    state.counters["session_wait"] = secondsBetween(boot->last, steps[StepKind::launchingInstaller]);
    state.counters["installer_to_launcher"] = secondsBetween(steps[StepKind::launchingInstaller], end);
  }
}
BENCHMARK(BM_LauncherInstall)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same `wine wineboot -i` as the launcher runs it (its command and
// environment), alone in an empty folder, to its return; and when the
// session it leaves has ended.
void BM_WinebootAlone(benchmark::State& state) {
  for (auto _ : state) {
    const testkit::TempDir root("treadbox-wineboot-bench");
    const basalt::AppPaths paths(root.path());
    fs::create_directories(paths.sharedSupportDir());
    const basalt::ProcessSpec boot = basalt::WineRuntime::machineWine(REAL_WINE).prefixCreation(paths);
    const Clock::time_point start = Clock::now();
    const basalt::ProcessResult ended = basalt::runToCompletion(boot);
    const Clock::time_point returned = Clock::now();
    const bool idle = real_wine::waitUntilIdle(paths.winePrefixDir(), kPatience);
    const Clock::time_point sessionEnded = Clock::now();
    if (!ended.succeeded() || !idle) {
      state.SkipWithError("wineboot failed");
      return;
    }
    state.SetIterationTime(secondsBetween(start, returned));
    state.counters["session_end"] = secondsBetween(start, sessionEnded);
  }
}
BENCHMARK(BM_WinebootAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One support root installed once, with nothing of it running between
// rounds.
real_wine::MachineLauncher& installedRoot() {
  static const real_wine::PublisherSite site(real_wine::standIn("LGC_Install.exe"));
  static const std::unique_ptr<real_wine::MachineLauncher> machine = [] {
    auto installed = std::make_unique<real_wine::MachineLauncher>(site);
    installed->manager().installation().install(installed->manifest(), {}, {});
    if (!closeLauncher(*installed)) throw std::runtime_error("the installation did not reach the launcher");
    return installed;
  }();
  return *machine;
}

// Play from the press to `requested`, with nothing of the prefix running:
// the launcher's look at what runs, its start of the launcher, and the
// wait until it runs past Wine's loading.
void BM_LauncherPlay(benchmark::State& state) {
  real_wine::MachineLauncher& machine = installedRoot();
  for (auto _ : state) {
    launcherRecord(machine).discard();
    const Clock::time_point start = Clock::now();
    const WrapperLaunchResult result = machine.manager().programs().launchClient(machine.manifest(), {}, {});
    const Clock::time_point end = Clock::now();
    if (result != WrapperLaunchResult::requested || !closeLauncher(machine)) {
      state.SkipWithError("Play did not open the launcher");
      return;
    }
    state.SetIterationTime(secondsBetween(start, end));
  }
}
BENCHMARK(BM_LauncherPlay)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A bare `wine <the launcher>` in the same prefix, as the launcher starts it
// (its command and environment), watched at a 5 ms pace: until its process
// shows the program while Wine loads it ("loading"), and until the program
// runs (the time given, what Play's `requested` stands for).
void BM_BareWineStart(benchmark::State& state) {
  real_wine::MachineLauncher& machine = installedRoot();
  const basalt::ProcessSpec spec = basalt::WineRuntime::machineWine(REAL_WINE).programStart(
      machine.paths(), {.pathBelowDriveC = "/Program Files/Lesta/GameCenter/lgc.exe", .arguments = {}});
  for (auto _ : state) {
    launcherRecord(machine).discard();
    std::optional<Clock::time_point> loading;
    const Clock::time_point start = Clock::now();
    basalt::ProcessSpec started = spec;
    started.standardOutput = basalt::OutputMode::discard;
    started.standardError = basalt::OutputMode::discard;
    const basalt::UserProgram program = basalt::UserProgram::start(started);
    std::optional<Clock::time_point> running;
    while (!running && program.isRunning() && Clock::now() - start < kPatience) {
      const auto arguments = basalt::host::processArguments(program.pid());
      if (arguments && arguments->size() > 1 && arguments->at(1) == kLauncherPath && !loading) loading = Clock::now();
      if (arguments && !arguments->empty() && arguments->front() == kLauncherPath) running = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!running || !closeLauncher(machine)) {
      state.SkipWithError("wine did not run the launcher");
      return;
    }
    state.SetIterationTime(secondsBetween(start, *running));
    state.counters["loading"] = loading ? secondsBetween(start, *loading) : 0;
  }
}
BENCHMARK(BM_BareWineStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
