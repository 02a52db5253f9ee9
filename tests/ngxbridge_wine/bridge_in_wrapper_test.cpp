// lumenbridge.dll in a wrapper that the launcher builds for the machine's
// Wine: a Windows program, started as the launcher starts every program of
// the wrapper, loads it by its name alone and finds its 28 entry points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "basalt/download/downloader.h"
#include "basalt/host/process.h"
#include "basalt/support/atomic_file.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "ngxbridge/ngx_export_table.h"
#include "testkit/operation_reports.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"

namespace {
namespace fs = std::filesystem;
using lumen_test::kExpectedExports;

constexpr auto kWineTimeLimit = std::chrono::minutes(2);
// Where the probe lies below drive_c; the builds configure it as the
// wrapper's program.
const std::string kProbeBelowDriveC = "/lumen_named_load_probe.exe";
// The launcher's own resources as the build leaves them, with the bridge.
const fs::path kShippedResources = fs::path(LUMENBRIDGE_DLL).parent_path();
// Set by the stand-in host side for the even NGX slots: this | the argument.
constexpr std::uint64_t kHostAnswer = 0x4057000000000000;

class BridgeInWrapperTest : public testing::Test {
 protected:
  ~BridgeInWrapperTest() override { runWineServer("-k"); }

  const basalt::AppPaths& paths() const { return environment.paths(); }

  // A manager for the machine's Wine whose launcher ships `resources`.
  basalt::WrapperManager manager(const fs::path& resources) const {
    const basalt::HostTools tools = basalt::HostTools::platformDefaults();
    return basalt::WrapperManager(paths(),
                                  std::make_shared<const basalt::Downloader>(environment.environment().session),
                                  basalt::SystemCheck(environment.environment().machineFacts, tools), std::nullopt,
                                  resources, tools, {}, basalt::WineRuntime::machineWine(LUMEN_WINE));
  }

  // Builds the wrapper (making the prefix with the machine's Wine when
  // there is none) and puts the probe into drive_c once the prefix exists.
  void build(basalt::WrapperManager& wrapper) {
    wrapper.builder().buildWrapperBundle(std::nullopt, kProbeBelowDriveC, reports.onStep(), reports.onLog());
    fs::copy_file(LUMEN_NAMED_LOAD_PROBE, paths().driveCDir() / kProbeBelowDriveC.substr(1),
                  fs::copy_options::overwrite_existing);
    // Wine's server stays a while after the prefix is made; a program of
    // the wrapper that still runs would keep the next build from its swap.
    runWineServer("-w");
  }

  // Runs the wrapper's program as the launcher starts it, to its end, and
  // returns its report lines by kind and key ("export NAME 0x..." gives
  // lines["export"]["NAME"] == "0x...").
  std::map<std::string, std::map<std::string, std::string>> runProbe(basalt::WrapperManager& wrapper) {
    basalt::ProcessSpec spec = wrapper.programs().wrapperProcess(std::nullopt);
    spec.environment["WINEDEBUG"] = "-all";
    spec.standardOutput = basalt::OutputMode::capture;
    spec.standardError = basalt::OutputMode::discard;
    const basalt::ProcessResult result = basalt::runToCompletion(spec, {}, {.timeLimit = kWineTimeLimit});
    EXPECT_EQ(result.interruption, basalt::Interruption::none) << "the probe ran out of time";
    runWineServer("-w");

    std::map<std::string, std::map<std::string, std::string>> lines;
    std::istringstream stream(result.standardOutput);
    for (std::string line; std::getline(stream, line);) {
      if (line.ends_with('\r')) line.pop_back();
      const auto kindEnd = line.find(' ');
      const auto keyEnd = line.find(' ', kindEnd + 1);
      if (kindEnd == std::string::npos) continue;
      const std::string key =
          line.substr(kindEnd + 1, keyEnd == std::string::npos ? std::string::npos : keyEnd - kindEnd - 1);
      lines[line.substr(0, kindEnd)][key] = keyEnd == std::string::npos ? "" : line.substr(keyEnd + 1);
    }
    return lines;
  }

