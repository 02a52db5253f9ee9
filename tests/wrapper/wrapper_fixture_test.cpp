// The test kit's wrapper fixture and recording tools where the tests of the
// wrapper build rely on them behaving as the real parts do: the Wine server
// that outlives prefix creation, the engine that the runtime patches edit
// for real, and the tools that record, fail or stop a build at a step.

#include "testkit/wrapper_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <map>

#include "basalt/host/process_info.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "basalt/wrapper/wrapper_tool.h"
#include "testkit/macho_images.h"
#include "testkit/recording_tools.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/tool_runs.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;
using Pids = std::vector<int32_t>;
using Calls = std::vector<std::vector<std::string>>;

// Three cases share one wrapper installed without a prefix: a 1.5 s linger with success, the same
// linger with prefix creation exiting 3, and no linger.
TEST(WrapperFixtureServer, PrefixCreationLeavesADetachedServerForItsLingerWhateverItsOutcome) {
  testkit::TempDir dir;
  AppPaths paths(dir / "support");
  testkit::WrapperFixture fixture(dir / "fixture");
  fixture.installWrapper(paths, {}, {}, /*createPrefix=*/false);
  const ProcessMonitor monitor(HostTools::platformDefaults());
  const fs::path sikarugir = paths.wrapperMacOSDir() / "Sikarugir";

  struct Case {
    double linger;
    int status;
  };
  for (const Case c : {Case{1.5, 0}, Case{1.5, 3}, Case{0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "linger " << c.linger << ", status " << c.status);
    fixture.setServerLinger(c.linger);
    fixture.failPrefixCreation(c.status);
    // runProcess reads both output pipes to their end: a server that held
    // one would keep it waiting until the server is gone.
    try {
      runWrapperTool(testkit::toolRun(sikarugir, {"WSS-wineprefixcreate"}));
      // Reaching here means the tool returned normally, which only the status 0 case may do. A
      // failing case lands in the catch, whose exit code must match.
      EXPECT_EQ(c.status, 0);
    } catch (const WrapperManagerError& error) {
      // std::get throws if the payload is not a CommandFailure, so any other error kind fails the
      // test too.
      EXPECT_EQ(std::get<WrapperManagerError::CommandFailure>(error.payload()).exitCode, c.status);
    }
    const Pids pids = monitor.wrapperPIDs(paths);
    if (c.linger == 0) {
      EXPECT_EQ(pids, Pids{});
      continue;
    }
    ASSERT_EQ(pids.size(), 1u) << "the server is not running after the command";
    // The one remaining process was started as the wineserver binary, so it is the server itself.
    EXPECT_EQ(host::processArguments(pids[0])->front(), paths.wineServerBinary().string());
    // A session of its own: ending the command's process group spares it.
    EXPECT_EQ(::getsid(pids[0]), pids[0]);
    // The test never signals the server, so it must exit by itself within waitUntil's wait.
    EXPECT_TRUE(testkit::waitUntil([&] { return monitor.wrapperPIDs(paths).empty(); }))
        << "the server outlived its linger";
  }
}

// prepareCompatibility runs on the fixture's engine with recording tools behind the manager, so
// every codesign call is logged while the builtin DXMT patch stays off.
TEST(WrapperFixtureEngine, TheRuntimePatchesRunForRealAndLeaveTheStandInAlone) {
  testkit::TestEnvironment environment;
  testkit::RecordingTools tools(environment.root() / "tools");
  testkit::WrapperFixture fixture(environment.root() / "fixture");
  const AppPaths& paths = environment.paths();
  fixture.installWrapper(paths);
  const fs::path unixDir = paths.wineUnixBinary().parent_path();
  const fs::path standIn = paths.wineDir() / testkit::WrapperFixture::standInRelativePath;
  const std::string standInBefore = testkit::readFile(standIn);

  std::vector<std::string> log;
  environment.wrapperManager(paths, testkit::hostResolverLibrary(), std::nullopt, tools.tools())
      .runtime()
      .prepareCompatibility(paths, /*patchBuiltinDXMT=*/false, [&](const std::string& line) { log.push_back(line); });

  // Exactly these two lines reach the callback, in this order.
  EXPECT_EQ(log,
            (std::vector<std::string>{"Обновлён Wine: разрешение имени Mac и отдельный процесс игры для правил VPN.",
                                      "Для «Мира танков» задан режим без рамки."}));
  // The resolver library sits beside the Unix-side modules as libpalisade.dylib, an exact copy of
  // the one given to the manager.
  EXPECT_EQ(testkit::readFile(unixDir / "libpalisade.dylib"), testkit::readFile(testkit::hostResolverLibrary()));
  for (const char* module : {"ws2_32.so", "ntdll.so"}) {
    // Each patched module now holds the @rpath reference to that library, searched as a byte
    // string anywhere in the file.
    EXPECT_NE(testkit::readFile(unixDir / module).find("@rpath/libpalisade.dylib"), std::string::npos) << module;
  }
  // Each staged binary was signed and then verified, by file name.
  std::map<std::string, std::vector<std::string>> signing;
  // Keys are the file name of each call's last argument, the signed path. Values list each call's
  // first argument in call order.
  for (const auto& call : tools.calls("codesign")) {
    signing[fs::path(call.back()).filename().string()].push_back(call.front());
  }
  const std::vector<std::string> signThenVerify{"--force", "--verify"};
  EXPECT_EQ(signing, (std::map<std::string, std::vector<std::string>>{{"Lesta Game Center", signThenVerify},
                                                                      {"Mir Tankov", signThenVerify},
                                                                      {"most", signThenVerify},
                                                                      {"ws2_32.so", signThenVerify},
                                                                      {"ntdll.so", signThenVerify}}));
  EXPECT_TRUE(fs::exists(paths.driveCDir() / "users/Sikarugir/AppData/Roaming/Lesta/MirTankov/preferences.xml"));
  EXPECT_EQ(testkit::readFile(standIn), standInBefore);
}

// Returns nullopt when the tool succeeds, or the CommandFailure payload of the thrown
// WrapperManagerError. Other exceptions reach the test, and any other payload kind makes std::get
// throw.
std::optional<WrapperManagerError::CommandFailure> failureOf(const fs::path& tool,
                                                             const std::vector<std::string>& arguments) {
  try {
    runWrapperTool(testkit::toolRun(tool, arguments));
    return std::nullopt;
  } catch (const WrapperManagerError& error) {
    return std::get<WrapperManagerError::CommandFailure>(error.payload());
  }
}

TEST(RecordingTools, RecordEveryCallAndFailOnlyWhereTold) {
  testkit::TempDir dir;
  testkit::RecordingTools stubs(dir / "tools with 'quotes'");
  const HostTools tools = stubs.tools();
  // Tools the recorder does not cover, such as lsof, keep their platform default paths.
  EXPECT_EQ(tools.lsof, HostTools::platformDefaults().lsof);
  const fs::path archive = testkit::WrapperFixture(dir / "fixture").makeDXMTArchive();

  // tar is the real one behind the recorder.
  fs::create_directories(dir / "out");
  runWrapperTool(testkit::toolRun(tools.tar, {"-xf", archive.string(), "-C", (dir / "out").string()}));
  EXPECT_TRUE(fs::exists(dir / "out/dxmt-v0.60/x86_64-windows/d3d11.dll"));
  EXPECT_EQ(stubs.calls("tar"), (Calls{{"-xf", archive.string(), "-C", (dir / "out").string()}}));

  // A fail rule gives an exit status, error text and optionally an argument a call must carry.
  // Here codesign fails only with --deep, and xattr fails on every call.
  stubs.fail("codesign", 5, "app: resource fork, Finder information, or similar detritus not allowed\n", "--deep");
  stubs.fail("xattr", 1, "xattr: No such xattr: com.apple.quarantine");
  stubs.fail("tar", 2, "tar: Error is not recoverable: exiting now", archive.filename().string());
  EXPECT_EQ(failureOf(tools.codesign, {"--force", "-s", "-", "ws2_32.so"}), std::nullopt);
  // The newline given to fail is trimmed from the reported text.
  EXPECT_EQ(
      failureOf(tools.codesign, {"--force", "--deep", "-s", "-", "Wrapper.app"}),
      (WrapperManagerError::CommandFailure{tools.codesign.string(), 5,
                                           "app: resource fork, Finder information, or similar detritus not allowed"}));
  EXPECT_EQ(
      failureOf(tools.xattr, {"-dr", "com.apple.quarantine", "Wrapper.app"}),
      (WrapperManagerError::CommandFailure{tools.xattr.string(), 1, "xattr: No such xattr: com.apple.quarantine"}));
  // The rule names the archive's bare file name while the call carries its full path, and the call
  // still fails, so matching is not on whole equal arguments.
  EXPECT_EQ(failureOf(tools.tar, {"-xf", archive.string(), "-C", (dir / "out").string()}),
            (WrapperManagerError::CommandFailure{tools.tar.string(), 2, "tar: Error is not recoverable: exiting now"}));
  // A status of 0 lifts the codesign failure, so the --deep call below passes.
  stubs.fail("codesign", 0);
  EXPECT_EQ(failureOf(tools.codesign, {"--force", "--deep", "-s", "-", ""}), std::nullopt);

  // Failed calls are recorded like passing ones, all six in the order they were made.
  EXPECT_EQ(stubs.toolsCalled(), (std::vector<std::string>{"tar", "codesign", "codesign", "xattr", "tar", "codesign"}));
  EXPECT_EQ(stubs.calls("codesign").back(), (std::vector<std::string>{"--force", "--deep", "-s", "-", ""}));
}

TEST(RecordingTools, AHeldCallGoesOnWhenReleasedOrEndsWithTheProcessThatStartedIt) {
  testkit::TempDir dir;
  testkit::RecordingTools stubs(dir / "tools");
  const fs::path codesign = stubs.tools().codesign;
  stubs.hold("codesign", "--deep");

  // A call without the chosen argument runs through.
  runWrapperTool(testkit::toolRun(codesign, {"--verify", "ntdll.so"}));
  // runWrapperTool blocks until the tool ends, so the held call runs on another thread.
  auto held = std::async(std::launch::async, [&] {
    runWrapperTool(testkit::toolRun(codesign, {"--force", "--deep", "-s", "-", "Wrapper.app"}));
  });
  ASSERT_TRUE(stubs.waitUntilHeld("codesign").has_value());
  // 300 ms without the call finishing shows it is really parked, not slow to start.
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the call did not stop";
  stubs.release("codesign");
  // get rethrows anything the released call threw, so the call must finish successfully.
  held.get();

  // A build killed at the held step leaves no stand-in behind.
  stubs.hold("codesign");
  auto build = ChildProcess::start(
      {.executable = "/bin/sh", .arguments = {"-c", "\"$0\" --force --deep -s - app; :", codesign.string()}});
  const auto stub = stubs.waitUntilHeld("codesign");
  ASSERT_TRUE(stub);
  build.kill(SIGKILL);
  build.wait();
  EXPECT_TRUE(testkit::waitUntil([&] { return !host::processIsAlive(*stub); })) << "the held call outlived its build";
}

}  // namespace
}  // namespace basalt
