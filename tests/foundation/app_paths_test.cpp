/*
 * Checks the AppPaths layout: where the support root comes from, and that each derived path sits
 * at a fixed place relative to that root. The default constructor builds the root from
 * XDG_DATA_HOME plus a product folder, while a path given to the constructor is used unchanged.
 * Every derived member hangs below the root, most of them inside the Runtime.noindex wrapper
 * bundle, so two AppPaths with different roots differ only in their prefix.
 */
#include "basalt/foundation/app_paths.h"

#include <gtest/gtest.h>

#include <functional>

#include "testkit/scoped_env.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

using testkit::ScopedEnv;

TEST(AppPaths, DefaultRootIsApplicationSupportPlusProductName) {
  // ScopedEnv sets the variable only for this test's scope, so the expected root does not depend
  // on the environment the tests run in.
  ScopedEnv data("XDG_DATA_HOME", "/home/player/.data");
  AppPaths paths;
  EXPECT_EQ(paths.supportRoot(), fs::path("/home/player/.data/Treadbox"));
  EXPECT_EQ(paths.driveCDir(),
            fs::path("/home/player/.data/Treadbox/Runtime.noindex/Wrapper.app/Contents/SharedSupport/prefix/drive_c"));
}

TEST(AppPaths, OverrideIsUsedAsIs) {
  AppPaths paths(fs::path("/Volumes/Games/T"));
  EXPECT_EQ(paths.supportRoot(), fs::path("/Volumes/Games/T"));
  EXPECT_EQ(paths.runtimeDir(), fs::path("/Volumes/Games/T/Runtime.noindex"));
}

// The table is used instead of separate assertions so each row can carry the accessor's name into
// the failure message.
TEST(AppPaths, EveryMemberHasItsPlaceBelowTheRoot) {
  AppPaths paths(fs::path("/r"));
  const std::string app = "/r/Runtime.noindex/Wrapper.app";
  const std::string shared = app + "/Contents/SharedSupport";
  struct Case {
    const char* member;
    fs::path actual;
    std::string expected;
  } cases[] = {
      {"runtimeDir", paths.runtimeDir(), "/r/Runtime.noindex"},
      {"wrapperApp", paths.wrapperApp(), app},
      {"wrapperMacOSDir", paths.wrapperMacOSDir(), app + "/Contents/MacOS"},
      {"wrapperInfoPlist", paths.wrapperInfoPlist(), app + "/Contents/Info.plist"},
      {"sharedSupportDir", paths.sharedSupportDir(), shared},
      {"wineDir", paths.wineDir(), shared + "/wine"},
      {"wineServerBinary", paths.wineServerBinary(), shared + "/wine/bin/wineserver"},
      {"wineUnixBinary", paths.wineUnixBinary(), shared + "/wine/lib/wine/x86_64-unix/wine"},
      {"winePrefixDir", paths.winePrefixDir(), shared + "/prefix"},
      {"driveCDir", paths.driveCDir(), shared + "/prefix/drive_c"},
      {"dxmtDir", paths.dxmtDir(), app + "/Contents/Frameworks/renderer/dxmt/wine"},
      {"wrapperLogsDir", paths.wrapperLogsDir(), shared + "/Logs"},
      {"lastRunWineLog", paths.lastRunWineLog(), shared + "/Logs/LastRunWine.log"},
      {"appLogsDir", paths.appLogsDir(), "/r/logs"},
      {"installedMarkerFile", paths.installedMarkerFile(), "/r/installed"},
  };
  // Streaming c.member names the accessor whose path drifted, since the paths alone look alike.
  for (const auto& c : cases) EXPECT_EQ(c.actual, fs::path(c.expected)) << c.member;
}

TEST(AppPaths, NamedLoadersSitBesideTheWineLoaderInOrder) {
  AppPaths paths(fs::path("/r"));
  auto loaders = paths.namedWineLoaders();
  // ASSERT rather than EXPECT: with any count other than three, the loop below would index names
  // out of bounds.
  ASSERT_EQ(loaders.size(), 3u);
  const char* names[] = {"Lesta Game Center", "Mir Tankov", "most"};
  for (size_t i = 0; i < loaders.size(); ++i) {
    // Every loader must share the directory of wineUnixBinary, and the order of the names is
    // checked as well.
    EXPECT_EQ(loaders[i].parent_path(), paths.wineUnixBinary().parent_path());
    EXPECT_EQ(loaders[i].filename(), names[i]);
  }
}

// The staging root sits inside the live runtime directory, the way a rebuild folder would, yet it
// must produce the same tree below itself.
TEST(AppPaths, StagingRootReproducesTheSameRelativeLayout) {
  AppPaths live(fs::path("/support"));
  AppPaths again(fs::path("/support"));
  AppPaths staging(fs::path("/support/Runtime.noindex/.rebuild-1234"));
  // Two AppPaths built from the same root must compare equal.
  EXPECT_EQ(live, again);
  std::function<fs::path(const AppPaths&)> members[] = {
      [](const AppPaths& p) { return p.wrapperApp(); },     [](const AppPaths& p) { return p.wineUnixBinary(); },
      [](const AppPaths& p) { return p.driveCDir(); },      [](const AppPaths& p) { return p.dxmtDir(); },
      [](const AppPaths& p) { return p.lastRunWineLog(); }, [](const AppPaths& p) { return p.installedMarkerFile(); },
  };
  for (const auto& member : members) {
    EXPECT_EQ(member(live), member(again));
    // lexically_relative works on the text alone, so none of these paths has to exist on disk.
    EXPECT_EQ(member(live).lexically_relative(live.supportRoot()),
              member(staging).lexically_relative(staging.supportRoot()));
  }
}

}  // namespace
}  // namespace basalt
