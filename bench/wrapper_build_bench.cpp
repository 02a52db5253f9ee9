// A wrapper rebuild from local archives of realistic size, beside a shell
// doing the same unpacking and moves, and the same rebuild around a small and
// a large drive_c. bench/wrapper_build_side_by_side.sh runs the rounds
// interleaved and prints the ratios.
//
// The archives are made once per run: the test kit's fixture template and
// engine (with the real Mach-O images that the runtime patches edit),
// padded with thousands of generated files so that the template packs to
// about 20 MiB and the engine to about 100 MiB from some 350 MiB. The build
// runs the real tar and lsof; codesign and xattr, which this host lacks, are
// the test kit's recording stand-ins.
//
// Every round starts from a live wrapper of full size with the user's
// prefix in it, with the archives in the page cache (both sides run warm)
// and no dirty pages pending, so that neither side pays for the other's
// writes.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "basalt/host/file_identity.h"
#include "basalt/host/process.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "cpu_share.h"
#include "testkit/macho_images.h"
#include "testkit/recording_tools.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = 1 << 20;
constexpr int kSmallDriveC = 1'000;
constexpr int kLargeDriveC = 100'000;

double secondsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}
double secondsSince(Clock::time_point start) { return secondsBetween(start, Clock::now()); }

// User and system CPU seconds of this process and of the children it has
// waited for (the tools, and what a shell waited for in turn).
double cpuSeconds() { return bench::cpuSeconds(RUSAGE_SELF) + bench::cpuSeconds(RUSAGE_CHILDREN); }

const fs::path& systemTar() {
  static const fs::path tar = basalt::HostTools::platformDefaults().tar;
  return tar;
}

// Runs a program to its end and returns its output; throws with its error
// output when it fails.
std::string run(const basalt::ProcessSpec& spec) {
  auto result = basalt::runToCompletion(spec);
  if (!result.succeeded()) {
    throw std::runtime_error(spec.executable.string() + " failed (" + std::to_string(result.status) +
                             "): " + result.standardError);
  }
  return std::move(result.standardOutput);
}

// Generated file contents. Machine code packs about 4.5:1 under gzip; here
// that is a skewed mix of recurring short sequences with runs of zero
// padding between them. Packed resources (cabinets, artwork) do not pack at
// all: random bytes.
class PaddingBytes {
 public:
  explicit PaddingBytes(uint64_t seed) : random_(seed) {
    std::uniform_int_distribution<size_t> tokenLength(4, 24);
    std::vector<double> weights;
    for (int i = 0; i < 2048; ++i) {
      tokens_.push_back(randomBytes(tokenLength(random_)));
      weights.push_back(1.0 / std::pow(i + 1, 1.1));
    }
    tokenChoice_ = std::discrete_distribution<size_t>(weights.begin(), weights.end());
  }

  std::string codeLike(size_t size) {
    std::string bytes;
    bytes.reserve(size + 4096);
    std::bernoulli_distribution paddingFollows(0.3);
    std::uniform_int_distribution<size_t> paddingLength(0, 2048);
    while (bytes.size() < size) {
      for (int i = 0; i < 64; ++i) bytes += tokens_[tokenChoice_(random_)];
      if (paddingFollows(random_)) bytes.append(paddingLength(random_), '\0');
    }
    bytes.resize(size);
    return bytes;
  }

  std::string randomBytes(size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random_());
    return bytes;
  }

  // `count` sizes of a long-tailed spread, as the files of a real engine
  // have, adding up to `total`.
  std::vector<size_t> fileSizes(int count, size_t total) {
    std::lognormal_distribution<double> spread(0, 1.2);
    std::vector<double> weights(static_cast<size_t>(count));
    double sum = 0;
    for (double& weight : weights) sum += weight = spread(random_);
    std::vector<size_t> sizes;
    for (double weight : weights) sizes.push_back(std::max<size_t>(1, static_cast<size_t>(weight / sum * total)));
    return sizes;
  }

 private:
  std::mt19937_64 random_;
  std::vector<std::string> tokens_;
  std::discrete_distribution<size_t> tokenChoice_;
};

// Generated files in one folder: `count` files named <stem><n><extension>
// sharing `mebibytes` in varied sizes.
struct FileGroup {
  const char* folder;
  const char* stem;
  const char* extension;
  int count;
  size_t mebibytes;
  bool packed;  // random bytes, else code-like
};