  // What the wrapper's Wine is told by `wineserver <option>` (-w waits until
  // nothing of the prefix runs, -k ends it all).
  void runWineServer(const std::string& option) const {
    basalt::runToCompletion({.executable = LUMEN_WINESERVER,
                             .arguments = {option},
                             .environment = {{"WINEPREFIX", paths().winePrefixDir().string()}},
                             .standardOutput = basalt::OutputMode::discard,
                             .standardError = basalt::OutputMode::discard},
                            {}, {.timeLimit = kWineTimeLimit});
  }

  fs::path installedBridge() const {
    return basalt::WineRuntime::machineWine(LUMEN_WINE).builtinModuleDir(paths()) /
           basalt::RuntimePreparation::bridgeFileName;
  }

  testkit::TestEnvironment environment;
  testkit::OperationReports reports;
};

// Every export is found by name; the host side answers through the even
// slots when it is bound, and every other call fails as NGX's generic error.
void expectAllEntryPoints(const std::map<std::string, std::string>& exports, bool hostSideBound) {
  EXPECT_EQ(exports.size(), kExpectedExports.size());
  for (const auto& expected : kExpectedExports) {
    SCOPED_TRACE(expected.name);
    const auto found = exports.find(std::string(expected.name));
    ASSERT_NE(found, exports.end());
    std::ostringstream value;
    value << "0x" << std::hex
          << (hostSideBound && expected.slot % 2 == 0 ? kHostAnswer | static_cast<std::uint64_t>(expected.ordinal)
                                                      : lumen_test::kUnavailable);
    EXPECT_EQ(found->second, value.str());
  }
}

TEST_F(BridgeInWrapperTest, AProgramOfANewWrapperLoadsItByNameFromTheWrappersModuleFolder) {
  auto wrapper = manager(kShippedResources);
  build(wrapper);

  EXPECT_EQ(basalt::readFile(installedBridge()), basalt::readFile(LUMENBRIDGE_DLL));
  // The host side, which is no part of the launcher, goes beside the
  // installed copy in Wine's layout: that Wine binds it shows that Wine
  // loaded the bridge from the wrapper's folder as a builtin module.
  const fs::path unixSide = installedBridge().parent_path().parent_path() / "x86_64-unix/lumenbridge.so";
  fs::create_directories(unixSide.parent_path());
  fs::copy_file(LUMEN_TEST_HOST_SIDE, unixSide);

  auto report = runProbe(wrapper);
  EXPECT_THAT(report["loaded"], testing::ElementsAre(testing::Key("C:\\windows\\system32\\lumenbridge.dll")))
      << "Wine's own entry for the module, made as it created the prefix";
  EXPECT_THAT(report["missing"], testing::IsEmpty());
  expectAllEntryPoints(report["export"], /*hostSideBound=*/true);
}

TEST_F(BridgeInWrapperTest, APrefixMadeWithoutTheBridgeGetsItsEntryBeforeProgramsRun) {
  // A launcher that ships no bridge builds the wrapper and its prefix.
  const testkit::TempDir noBridge("treadbox-no-bridge");
  auto first = manager(noBridge.path());
  build(first);
  EXPECT_TRUE(reports.logged("NGX-мост (lumenbridge.dll) не входит в эту сборку лаунчера: обёртка собрана без него."));
  EXPECT_FALSE(fs::exists(installedBridge()));
  EXPECT_THAT(runProbe(first)["load-failed"], testing::ElementsAre(testing::Key("126")));  // ERROR_MOD_NOT_FOUND

  // A launcher that ships it rebuilds around that prefix: the wrapper has
  // the module, but Wine looks for it by name only in the prefix's folders.
  auto second = manager(kShippedResources);
  build(second);
  EXPECT_EQ(basalt::readFile(installedBridge()), basalt::readFile(LUMENBRIDGE_DLL));
  EXPECT_THAT(runProbe(second)["load-failed"], testing::ElementsAre(testing::Key("126")));

  // The runtime patches that every start of a program applies enter it.
  second.runtime().prepareCompatibility(paths(), false, reports.onLog());
  EXPECT_TRUE(reports.logged("NGX-мост (lumenbridge.dll) добавлен в Wine-префикс."));
  auto report = runProbe(second);
  EXPECT_THAT(report["loaded"], testing::ElementsAre(testing::Key("C:\\windows\\system32\\lumenbridge.dll")));
  expectAllEntryPoints(report["export"], /*hostSideBound=*/false);
}

}  // namespace
