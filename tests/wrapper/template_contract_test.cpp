// The wrapper template and engine as the fixture builds them: the layout the
// launcher relies on, and a Sikarugir that honours the launcher's contract.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <map>

#include "basalt/host/process_info.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/support/file_tree.h"
#include "basalt/support/plist.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "basalt/wrapper/wrapper_tool.h"
#include "testkit/temp_dir.h"
#include "testkit/tool_runs.h"
#include "testkit/wait.h"
#include "testkit/wrapper_fixture.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;
using testkit::WrapperFixture;

// USER comes first, then the passwd entry of the real uid, and "" when neither gives a name.
// Prefix creation is expected to make drive_c/users/<this name>.
std::string currentUserName() {
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_name : "";
}

// tar -C needs the destination to exist. runWrapperTool throws a WrapperManagerError when the tool
// fails.
void unpack(const fs::path& archive, const fs::path& destination) {
  fs::create_directories(destination);
  runWrapperTool(
      testkit::toolRun(HostTools::platformDefaults().tar, {"-xf", archive.string(), "-C", destination.string()}));
}

TEST(WrapperTemplate, ArchivesHoldWhatTheLauncherReliesOn) {
  testkit::TempDir dir;
  WrapperFixture fixture(dir / "fixture");

  // The bundle sits inside an enclosing folder, so findFirstAppBundle has to search below the top
  // level.
  unpack(fixture.makeTemplateArchive({.bundleName = "Template.app", .enclosingFolder = "Sikarugir-1.0"}), dir / "t");
  fs::path bundle = dir / "t/Sikarugir-1.0/Template.app";
  EXPECT_EQ(findFirstAppBundle(dir / "t"), bundle);
  auto sikarugir = fs::status(bundle / "Contents/MacOS/Sikarugir");
  EXPECT_EQ(sikarugir.type(), fs::file_type::regular);
  EXPECT_NE(sikarugir.permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::read_symlink(bundle / "Contents/MacOS/launcher"), "Sikarugir");
  auto plist = plist::parse(testkit::readFile(bundle / "Contents/Info.plist"));
  ASSERT_TRUE(plist);
  EXPECT_EQ(plist::stringForKey(plist.get(), "Program Name and Path"), "/windows/system32/winecfg.exe");
  EXPECT_EQ(testkit::readFile(bundle / "Contents/Frameworks/renderer/dxmt/wine/x86_64-windows/d3d11.dll"),
            "DXMT d3d11.dll stand-in");

  // The default bundle name sits at the top here. symlink_status does not follow links, so a
  // regular file proves the launcher was not written as a symlink.
  unpack(fixture.makeTemplateArchive({.launcherIsSymlink = false}, "flat.tar.gz"), dir / "flat");
  EXPECT_EQ(findFirstAppBundle(dir / "flat"), dir / "flat/Sikarugir Template.app");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "flat/Sikarugir Template.app/Contents/MacOS/launcher")));

  // Only ntdll.so is given. The fixture adds wineserver, wine, ws2_32.so and wine-treadbox itself.
  testkit::EngineSpec engine{.topDirectory = "wswine.bundle"};
  engine.unixFiles["ntdll.so"] = "a real module would go here";
  unpack(fixture.makeEngineArchive(engine), dir / "e");
  fs::path unixDir = dir / "e/wswine.bundle/lib/wine/x86_64-unix";
  EXPECT_TRUE(fs::is_regular_file(dir / "e/wswine.bundle/bin/wineserver"));
  EXPECT_EQ(testkit::readFile(unixDir / "ntdll.so"), "a real module would go here");
  EXPECT_TRUE(fs::is_regular_file(unixDir / "wine"));
  EXPECT_TRUE(fs::is_regular_file(unixDir / "ws2_32.so"));
  EXPECT_TRUE(fs::is_regular_file(unixDir / "wine-treadbox"));
}