// About 3,900 files and 350 MiB beside the fixture's engine files.
const std::vector<FileGroup> kEnginePadding{
    {"lib/wine/x86_64-windows", "module", ".dll", 1100, 130, false},
    {"lib/wine/i386-windows", "module", ".dll", 1100, 100, false},
    {"lib/wine/x86_64-unix", "module", ".so", 120, 45, false},
    {"share/wine/nls", "codepage", ".nls", 80, 12, false},
    {"include/wine/windows", "header", ".h", 1500, 34, false},
    {"share/wine/packages", "package", ".cab", 4, 28, true},
};

// About 400 files and 60 MiB in the template bundle's "Contents".
const std::vector<FileGroup> kTemplatePadding{
    {"Frameworks/lib", "library", ".dylib", 120, 40, false},
    {"Frameworks/plugins", "plugin", ".so", 260, 11, false},
    {"Resources", "artwork", ".icns", 30, 9, true},
};

void writeGroups(const fs::path& root, const std::vector<FileGroup>& groups, PaddingBytes& bytes) {
  for (const auto& group : groups) {
    const auto sizes = bytes.fileSizes(group.count, group.mebibytes * kMiB);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const fs::path file = root / group.folder / (group.stem + std::to_string(i) + group.extension);
      testkit::writeFile(file, group.packed ? bytes.randomBytes(sizes[i]) : bytes.codeLike(sizes[i]));
    }
  }
}

// An archive made for the run, with what it unpacks to.
struct MadeArchive {
  fs::path path;
  size_t files = 0;
  size_t unpackedBytes = 0;
};

// The archives that both sides unpack, made once per run in a temporary
// folder: the fixture's archives unpacked, padded and packed again with
// gzip as the fixture packs them.
class Archives {
 public:
  Archives() : fixture(work / "fixture") {
    PaddingBytes bytes(20240611);
    const testkit::TemplateSpec templateSpec;
    templateArchive = padded(fixture.makeTemplateArchive(templateSpec), "Template.tar.gz", [&](const fs::path& top) {
      writeGroups(top / templateSpec.bundleName / "Contents", kTemplatePadding, bytes);
    });
    engineArchive = padded(fixture.makeEngineArchive(), "Engine.tar.gz", [&](const fs::path& top) {
      writeGroups(top / testkit::EngineSpec{}.topDirectory, kEnginePadding, bytes);
    });
    dxmtArchive = fixture.makeDXMTArchive();
  }

  testkit::TempDir work{"treadbox-wrapper-build-bench"};
  testkit::WrapperFixture fixture;
  MadeArchive templateArchive;
  MadeArchive engineArchive;
  fs::path dxmtArchive;

 private:
  template <class Padding>
  MadeArchive padded(const fs::path& archive, const std::string& fileName, const Padding& pad) const {
    testkit::TempDir unpacked("treadbox-wrapper-build-bench-pack");
    run({.executable = systemTar(), .arguments = {"-xf", archive.string(), "-C", unpacked.path().string()}});
    pad(unpacked.path());
    MadeArchive result{.path = work / fileName};
    for (const auto& entry : fs::recursive_directory_iterator(unpacked.path())) {
      if (!entry.is_regular_file()) continue;
      ++result.files;
      result.unpackedBytes += entry.file_size();
    }
    std::vector<std::string> arguments{"-czf", result.path.string(), "-C", unpacked.path().string()};
    for (const auto& entry : fs::directory_iterator(unpacked.path())) {
      arguments.push_back(entry.path().filename().string());
    }
    run({.executable = systemTar(), .arguments = std::move(arguments)});
    return result;
  }
};

Archives& archives() {
  static Archives made;
  return made;
}

// A game's small files in nested folders, a hundred a folder.
void fillDriveC(const fs::path& driveC, int files) {
  testkit::writeFile(driveC / "Program Files/Lesta/GameCenter/lgc.exe", "publisher's launcher");
  const std::string content(4096, 'r');
  for (int i = 0; i < files; ++i) {
    const fs::path folder =
        driveC / "Games/Tanki/res/packages" / ("group" + std::to_string(i / 1000)) / ("pack" + std::to_string(i / 100));
    testkit::writeFile(folder / ("part" + std::to_string(i % 100) + ".pkg"),
                       std::string_view(content).substr(0, 64 + (i * 37) % 4000));
  }
}

