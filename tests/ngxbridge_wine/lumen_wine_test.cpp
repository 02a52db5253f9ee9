// lumenbridge.dll under Debian's Wine: loaded the way a game loads it, and
// its thunks linked into a program whose table points at test functions.
// One prefix serves the whole run; its server stays up between programs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "basalt/host/process.h"
#include "ngxbridge/ngx_export_table.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using lumen_test::kExpectedExports;

constexpr auto kProgramTimeLimit = std::chrono::minutes(2);

struct WineRun {
  std::vector<std::string> arguments;
  basalt::OutputMode output = basalt::OutputMode::capture;
  std::string debugChannels = "-all";
  std::optional<fs::path> workingDirectory;
  // Where Wine looks for Unix libraries of builtin modules.
  std::optional<fs::path> dllPath;
};

// Runs a Wine tool on the suite's prefix. A program that hangs is killed
// when the time limit passes, so a fault shows as a failure, not a stall.
basalt::ProcessResult runWine(const fs::path& prefix, const std::string& tool, const WineRun& run) {
  basalt::ProcessSpec spec;
  spec.executable = tool;
  spec.arguments = run.arguments;
  // No Mono or Gecko installers: their prompts would wait for a user.
  spec.environment = {
      {"WINEPREFIX", prefix.string()}, {"WINEDEBUG", run.debugChannels}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  if (run.dllPath) spec.environment["WINEDLLPATH"] = run.dllPath->string();
  spec.workingDirectory = run.workingDirectory;
  spec.standardOutput = run.output;
  spec.standardError = run.output;

  std::stop_source stop;
  std::jthread watchdog([&stop](std::stop_token done) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, done, kProgramTimeLimit, [&done] { return done.stop_requested(); })) stop.request_stop();
  });
  basalt::ProcessResult result = basalt::runToCompletion(spec, stop.get_token());
  watchdog.request_stop();
  watchdog.join();
  EXPECT_FALSE(stop.stop_requested()) << tool << " ran out of time";
  return result;
}

class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<testkit::TempDir>("treadbox-lumen-wine");
    // A persistent server spares each program the server's start-up; it
    // needs the prefix's directory, which wineboot then fills.
    fs::create_directories(prefix());
    auto server = runWine(prefix(), LUMEN_WINESERVER, {.arguments = {"-p"}, .output = basalt::OutputMode::discard});
    ASSERT_TRUE(server.succeeded()) << "wineserver -p ended with " << server.status;
    auto boot = runWine(prefix(), LUMEN_WINEBOOT, {.arguments = {"-i"}, .output = basalt::OutputMode::discard});
    ASSERT_TRUE(boot.succeeded()) << "wineboot -i ended with " << boot.status;
  }
  void TearDown() override {
    runWine(prefix(), LUMEN_WINESERVER, {.arguments = {"-k"}, .output = basalt::OutputMode::discard});
    root_.reset();
  }

  static fs::path root() { return root_->path(); }
  static fs::path prefix() { return root() / "prefix"; }

 private:
  static inline std::unique_ptr<testkit::TempDir> root_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// Wine maps the Unix root to Z:.
std::string windowsPath(const fs::path& path) {
  std::string result = "Z:" + path.string();
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}

// The probes' output lines, without the carriage returns that the Windows
// C runtime writes before each line feed.
std::vector<std::string> outputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool hasLine(const std::string& output, const std::string& wanted) {
  for (const std::string& line : outputLines(output))
    if (line == wanted) return true;
  return false;
}

// The probes print "<kind> <key> <rest>"; this collects the lines of one kind.
std::map<std::string, std::string> reportLines(const std::string& output, const std::string& kind) {
  std::map<std::string, std::string> found;
  for (const std::string& line : outputLines(output)) {
    if (!line.starts_with(kind + " ")) continue;
    const std::string rest = line.substr(kind.size() + 1);
    const auto space = rest.find(' ');
    found[rest.substr(0, space)] = space == std::string::npos ? "" : rest.substr(space + 1);
  }
  return found;
}