TEST(WrapperTemplate, PrefixCreationMakesAWinePrefixInsideTheBundleOrFailsAsChosen) {
  testkit::TempDir dir;
  AppPaths paths(dir / "support");
  WrapperFixture fixture(dir / "fixture");
  fixture.installWrapper(paths, {}, {}, /*createPrefix=*/false);
  fs::path sikarugir = paths.wrapperMacOSDir() / "Sikarugir";

  // Makes WSS-wineprefixcreate exit 3. The error's payload carries that code, and no prefix folder
  // is left behind. failPrefixCreation(0) below lets it succeed.
  fixture.failPrefixCreation(3);
  try {
    runWrapperTool(testkit::toolRun(sikarugir, {"WSS-wineprefixcreate"}));
    FAIL() << "prefix creation did not fail";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(std::get<WrapperManagerError::CommandFailure>(error.payload()).exitCode, 3);
  }
  EXPECT_FALSE(fs::exists(paths.winePrefixDir()));

  fixture.failPrefixCreation(0);
  runWrapperTool(testkit::toolRun(sikarugir, {"WSS-wineprefixcreate"}));
  fs::path prefix = paths.winePrefixDir();
  EXPECT_TRUE(fs::is_directory(paths.driveCDir()));
  EXPECT_TRUE(fs::is_directory(paths.driveCDir() / "users" / currentUserName()));
  EXPECT_EQ(fs::read_symlink(prefix / "dosdevices/c:"), "../drive_c");
  EXPECT_EQ(fs::read_symlink(prefix / "dosdevices/z:"), "/");
  // rfind at position 0 checks that the registry file starts with this header.
  EXPECT_EQ(testkit::readFile(prefix / "system.reg").rfind("WINE REGISTRY Version 2\n", 0), 0u);

  auto runs = fixture.runs();
  ASSERT_EQ(runs.size(), 2u);
  // Both runs, the failed and the successful one, are recorded as prefix creations, and the second
  // got no WINEPREFIX from its environment.
  EXPECT_TRUE(runs[0].createdPrefix && runs[1].createdPrefix);
  EXPECT_EQ(runs[1].winePrefix, std::nullopt);
}

// Writes the program keys the way the launcher's configuration does: an XML
// property list from libplist.
void configureProgram(const AppPaths& paths, const std::string& program, const std::string& flags) {
  // Other keys in the property list are kept; only the two program keys are set before the file is
  // rewritten as XML.
  auto dictionary = plist::parse(testkit::readFile(paths.wrapperInfoPlist()));
  plist_dict_set_item(dictionary.get(), "Program Name and Path", plist_new_string(program.c_str()));
  plist_dict_set_item(dictionary.get(), "Program Flags", plist_new_string(flags.c_str()));
  testkit::writeFile(paths.wrapperInfoPlist(), plist::toXml(dictionary.get()));
}

ChildProcess startWrapper(const AppPaths& paths, std::map<std::string, std::string> environment) {
  // Sikarugir is started directly in the support root, which the recorded run's workingDirectory
  // is checked against.
  return ChildProcess::start({.executable = paths.wrapperMacOSDir() / "Sikarugir",
                              .environment = std::move(environment),
                              .workingDirectory = paths.supportRoot(),
                              .standardOutput = OutputMode::discard,
                              .standardError = OutputMode::discard});
}

class WrapperStart : public ::testing::Test {
 protected:
  // The program path holds a space and an ampersand, so the wrapper must pass it through quoting
  // intact.
  void SetUp() override {
    fixture.installWrapper(paths);
    testkit::writeFile(paths.driveCDir() / "Games/Tanki & Co/TANKI.EXE", "MZ");
    configureProgram(paths, "/Games/Tanki & Co/TANKI.EXE", "/q /norestart");
  }
  void TearDown() override { WrapperFixture::killWrapperProcesses(paths); }

  // The tests name the program as "Tanki.exe", "TANKI.EXE" and "tanki.exe" and look for
  // "tanki.exe", so they rely on matching that ignores case.
  bool gameRuns() const { return monitor.isRunning("tanki.exe", monitor.wrapperPIDs(paths)); }

  testkit::TempDir dir;
  AppPaths paths{dir / "support"};
  WrapperFixture fixture{dir / "fixture"};
  ProcessMonitor monitor{HostTools::platformDefaults()};
};

