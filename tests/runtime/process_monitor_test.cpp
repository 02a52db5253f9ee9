#include "basalt/runtime/process_monitor.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "testkit/wrapper_fixture.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;
using Pids = std::vector<int32_t>;

TEST(ProcessMonitor, ParsesTheListersOutputStrictly) {
  struct Case {
    const char* what;
    std::string output;
    Pids expected;
  } cases[] = {
      {"nothing", "", {}},
      {"one per line", "812\n77\n", {77, 812}},
      {"blank lines, spaces and tabs, a plus sign", "\n\n  412 \t\n+1234\n\n", {412, 1234}},
      {"duplicates removed, ascending", "30\n10\n30\n20\n10\n", {10, 20, 30}},
      {"not a whole number", "abc\n12abc\n+-5\n+\n-\n1 2\n0x10\n7\n", {7}},
      {"32-bit bounds", "2147483647\n2147483648\n-2147483648\n-2147483649\n99999999999\n", {-2147483648, 2147483647}},
      {"every kind of line break", "1\r\n2\r3\v4\f5\u00856\u20287\u20298", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"no final line break", "5\n6", {5, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessMonitor::parseProcessIDs(c.output), c.expected) << c.what;
}

TEST(ProcessMonitor, ListsTheWrapperExecutablesInOrder) {
  AppPaths paths(fs::path("/support"));
  const std::string unix = "/support/Runtime.noindex/Wrapper.app/Contents/SharedSupport/wine/lib/wine/x86_64-unix/";
  const std::string macos = "/support/Runtime.noindex/Wrapper.app/Contents/MacOS/";
  std::vector<fs::path> expected{
      unix + "wine",
      unix + "wine-treadbox",
      "/support/Runtime.noindex/Wrapper.app/Contents/SharedSupport/wine/bin/wineserver",
      macos + "Sikarugir",
      macos + "launcher",
      unix + "Lesta Game Center",
      unix + "Mir Tankov",
      unix + "most",
  };
  EXPECT_EQ(WineRuntime::wrapperEngine().executables(paths), expected);
}

// A stand-in lister that records its arguments, one per line, and prints
// the given output.
struct RecordingLister {
  explicit RecordingLister(const testkit::TempDir& dir, std::string_view output)
      : script(dir / "lsof"), record(dir / "lsof.args") {
    testkit::writeScript(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\nprintf '" +
                                     std::string(output) + "'\nexit 1\n");
  }
  HostTools tools() const {
    HostTools tools = HostTools::platformDefaults();
    tools.lsof = script;
    return tools;
  }
  bool ran() const { return fs::exists(record); }
  std::string arguments() const { return testkit::readFile(record); }

  fs::path script;
  fs::path record;
};

TEST(ProcessMonitor, AsksTheListerAboutTheExecutablesThatExistInTableOrder) {
  testkit::TempDir dir;
  AppPaths paths(dir / "support");
  RecordingLister lister(dir, "300\\n 100\\n300\\n");
  ProcessMonitor monitor(lister.tools());

  // Before the wrapper exists nothing is started at all.
  EXPECT_EQ(monitor.wrapperPIDs(paths), Pids{});
  EXPECT_FALSE(lister.ran());

  auto executables = WineRuntime::wrapperEngine().executables(paths);
  for (size_t index : {7, 2, 4, 0})
    testkit::writeFile(executables[index], "image");  // most, wineserver, launcher, wine
  // The lister exits 1 (as lsof does when one file has no process); its
  // output still counts.
  EXPECT_EQ(monitor.wrapperPIDs(paths), (Pids{100, 300}));
  EXPECT_EQ(lister.arguments(), "-t\n-a\n-d\ntxt\n" + executables[0].string() + "\n" + executables[2].string() + "\n" +
                                    executables[4].string() + "\n" + executables[7].string() + "\n");
}

TEST(ProcessMonitor, AFailedListingIsToldApartAndKeepsTheGateClosed) {
  testkit::TempDir dir;
  AppPaths paths(dir / "support");
  HostTools tools = HostTools::platformDefaults();
  tools.lsof = dir / "lsof";
  ProcessMonitor monitor(tools);

  // Before the wrapper exists nothing can run, whatever the lister is like.
  EXPECT_EQ(monitor.listWrapperPIDs(paths), Pids{});
  EXPECT_FALSE(monitor.wrapperMayBeBusy(paths));

  testkit::writeFile(paths.wineServerBinary(), "image");
  struct Case {
    const char* what;
    std::optional<std::string> script;  // the lister's body; none: no lister at all
    std::optional<Pids> listed;
    bool busy;
  } cases[] = {
      {"processes for every file", "printf '12\\n7\\n'", Pids{7, 12}, true},
      {"status 1 without a word: some file has no process", "printf '12\\n'; exit 1", Pids{12}, true},
      {"status 1 without a word: no process at all", "exit 1", Pids{}, false},
      {"a remark on error output with status 0", "echo note >&2; printf '5\\n'", Pids{5}, true},
      {"status 1 with a complaint", "echo 'lsof: status error on /x: No such file or directory' >&2; exit 1",
       std::nullopt, true},
      {"the real lister that cannot look at one of its files", "exec /usr/bin/lsof \"$@\" /no/such/file", std::nullopt,
       true},
      {"status 2 with text", "printf '12\\n'; echo boom >&2; exit 2", std::nullopt, true},
      {"ended by a signal after part of its output", "printf '12\\n'; kill -KILL $$", std::nullopt, true},
      {"output that is not UTF-8", "printf '12\\n\\377\\n'", std::nullopt, true},
      {"a lister that cannot be started", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    fs::remove(tools.lsof);
    if (c.script) testkit::writeScript(tools.lsof, "#!/bin/sh\n" + *c.script + "\n");
    EXPECT_EQ(monitor.listWrapperPIDs(paths), c.listed) << c.what;
    EXPECT_EQ(monitor.wrapperMayBeBusy(paths), c.busy) << c.what;
    // The query behind the state answers never fails: a failed listing shows nothing.
    EXPECT_EQ(monitor.wrapperPIDs(paths), c.listed.value_or(Pids{})) << c.what;
  }
}

// A real process running `sleep` under the first argument `argv0`.
ChildProcess startWithArgv0(const std::string& argv0) {
  return ChildProcess::start({.executable = "/bin/bash", .arguments = {"-c", "exec -a \"$0\" sleep 30", argv0}});
}

bool showsArgv0(const ChildProcess& child, const std::string& argv0) {
  return testkit::waitUntil([&] {
    return testkit::readFile("/proc/" + std::to_string(child.pid()) + "/cmdline").rfind(argv0 + '\0', 0) == 0;
  });
}

TEST(ProcessMonitor, MatchesTheWindowsProgramByTheLastPieceOfTheFirstArgument) {
  struct Case {
    std::string argv0;
    const char* name;
    bool matches;
  } cases[] = {
      {"C:\\Games\\Tanki\\TANKI.EXE", "tanki.exe", true},
      {"C:\\Games\\", "Games", true},
      {"/Applications/Lesta/lgc.exe", "LGC.EXE", true},
      {"C:/Program Files\\Lesta/Most Tanki\\Tanki.Most.exe", "tanki.most.exe", true},
      {"C:\\Games\\Tanki\\TANKI.EXE", "Tanki", false},
      {"C:\\Games\\Tanki.exe.bak", "Tanki.exe", false},
      {"C:\\Games\\Tanki\\TANKI.EXE", "", false},
  };
  ProcessMonitor monitor(HostTools::platformDefaults());
  for (const auto& c : cases) {
    auto child = startWithArgv0(c.argv0);
    ASSERT_TRUE(showsArgv0(child, c.argv0)) << c.argv0;
    EXPECT_EQ(monitor.isRunning(c.name, {child.pid()}), c.matches) << c.argv0 << " / " << c.name;
  }
}

TEST(ProcessMonitor, SkipsProcessesThatAreGoneAndLooksAtEveryOther) {
  auto gone = startWithArgv0("C:\\Games\\Tanki\\TANKI.EXE");
  int32_t gonePid = gone.pid();
  gone.kill(SIGKILL);
  gone.wait();
  auto other = startWithArgv0("C:\\lgc.exe");
  auto game = startWithArgv0("C:\\Games\\Tanki\\TANKI.EXE");
  ASSERT_TRUE(showsArgv0(other, "C:\\lgc.exe"));
  ASSERT_TRUE(showsArgv0(game, "C:\\Games\\Tanki\\TANKI.EXE"));

  ProcessMonitor monitor(HostTools::platformDefaults());
  EXPECT_FALSE(monitor.isRunning("tanki.exe", {gonePid}));
  EXPECT_TRUE(monitor.isRunning("tanki.exe", {gonePid, other.pid(), game.pid()}));
  EXPECT_FALSE(monitor.isRunning("tanki.exe", {}));
}

// While the machine's Wine loads a program, its loader still names itself
// first and the program second; once the program's code runs, the program
// is first. isRunning counts both (a second Play must not start a launcher
// that is still loading); hasStarted only the second, so that a start check
// does not take a program for open that may yet end at once. The wrapper's
// engine names the program first from the start.
TEST(ProcessMonitor, TellsAProgramThatWineStillLoadsFromOneThatRuns) {
  testkit::TempDir dir;
  // A stand-in loader where the machine's Wine keeps its own, beside a
  // `wine`: a shell, which runs the file its first argument names, so that
  // the program's Windows path is its second argument as while Wine loads
  // it. The shell stays while sleep runs as its child.
  const fs::path loader = dir / "usr/lib/wine/wine64";
  fs::create_directories(loader.parent_path());
  fs::copy_file("/bin/sh", loader);
  testkit::writeScript(dir / "usr/bin/wine", "#!/bin/sh\n");
  const std::string program = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";
  testkit::writeFile(dir / "work" / program, "sleep 30\n:\n");
  const ProcessMonitor machineWine(HostTools::platformDefaults(), ProcessMonitor::defaultListingTimeLimit,
                                   WineRuntime::machineWine(dir / "usr/bin/wine"));
  const ProcessMonitor wrapperEngine(HostTools::platformDefaults());

  auto loading = ChildProcess::start({.executable = loader, .arguments = {program}, .workingDirectory = dir / "work"});
  ASSERT_TRUE(showsArgv0(loading, loader.string()));
  auto running = startWithArgv0(program);
  ASSERT_TRUE(showsArgv0(running, program));

  EXPECT_TRUE(machineWine.isRunning("lgc.exe", {loading.pid()}));
  EXPECT_FALSE(machineWine.hasStarted("lgc.exe", {loading.pid()}));
  EXPECT_TRUE(machineWine.hasStarted("lgc.exe", {loading.pid(), running.pid()}));
  EXPECT_TRUE(wrapperEngine.hasStarted("lgc.exe", {running.pid()}));
  EXPECT_FALSE(wrapperEngine.isRunning("lgc.exe", {loading.pid()}));
}

// The real lister over a wrapper laid out by the template fixture, with the
// stand-in image running as Wine runs a Windows program.
TEST(ProcessMonitor, FindsAProgramRunningInTheWrapperWithTheRealLister) {
  testkit::TempDir dir;
  AppPaths paths(dir / "support");
  testkit::WrapperFixture fixture(dir / "fixture");
  fixture.installWrapper(paths, {}, {}, /*createPrefix=*/false);
  ProcessMonitor monitor(HostTools::platformDefaults());
  // lsof exits 1 when none of the files has a process: an empty listing,
  // not a failed one.
  EXPECT_EQ(monitor.listWrapperPIDs(paths), Pids{});
  EXPECT_FALSE(monitor.wrapperMayBeBusy(paths));

  auto game = testkit::WrapperFixture::startStandIn(paths, "C:\\Games\\Tanki\\TANKI.EXE");
  // An unrelated process with the same first argument but another image is
  // not a wrapper process.
  auto outsider = startWithArgv0("C:\\Games\\Tanki\\TANKI.EXE");
  ASSERT_TRUE(testkit::waitUntil([&] { return monitor.wrapperPIDs(paths) == Pids{game.pid()}; }))
      << ::testing::PrintToString(monitor.wrapperPIDs(paths));
  auto pids = monitor.wrapperPIDs(paths);
  EXPECT_TRUE(monitor.isRunning("tanki.exe", pids));
  EXPECT_FALSE(monitor.isRunning("lgc.exe", pids));
  // One image of several runs: lsof exits 1 for the others, silently.
  EXPECT_EQ(monitor.listWrapperPIDs(paths), Pids{game.pid()});
  EXPECT_TRUE(monitor.wrapperMayBeBusy(paths));

  game.kill(SIGKILL);
  game.wait();
  EXPECT_EQ(monitor.listWrapperPIDs(paths), Pids{});
  EXPECT_FALSE(monitor.wrapperMayBeBusy(paths));
}

}  // namespace
}  // namespace basalt
