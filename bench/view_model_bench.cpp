// What the window's view model costs: its start-up (services built, the
// interrupted builds looked for, the Mac evaluated, the installation read)
// on a prefix of 50,000 files (half of them the game's loose mod files),
// with the publisher's launcher in its place and without it (then the whole
// drive_c is searched for it); and the CPU of the mods tab's polling over
// 60 s while 20 programs of the wrapper run, in percent of one core, for the
// launcher and for the `lsof` runs, on a small prefix and on that one.
//
//   build/bench/view_model_bench                           # both
//   build/bench/view_model_bench --benchmark_filter=StartUp

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app_view_model.h"
#include "testkit/macho_images.h"
#include "testkit/recording_tools.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;
using treadbox::app::AppViewModel;

constexpr int kPrefixFiles = 50'000;
constexpr const char* kVersion = "1.36.0.123";

double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A launcher environment with the fixture's wrapper and a game, its
// components.json in the bundle and the host-fix library beside it.
struct Installation {
  testkit::TestEnvironment environment;
  testkit::WrapperFixture fixture{environment.root() / "fixture"};
  testkit::RecordingTools tools{environment.root() / "tools"};

  Installation(bool launcherInstalled, int prefixFiles) {
    const basalt::AppPaths& paths = environment.paths();
    fixture.installWrapper(paths);
    const fs::path driveC = paths.driveCDir();
    if (launcherInstalled) testkit::writeFile(driveC / "Program Files/Lesta/GameCenter/lgc.exe", "MZ");
    const fs::path game = driveC / "Games/Tanki";
    testkit::writeFile(game / "win64/Tanki.exe", "MZ");
    testkit::writeFile(game / "version.xml",
                       std::string("<version.xml><version> v.") + kVersion + " #1</version></version.xml>");
    testkit::writeFile(game / "paths.xml", std::string("<root><Paths><Path mask=\"*.mtmod\">./mods/") + kVersion +
                                               "</Path><Path>./res_mods/" + kVersion + "</Path></Paths></root>");
    // Half the files as the game's loose mod files, which the game's
    // inspection counts, half as Windows' own, which a search walks.
    for (int i = 0; i < prefixFiles; ++i) {
      const fs::path folder = i % 2 == 0 ? game / "res_mods" / kVersion / ("pack" + std::to_string(i / 1000))
                                         : driveC / "windows/system32" / ("dir" + std::to_string(i / 1000));
      if (i % 1000 < 2) fs::create_directories(folder);
      std::ofstream(folder / ("file" + std::to_string(i) + ".dat"));
    }
    testkit::writeFile(environment.bundle().resources / "components.json", manifest());
    fs::copy_file(testkit::hostResolverLibrary(), environment.bundle().frameworks / "libpalisade.dylib");
    environment.environment().tools = tools.tools();
  }
  ~Installation() { testkit::WrapperFixture::killWrapperProcesses(environment.paths()); }

  static std::string manifest() {
    auto descriptor = [](const std::string& file) {
      return "{\"name\": \"" + file + "\", \"file\": \"" + file + "\", \"url\": \"https://example.invalid/" + file +
             "\", \"sha256\": \"\"}";
    };
    return "{\"schemaVersion\": 1, \"template\": " + descriptor("template.tar.gz") +
           ", \"engine\": " + descriptor("engine.tar.gz") + ", \"dxmt\": " + descriptor("dxmt.tar.gz") +
           ", \"most\": " + descriptor("MOST_Setup.exe") +
           ", \"game\": {\"title\": \"Мир танков\", \"installerURL\": \"https://example.invalid/LGC_Install.exe\", "
           "\"installerFileName\": \"LGC_Install.exe\", \"executableSearchName\": \"lgc.exe\", "
           "\"gameProcessPattern\": \"Tanki.exe\", \"gameLogRelativePath\": \"Games/Tanki/python.log\", "
           "\"requiredDiskSpaceGB\": 80}}";
  }
};

void BM_StartUp(benchmark::State& state) {
  Installation installation(state.range(0) == 1, kPrefixFiles);
  for (auto _ : state) {
    std::optional<AppViewModel> viewModel;
    viewModel.emplace(installation.environment.environment());
    benchmark::DoNotOptimize(viewModel->playTitle());
    state.PauseTiming();
    if (!viewModel->game()) state.SkipWithError("the game was not found");
    viewModel->shutdown(std::chrono::seconds(5));
    viewModel.reset();
    state.ResumeTiming();
  }
  state.counters["prefix_files"] = kPrefixFiles;
}
BENCHMARK(BM_StartUp)->ArgName("launcher_installed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ModsPollingCpu(benchmark::State& state) {
  Installation installation(true, static_cast<int>(state.range(1)));
  const basalt::AppPaths& paths = installation.environment.paths();
  std::vector<basalt::ChildProcess> programs;
  for (int i = 0; i < 20; ++i) {
    programs.push_back(testkit::WrapperFixture::startStandIn(paths, "C:\\Games\\Tanki\\mod-helper.exe", 600));
  }
  const auto period = std::chrono::seconds(state.range(0));
  for (auto _ : state) {
    AppViewModel viewModel(installation.environment.environment());
    int notifications = 0;
    for (auto changed : {&AppViewModel::gameChanged, &AppViewModel::mostChanged,
                         &AppViewModel::expectedMostFolderChanged, &AppViewModel::statusChanged}) {
      QObject::connect(&viewModel, changed, [&notifications] { ++notifications; });
    }
    const double ownBefore = cpuSeconds(RUSAGE_SELF);
    const double toolsBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto wallBefore = std::chrono::steady_clock::now();
    viewModel.watchMods();
    QEventLoop loop;
    QTimer::singleShot(period, &loop, &QEventLoop::quit);
    loop.exec();
    viewModel.stopWatchingMods();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["launcher_cpu_percent"] = 100.0 * (cpuSeconds(RUSAGE_SELF) - ownBefore) / wall;
    state.counters["lsof_cpu_percent"] = 100.0 * (cpuSeconds(RUSAGE_CHILDREN) - toolsBefore) / wall;
    state.counters["change_notifications"] = notifications;
    viewModel.shutdown(std::chrono::seconds(10));
  }
  state.counters["wrapper_processes"] = static_cast<double>(programs.size());
  state.counters["prefix_files"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_ModsPollingCpu)
    ->ArgNames({"seconds", "prefix_files"})
    ->Args({60, 0})
    ->Args({60, kPrefixFiles})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

// The view model posts its workers' answers to the application's event loop.
int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
