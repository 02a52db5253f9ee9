// Against files that Debian's Wine writes itself: a prefix made by wineboot
// once for the whole suite, and Wine reading back what the launcher changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "basalt/foundation/app_paths.h"
#include "basalt/game/game_installation.h"
#include "basalt/game/most_compatibility.h"
#include "basalt/game/wine_registry.h"
#include "basalt/host/process.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using namespace basalt;

// Runs a Wine tool (wine, wineboot, wineserver) on the prefix and returns
// its standard output.
std::string runWine(const fs::path& prefix, const std::string& tool, std::vector<std::string> arguments) {
  ProcessSpec spec;
  spec.executable = "/usr/bin/" + tool;
  spec.arguments = std::move(arguments);
  spec.environment = {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  spec.standardOutput = OutputMode::capture;
  spec.standardError = OutputMode::discard;
  auto result = runToCompletion(spec, {});
  return result.standardOutput;
}

class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<testkit::TempDir>("treadbox-wine");
    paths_ = std::make_unique<AppPaths>(root_->path());
    fs::create_directories(prefix().parent_path());
    runWine(prefix(), "wineboot", {"-i"});
    stopServer();
  }
  void TearDown() override {
    stopServer();
    root_.reset();
  }

  static fs::path prefix() { return paths_->winePrefixDir(); }
  static const AppPaths& paths() { return *paths_; }
  // Waits until the prefix's wineserver has written the registry and ended.
  static void stopServer() { runWine(prefix(), "wineserver", {"-w"}); }

 private:
  static inline std::unique_ptr<testkit::TempDir> root_;
  static inline std::unique_ptr<AppPaths> paths_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// A copy of the prefix's registry files in a layout of its own, for edits
// that are compared byte for byte without Wine touching the files between.
class RegistryCopy {
 public:
  RegistryCopy() {
    fs::create_directories(paths.winePrefixDir());
    for (const char* file : {"system.reg", "user.reg"}) {
      fs::copy_file(WinePrefix::prefix() / file, paths.winePrefixDir() / file);
    }
  }
  testkit::TempDir root;
  AppPaths paths{root.path()};
};

TEST(RealWinePrefixTest, RegistryFilesSplitIntoBlocksAndJoinUnchanged) {
  for (const char* file : {"system.reg", "user.reg"}) {
    SCOPED_TRACE(file);
    std::string text = testkit::readFile(WinePrefix::prefix() / file);
    auto blocks = wine_registry::splitBlocks(text);
    EXPECT_GT(blocks.size(), 10u);
    EXPECT_EQ(wine_registry::joinBlocks(blocks), text);
  }
}

TEST(RealWinePrefixTest, WinesPlaceholderRuntimeAndHostDriveAreRecognised) {
  const AppPaths& paths = WinePrefix::paths();
  EXPECT_TRUE(MostCompatibility::hasHostDrive(paths)) << "wineboot links z: to /";

  // Even with the clr files in place, Wine's own mscoree.dll is no runtime.
  for (const char* framework : {"Framework", "Framework64"}) {
    testkit::writeFile(paths.driveCDir() / "windows/Microsoft.NET" / framework / "v4.0.30319/clr.dll", "clr");
  }
  std::string placeholder = testkit::readFile(paths.driveCDir() / "windows/system32/mscoree.dll");
  ASSERT_EQ(placeholder.substr(0x40, 16), "Wine builtin DLL");
  testkit::writeFile(paths.driveCDir() / "windows/syswow64/mscoree.dll", placeholder);
  EXPECT_FALSE(MostCompatibility::hasRuntime(paths));
  EXPECT_FALSE(MostCompatibility::hasRequiredVersion(paths));
  fs::remove_all(paths.driveCDir() / "windows/Microsoft.NET");
}

TEST(RealWinePrefixTest, WinesOwnSymbolicLinksNeverLeadOutOfDriveC) {
  // Wine links the user's shell folders to the Unix home directory.
  const fs::path driveC = WinePrefix::paths().driveCDir();
  int links = 0;
  for (const auto& entry : fs::recursive_directory_iterator(driveC / "users")) {
    if (!entry.is_symlink()) continue;
    ++links;
    std::string windowsPath = "C:\\" + fs::relative(entry.path(), driveC).string();
    SCOPED_TRACE(windowsPath);
    auto folder = GameInstallation::directoryOnC(windowsPath, driveC);
    auto target = fs::weakly_canonical(entry.path());
    bool inside = target.string().starts_with(fs::canonical(driveC).string() + "/");
    EXPECT_EQ(folder.has_value(), inside);
  }
  EXPECT_GT(links, 0);
}

TEST(RealWinePrefixTest, WindowsVersionBracketRestoresWinesFileByteForByte) {
  RegistryCopy copy;
  const std::string original = testkit::readFile(copy.paths.winePrefixDir() / "user.reg");
  MostCompatibility::setInstallerWindowsVersion("win7", copy.paths);
  MostCompatibility::setInstallerWindowsVersion("winxp64", copy.paths);
  MostCompatibility::restoreWindowsVersion(copy.paths);
  std::string restored = testkit::readFile(copy.paths.winePrefixDir() / "user.reg");
  // Wine's file has no [Software\\Wine] block of its own: the bracket leaves
  // an empty one behind and nothing else.
  EXPECT_EQ(restored, original + "\n[Software\\\\Wine]\n");
}

TEST(RealWinePrefixTest, WineReportsTheSwitchedVersionAndTheRestoredOne) {
  const AppPaths& paths = WinePrefix::paths();
  auto reported = [&] {
    std::string output = runWine(WinePrefix::prefix(), "wine", {"cmd", "/c", "ver"});
    WinePrefix::stopServer();
    return output;
  };
  const std::string before = reported();
  ASSERT_NE(before.find("Microsoft Windows"), std::string::npos) << before;

  MostCompatibility::setInstallerWindowsVersion("winxp64", paths);
  EXPECT_NE(reported().find("5.2.3790"), std::string::npos);
  // Wine has rewritten user.reg in its own order by now; restoring works on
  // whatever it wrote.
  MostCompatibility::setInstallerWindowsVersion("win10", paths);
  EXPECT_NE(reported().find("10.0."), std::string::npos);
  MostCompatibility::restoreWindowsVersion(paths);
  EXPECT_EQ(reported(), before);
  EXPECT_FALSE(fs::exists(WinePrefix::prefix() / ".treadbox-windows-version"));
}

TEST(RealWinePrefixTest, TheCatalogsInstallFolderIsReadFromWhatWineWrote) {
  runWine(WinePrefix::prefix(), "wine",
          {"reg", "add",
           R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1)",
           "/v", "InstallLocation", "/d", R"(C:\Program Files\Lesta\Most Tanki\)", "/f"});
  WinePrefix::stopServer();
  EXPECT_EQ(MostCompatibility::registeredDirectories(WinePrefix::paths()),
            std::vector<fs::path>{fs::canonical(WinePrefix::paths().driveCDir()) / "Program Files/Lesta/Most Tanki"});
}

}  // namespace