// Real tar and lsof; stand-ins for the macOS-only tools.
basalt::HostTools buildTools(const testkit::RecordingTools& recording) {
  basalt::HostTools tools = recording.tools();
  tools.tar = systemTar();
  return tools;
}

// A support root with a full-size wrapper in place and a user's prefix of
// `driveCFiles` files in it, and a manager that rebuilds it. Each rebuild,
// by either side, leaves it ready for the next.
class RebuildSite {
 public:
  explicit RebuildSite(int driveCFiles)
      : recording(environment.root() / "tools"),
        manager(environment.wrapperManager(environment.paths(), testkit::hostResolverLibrary(), std::nullopt,
                                           buildTools(recording))) {
    archives().fixture.installWrapper(paths());
    fillDriveC(paths().driveCDir(), driveCFiles);
    manager.builder().setBuildCheckpointHook([this](std::string_view point) { mark(point); });
    rebuild();  // the old wrapper of every timed round is one of full size
    waitForTheTrash();
  }

  const basalt::AppPaths& paths() const { return environment.paths(); }

  // Runs the launcher's rebuild to its return. `checkpoints` then holds the
  // build's checkpoints between "begin" and "end".
  void rebuild() {
    checkpoints.clear();
    mark("begin");
    const Archives& made = archives();
    manager.builder().buildWrapperBundle(
        basalt::RuntimeArchives{made.templateArchive.path, made.engineArchive.path, made.dxmtArchive},
        "/Program Files/Lesta/GameCenter/lgc.exe", nullptr, [](const std::string&) {});
    mark("end");
  }

  // Waits until the trash has removed the old wrapper that the last rebuild
  // left there, so that no round pays for another's removal.
  void waitForTheTrash() {
    if (!manager.trash().waitUntilEmptied({})) throw std::runtime_error("the trash was not emptied");
  }

  // The shell's rebuild; returns the times in nanoseconds that it printed
  // between its steps, throws with its error output.
  std::string shellRebuild() const {
    return run({.executable = "/bin/sh",
                .arguments = {"-c", kShellRebuild, "sh", archives().templateArchive.path.string(),
                              archives().engineArchive.path.string(), paths().wrapperApp().string(),
                              shellStaging().string(), testkit::TemplateSpec{}.bundleName}});
  }
  fs::path shellStaging() const { return paths().runtimeDir() / ".shell-rebuild"; }

  testkit::TestEnvironment environment;
  testkit::RecordingTools recording;
  basalt::WrapperManager manager;
  struct Checkpoint {
    std::string point;
    Clock::time_point time;
    double cpuSeconds;
  };
  std::vector<Checkpoint> checkpoints;

 private:
  void mark(std::string_view point) { checkpoints.push_back({std::string(point), Clock::now(), cpuSeconds()}); }

  // $1 template archive, $2 engine archive, $3 live wrapper, $4 staging
  // folder, $5 the template's bundle name. Prints the time in nanoseconds
  // before, between and after the steps.
  static constexpr const char* kShellRebuild = R"SH(set -e
date +%s%N
mkdir -p "$4"
tar -xf "$1" -C "$4"
date +%s%N
mkdir -p "$4/$5/Contents/SharedSupport"
tar -xf "$2" -C "$4/$5/Contents/SharedSupport"
date +%s%N
mv "$3" "$4/Previous.app"
mv "$4/$5" "$3"
mv "$4/Previous.app/Contents/SharedSupport/prefix" "$3/Contents/SharedSupport/prefix"
date +%s%N
)SH";
};

RebuildSite& site(int driveCFiles) {
  static std::map<int, std::unique_ptr<RebuildSite>> sites;
  auto& made = sites[driveCFiles];
  if (!made) made = std::make_unique<RebuildSite>(driveCFiles);
  return *made;
}

// Runs `rebuild` as one timed iteration between the untimed checks that it
// was a rebuild: the user's drive_c is the same directory afterwards. The
// counter "cpu" is the CPU time it took, which the machine's other load
// disturbs less than the wall time.
template <class Rebuild>
bool timedRebuild(benchmark::State& state, RebuildSite& where, const Rebuild& rebuild) {
  const auto driveC = basalt::host::fileIdentity(where.paths().driveCDir());
  ::sync();
  const double cpuBefore = cpuSeconds();
  const auto start = Clock::now();
  try {
    rebuild();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return false;
  }
  state.SetIterationTime(secondsSince(start));
  state.counters["cpu"] = cpuSeconds() - cpuBefore;
  if (!driveC || basalt::host::fileIdentity(where.paths().driveCDir()) != driveC) {
    state.SkipWithError("the user's drive_c did not come through by rename");
    return false;
  }
  return true;
}