std::string hex(std::uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// Runs the loader probe on a copy of the DLL installed as `directory/fileName`,
// with Wine's trace of module loads on its standard error.
basalt::ProcessResult loadInstalledCopy(const fs::path& directory, const std::string& fileName,
                                        const fs::path& workingDirectory,
                                        const std::optional<fs::path>& dllPath = std::nullopt) {
  fs::create_directories(directory);
  fs::create_directories(workingDirectory);
  fs::copy_file(LUMENBRIDGE_DLL, directory / fileName, fs::copy_options::overwrite_existing);
  auto result = runWine(WinePrefix::prefix(), LUMEN_WINE,
                        {.arguments = {LUMEN_LOADER_PROBE, windowsPath(directory / fileName)},
                         .debugChannels = "-all,+loaddll",
                         .workingDirectory = workingDirectory,
                         .dllPath = dllPath});
  EXPECT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
  return result;
}

TEST(LumenbridgeWineTest, LoadsAsBuiltinTwiceAndEveryExportFailsWithoutTheHostSide) {
  const fs::path game = WinePrefix::root() / "game";
  const auto result = loadInstalledCopy(game, "lumenbridge.dll", game);

  // Wine takes the marked file for a builtin module and maps it once, both
  // loads and the DLL's reference on itself sharing that one module.
  const std::regex loaded(R"(Loaded L".*\\lumenbridge\.dll" at [0-9A-F]+: builtin)");
  const auto loads = std::distance(
      std::sregex_iterator(result.standardError.begin(), result.standardError.end(), loaded), std::sregex_iterator());
  EXPECT_EQ(loads, 1) << result.standardError;
  // The attach sequence brings in the wrapper's DXGI before the host side would start.
  EXPECT_TRUE(std::regex_search(result.standardError, std::regex(R"(Loaded L".*\\dxgi\.dll" at)")))
      << result.standardError;
  EXPECT_TRUE(hasLine(result.standardOutput, "same-handle 1")) << result.standardOutput;

  // Nothing bound on the Unix side: the table stays empty, loading succeeds.
  const auto exports = reportLines(result.standardOutput, "export");
  ASSERT_EQ(exports.size(), kExpectedExports.size()) << result.standardOutput;
  for (const auto& expected : kExpectedExports) {
    const std::string ordinal = std::to_string(expected.ordinal);
    ASSERT_TRUE(exports.contains(ordinal)) << expected.name;
    // Name, found by ordinal too (1), and the value the call answered.
    EXPECT_EQ(exports.at(ordinal), std::string(expected.name) + " 1 " + hex(lumen_test::kUnavailable));
  }
}

TEST(LumenbridgeWineTest, KeepsItselfLoadedUnderWhateverNameItIsInstalled) {
  // A file called lumenbridge.dll in the working directory that is not the
  // installed module: the module's reference on itself must not load it.
  const fs::path decoys = WinePrefix::root() / "decoys";
  fs::create_directories(decoys);
  fs::copy_file(LUMENBRIDGE_LINKED_DLL, decoys / "lumenbridge.dll", fs::copy_options::overwrite_existing);

  for (const std::string fileName : {"lumenbridge.dll", "upscaler.dll"}) {
    SCOPED_TRACE(fileName);
    const auto result = loadInstalledCopy(WinePrefix::root() / ("installed-as-" + fileName), fileName, decoys);
    // The probe releases both of its references; the DLL's own remains.
    EXPECT_TRUE(hasLine(result.standardOutput, "still-loaded 1")) << result.standardOutput;
    EXPECT_TRUE(hasLine(result.standardOutput, "after-release " + hex(lumen_test::kUnavailable)))
        << result.standardOutput;
    EXPECT_EQ(result.standardError.find("decoys"), std::string::npos) << result.standardError;
  }
}

TEST(LumenbridgeWineTest, ForwardsToTheTableTheBoundHostSideFilledAtAttach) {
  // A Unix library beside the DLL, found through Wine's DLL path: its
  // function 0 fills the even NGX slots with a function that answers
  // 0x4057000000000000 | its first argument (the probe passes the ordinal).
  const fs::path bound = WinePrefix::root() / "bound";
  fs::create_directories(bound);
  fs::copy_file(LUMEN_TEST_HOST_SIDE, bound / "lumenbridge.so", fs::copy_options::overwrite_existing);
  const auto result = loadInstalledCopy(bound, "lumenbridge.dll", bound, bound);

  const auto exports = reportLines(result.standardOutput, "export");
  ASSERT_EQ(exports.size(), kExpectedExports.size()) << result.standardOutput;
  for (const auto& expected : kExpectedExports) {
    SCOPED_TRACE(expected.name);
    const std::uint64_t value =
        expected.slot % 2 == 0 ? 0x4057000000000000 | expected.ordinal : lumen_test::kUnavailable;
    EXPECT_EQ(exports.at(std::to_string(expected.ordinal)), std::string(expected.name) + " 1 " + hex(value));
  }
}

TEST(LumenbridgeForwardingTest, FilledSlotsAnswerThroughTheirExportsAndEmptyOnesFail) {
  // The probe's test functions answer this | slot when all six integer
  // arguments, four in registers and two on the stack, arrived intact.
  constexpr std::uint64_t answer = 0x7E57000000000000;
  struct Mode {
    const char* name;
    bool (*filled)(int slot);
  };
  const Mode modes[] = {
      {"full", [](int) { return true; }},
      {"partial", [](int slot) { return slot % 2 == 0; }},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const auto result = runWine(WinePrefix::prefix(), LUMEN_WINE, {.arguments = {LUMEN_FORWARDING_PROBE, mode.name}});
    ASSERT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
    const auto calls = reportLines(result.standardOutput, "call");
    ASSERT_EQ(calls.size(), kExpectedExports.size()) << result.standardOutput;
    for (const auto& expected : kExpectedExports) {
      SCOPED_TRACE(expected.name);
      const std::uint64_t value = mode.filled(expected.slot) ? (answer | expected.slot) : lumen_test::kUnavailable;
      EXPECT_EQ(calls.at(std::string(expected.name)), hex(value));
    }
  }
}

TEST(LumenbridgeForwardingTest, FloatingPointArgumentsOnRegistersAndStackAndResultPassThrough) {
  const auto result = runWine(WinePrefix::prefix(), LUMEN_WINE, {.arguments = {LUMEN_FORWARDING_PROBE, "mixed"}});
  ASSERT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
  const auto calls = reportLines(result.standardOutput, "mixed");
  ASSERT_EQ(calls.size(), kExpectedExports.size()) << result.standardOutput;
  for (const auto& expected : kExpectedExports) {
    SCOPED_TRACE(expected.name);
    // The test function answers 2.5 + slot in XMM0 when all ten arguments match.
    std::ostringstream answer;
    answer << "ok " << 2.5 + expected.slot;
    EXPECT_EQ(calls.at(std::string(expected.name)), answer.str());
  }
}

}  // namespace
