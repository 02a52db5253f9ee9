// findExecutable over a generated drive_c of 50,000 files: the publisher's
// launcher at its default place (found without a walk), a walk through the
// whole tree, and `find -iname` over the same tree for comparison
// (bench/find_executable_side_by_side.sh prints the ratio).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "basalt/host/process.h"
#include "basalt/wrapper/publisher_programs.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGameDirectories = 500;
constexpr int kFilesPerDirectory = 100;  // 50,000 files below Games

// A drive_c shaped like a game installation: the launcher at its default
// place, and the game's files spread over nested resource folders. Removed
// when the program ends.
class GeneratedDriveC {
 public:
  GeneratedDriveC() {
    std::string pattern = (fs::temp_directory_path() / "treadbox-find-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::path(pattern) / "drive_c";
    touch(root_ / "Program Files/Lesta/GameCenter/lgc.exe");
    fs::create_directories(root_ / "users/player/AppData/Roaming");
    for (int d = 0; d < kGameDirectories; ++d) {
      fs::path folder =
          root_ / "Games/Tanki/res/packages" / ("group" + std::to_string(d / 25)) / ("pack" + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerDirectory; ++f) touch(folder / ("part_" + std::to_string(f) + ".pkg"));
    }
  }
  ~GeneratedDriveC() {
    std::error_code ignored;
    fs::remove_all(root_.parent_path(), ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('x');
  }
  fs::path root_;
};

const fs::path& driveC() {
  static GeneratedDriveC tree;
  return tree.root();
}

// The launcher where it installs itself: two existence checks, no walk.
void BM_FindExecutableAtDefaultPlace(benchmark::State& state) {
  const fs::path& root = driveC();
  for (auto _ : state) {
    auto found = basalt::findExecutable("lgc.exe", root);
    if (!found) state.SkipWithError("the launcher was not found");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindExecutableAtDefaultPlace)->Unit(benchmark::kMicrosecond);

// A name that is nowhere: the whole tree is walked, as `find` does.
void BM_FindExecutableWalk(benchmark::State& state) {
  const fs::path& root = driveC();
  for (auto _ : state) {
    auto found = basalt::findExecutable("Tanki.Most.exe", root);
    if (found) state.SkipWithError("an absent name was found");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindExecutableWalk)->Unit(benchmark::kMillisecond);

void BM_FindIname(benchmark::State& state) {
  basalt::ProcessSpec spec{.executable = "/usr/bin/find",
                           .arguments = {driveC().string(), "-iname", "Tanki.Most.exe"},
                           .standardOutput = basalt::OutputMode::discard,
                           .standardError = basalt::OutputMode::discard};
  for (auto _ : state) {
    if (!basalt::runToCompletion(spec).succeeded()) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindIname)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