// The launcher's rebuild around a drive_c of state.range(0) files, to its
// return. The counters split its time at the build's checkpoints:
// "NN:<checkpoint>" is the time from that checkpoint to the next ("begin"
// from the call, the last one to the return); "before_removal" and
// "cpu_before_removal" are the wall and CPU time up to the move of the old
// wrapper into the trash, which ends the build. "removal_after_return" is
// how long the trash then took to remove it, waited for untimed before the
// next round. "lsof" is one process-monitor query and "codesign_stand_in"
// one run of the codesign stand-in, each on its own; "codesign_runs" is how
// often the build ran that stand-in.
void BM_Rebuild(benchmark::State& state) {
  RebuildSite& where = site(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto lsofStart = Clock::now();
    where.manager.context().processMonitor().wrapperPIDs(where.paths());
    state.counters["lsof"] = secondsSince(lsofStart);
    const auto signStart = Clock::now();
    run({.executable = where.recording.tools().codesign,
         .arguments = {"-s", "-", where.paths().wrapperApp().string()}});
    state.counters["codesign_stand_in"] = secondsSince(signStart);
    const size_t signaturesBefore = where.recording.calls("codesign").size();

    if (!timedRebuild(state, where, [&] { where.rebuild(); })) break;
    const auto returned = Clock::now();
    where.waitForTheTrash();
    state.counters["removal_after_return"] = secondsSince(returned);
    state.counters["codesign_runs"] = static_cast<double>(where.recording.calls("codesign").size() - signaturesBefore);

    const auto& marks = where.checkpoints;
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
      // Numbered, so that the counters, which come out sorted by name, keep
      // the order of the build.
      const std::string label = (i < 9 ? "0" : "") + std::to_string(i + 1) + ":" + marks[i].point;
      state.counters[label] = secondsBetween(marks[i].time, marks[i + 1].time);
      // What follows is the move of the old wrapper into the trash.
      if (marks[i].point == "trash-staging") {
        state.counters["before_removal"] = secondsBetween(marks.front().time, marks[i].time);
        state.counters["cpu_before_removal"] = marks[i].cpuSeconds - marks.front().cpuSeconds;
      }
    }
  }
}
BENCHMARK(BM_Rebuild)
    ->Arg(kSmallDriveC)
    ->Arg(kLargeDriveC)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The shell's rebuild on the small drive_c's site: `tar -xf` of the
// template and of the engine, the old wrapper moved aside, the new one
// moved in, the prefix moved over; the counters "tar-template",
// "tar-engine" and "moves" split its time. Removing the old wrapper
// afterwards is not part of it; the counter "remove_old" says what it takes.
void BM_ShellBaseline(benchmark::State& state) {
  RebuildSite& where = site(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string stamps;
    if (!timedRebuild(state, where, [&] { stamps = where.shellRebuild(); })) break;
    std::istringstream lines(stamps);
    long long previous = 0;
    lines >> previous;
    for (const char* step : {"tar-template", "tar-engine", "moves"}) {
      long long next = 0;
      lines >> next;
      state.counters[step] = static_cast<double>(next - previous) / 1e9;
      previous = next;
    }
    const auto removeStart = Clock::now();
    std::error_code error;
    fs::remove_all(where.shellStaging(), error);
    if (error) {
      state.SkipWithError(("cannot remove the shell's old wrapper: " + error.message()).c_str());
      break;
    }
    state.counters["remove_old"] = secondsSince(removeStart);
  }
}
BENCHMARK(BM_ShellBaseline)->Arg(kSmallDriveC)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Archives& made = archives();
  for (const auto& [name, archive] :
       {std::pair{"template", &made.templateArchive}, std::pair{"engine", &made.engineArchive}}) {
    const double packed = static_cast<double>(fs::file_size(archive->path)) / kMiB;
    const double unpacked = static_cast<double>(archive->unpackedBytes) / kMiB;
    benchmark::AddCustomContext(std::string(name) + "_archive", std::to_string(std::lround(packed)) + " MiB packed, " +
                                                                    std::to_string(std::lround(unpacked)) + " MiB in " +
                                                                    std::to_string(archive->files) + " files unpacked");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
