// The NGX bridge in a wrapper built on the fixture's template and engine:
// installed from the launcher's resources into the engine's folder of
// builtin Windows modules before the wrapper is signed, entered in the
// prefix by the runtime patches that run before every program, and left
// out, with a log line, by a launcher that ships none.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "build_support.h"
#include "testkit/temp_dir.h"

namespace wrapperbuild {
namespace {

namespace fs = std::filesystem;

const std::string kBridge = "MZ lumenbridge.dll as the launcher ships it";
const std::string kEntered = "NGX-мост (lumenbridge.dll) добавлен в Wine-префикс.";

fs::path installedBridge(const basalt::AppPaths& paths) {
  return paths.wineDir() / "lib/wine/x86_64-windows/lumenbridge.dll";
}

fs::path prefixEntry(const basalt::AppPaths& paths) { return paths.driveCDir() / "windows/system32/lumenbridge.dll"; }

TEST_F(WrapperBuildTest, TheBridgeGoesIntoTheEnginesModuleFolderBeforeTheSignatureAndIntoThePrefixBeforePrograms) {
  const fs::path resources = environment.root() / "resources";
  testkit::writeFile(resources / "lumenbridge.dll", kBridge);
  installOldWrapperWithUserPrefix();
  auto wrapper = manager(resources);
  std::vector<std::string> points;
  wrapper.builder().setBuildCheckpointHook([&points](std::string_view point) { points.emplace_back(point); });
  build(wrapper);

  EXPECT_EQ(testkit::readFile(installedBridge(paths())), kBridge);
  const auto installing = std::find(points.begin(), points.end(), "install-bridge");
  ASSERT_NE(installing, points.end());
  EXPECT_LT(installing, std::find(points.begin(), points.end(), "sign")) << "a file added after signing breaks it";

  // The carried prefix was made before the wrapper had the bridge.
  EXPECT_FALSE(fs::exists(prefixEntry(paths())));
  wrapper.runtime().prepareCompatibility(paths(), false, reports.onLog());
  EXPECT_EQ(testkit::readFile(prefixEntry(paths())), kBridge);
  // Another file under its name is replaced; the wrapper's own is left.
  testkit::writeFile(prefixEntry(paths()), "a native lumenbridge.dll");
  wrapper.runtime().prepareCompatibility(paths(), false, reports.onLog());
  wrapper.runtime().prepareCompatibility(paths(), false, reports.onLog());
  EXPECT_EQ(testkit::readFile(prefixEntry(paths())), kBridge);
  const auto logs = reports.logs();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), kEntered), 2);
}

TEST_F(WrapperBuildTest, ALauncherThatShipsNoBridgeBuildsTheWrapperWithoutItAndSaysSo) {
  const testkit::TempDir resources("treadbox-resources");
  auto wrapper = manager(resources.path());
  build(wrapper);

  EXPECT_TRUE(reports.logged("NGX-мост (lumenbridge.dll) не входит в эту сборку лаунчера: обёртка собрана без него."));
  EXPECT_FALSE(fs::exists(installedBridge(paths())));
  wrapper.runtime().prepareCompatibility(paths(), false, reports.onLog());
  EXPECT_FALSE(fs::exists(prefixEntry(paths())));
  EXPECT_FALSE(reports.logged(kEntered));
}

}  // namespace
}  // namespace wrapperbuild
