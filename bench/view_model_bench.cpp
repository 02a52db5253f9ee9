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
#include "cpu_share.h"
#include "installed_wrapper.h"
#include "testkit/macho_images.h"
#include "testkit/manifest_text.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using treadbox::app::AppViewModel;

constexpr int kPrefixFiles = 50'000;
constexpr const char* kVersion = "1.36.0.123";

// A launcher environment with the fixture's wrapper and a game, its
// components.json in the bundle and the host-fix library beside it.
struct Installation : bench::InstalledWrapper {
  Installation(bool launcherInstalled, int prefixFiles) {
    const basalt::AppPaths& paths = environment.paths();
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

  static std::string manifest() {
    auto unfetched = [](const std::string& file) {
      return basalt::ComponentDescriptor{.name = file, .file = file, .url = "https://example.invalid/" + file};
    };
    return testkit::manifestText({.schemaVersion = 1,
                                  .templateArchive = unfetched("template.tar.gz"),
                                  .engine = unfetched("engine.tar.gz"),
                                  .dxmt = unfetched("dxmt.tar.gz"),
                                  .most = unfetched("MOST_Setup.exe"),
                                  .game = testkit::publisherGame("https://example.invalid/LGC_Install.exe")});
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
    const bench::CpuShare cpu;
    viewModel.watchMods();
    QEventLoop loop;
    QTimer::singleShot(period, &loop, &QEventLoop::quit);
    loop.exec();
    viewModel.stopWatchingMods();
    cpu.report(state);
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