TEST_F(WrapperStart, RunsTheConfiguredProgramAsWineDoesAndEndsWithItsStatus) {
  fixture.setProgramBehaviour("Tanki.exe", {.lifetimeSeconds = 1.5, .exitStatus = 4});
  auto wrapper =
      startWrapper(paths, {{"WINEPREFIX", paths.winePrefixDir().string()}, {"WINEDLLOVERRIDES", "fusion=b"}});

  ASSERT_TRUE(testkit::waitUntil([&] { return gameRuns(); }));
  auto pids = monitor.wrapperPIDs(paths);
  ASSERT_EQ(pids.size(), 1u);
  // The configured "/Games/..." path reaches the process as a C: path with backslashes, as under
  // Wine.
  EXPECT_EQ(host::processArguments(pids[0])->front(), "C:\\Games\\Tanki & Co\\TANKI.EXE");

  // The wrapper ends with the program's own status, 4 here.
  EXPECT_EQ(wrapper.wait().status, 4);
  EXPECT_EQ(monitor.wrapperPIDs(paths), std::vector<int32_t>{});
  auto runs = fixture.runs();
  ASSERT_EQ(runs.size(), 2u);  // the prefix creation of installWrapper, then this start
  EXPECT_FALSE(runs[1].createdPrefix);
  EXPECT_EQ(runs[1].program, "/Games/Tanki & Co/TANKI.EXE");
  EXPECT_EQ(runs[1].flags, "/q /norestart");
  EXPECT_EQ(runs[1].winePrefix, paths.winePrefixDir().string());
  EXPECT_EQ(runs[1].dllOverrides, "fusion=b");
  EXPECT_EQ(runs[1].workingDirectory, paths.supportRoot());
}

TEST_F(WrapperStart, AProgramCanAppearLateOrExitAtOnce) {
  // The program appears only 2 s after the start and would then run for 30 s.
  fixture.setProgramBehaviour("TANKI.EXE", {.startDelaySeconds = 2, .lifetimeSeconds = 30});
  auto late = startWrapper(paths, {});
  // Once Sikarugir has recorded the start it waits out the delay.
  ASSERT_TRUE(testkit::waitUntil([&] { return fixture.runs().size() == 2; }));
  EXPECT_FALSE(gameRuns()) << "the program appeared before its delay";
  EXPECT_FALSE(late.poll()) << "the wrapper ended during the delay";
  ASSERT_TRUE(testkit::waitUntil([&] { return gameRuns(); }));
  // Ending the wrapper takes its program with it.
  late.kill(SIGTERM);
  // 143 is 128 plus SIGTERM's 15, the usual status for a shell ended by that signal.
  EXPECT_EQ(late.wait().status, 143);
  EXPECT_TRUE(testkit::waitUntil([&] { return monitor.wrapperPIDs(paths).empty(); }));

  fixture.setProgramBehaviour("tanki.exe", {.lifetimeSeconds = 0});
  auto quick = startWrapper(paths, {});
  EXPECT_EQ(quick.wait().status, 0);
  // The wrapper was started with no environment entries, so no DLL overrides may be recorded.
  EXPECT_FALSE(fixture.runs().back().dllOverrides) << "WINEDLLOVERRIDES appeared from nowhere";
}

TEST_F(WrapperStart, AnInstallerCanHandOverToTheProgramItInstalled) {
  testkit::writeFile(paths.driveCDir() / "LGC_Install.exe", "MZ");
  configureProgram(paths, "/LGC_Install.exe", "");
  const std::string client = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";
  // The installer runs 1 s and then hands over to lgc.exe, which runs 1 s more. The wrapper must
  // wait through both before it ends with status 0.
  fixture.setProgramBehaviour("LGC_Install.exe",
                              {.lifetimeSeconds = 1, .successor = client, .successorLifetimeSeconds = 1});
  auto wrapper = startWrapper(paths, {});

  auto runs = [&](std::string_view program) { return monitor.isRunning(program, monitor.wrapperPIDs(paths)); };
  ASSERT_TRUE(testkit::waitUntil([&] { return runs("lgc_install.exe"); }));
  ASSERT_TRUE(testkit::waitUntil([&] { return runs("lgc.exe"); }));
  auto pids = monitor.wrapperPIDs(paths);
  // At the handover only the successor may remain among the wrapper's processes.
  ASSERT_EQ(pids.size(), 1u) << "the installer still runs beside its successor";
  EXPECT_EQ(host::processArguments(pids[0])->front(), client);
  EXPECT_EQ(wrapper.wait().status, 0);
  EXPECT_EQ(monitor.wrapperPIDs(paths), std::vector<int32_t>{});
}

TEST_F(WrapperStart, AProgramMissingFromDriveCEndsTheWrapperAtOnce) {
  fs::remove(paths.driveCDir() / "Games/Tanki & Co/TANKI.EXE");
  auto wrapper = startWrapper(paths, {});
  // A missing program ends the wrapper at once with status 53 and leaves no wrapper process.
  EXPECT_EQ(wrapper.wait().status, 53);
  EXPECT_EQ(monitor.wrapperPIDs(paths), std::vector<int32_t>{});
}

}  // namespace
}  // namespace basalt
