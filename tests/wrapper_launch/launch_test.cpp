// The first installation, Play and the start of programs, end to end: the
// fixture's template, engine, DXMT and the publisher's installer served over
// loopback HTTP, a fake Apple Silicon Mac, and the fixture's Sikarugir
// running stand-in Windows programs that the real process monitor sees.

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "basalt/support/cancellation.h"
#include "basalt/support/sha256.h"
#include "testkit/http_server.h"
#include "testkit/macho_images.h"
#include "testkit/operation_reports.h"
#include "testkit/recording_tools.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/wait.h"
#include "testkit/wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using basalt::WrapperLaunchResult;
using basalt::WrapperManagerError;
using basalt::WrapperStep;
using Kind = WrapperStep::Kind;
using State = basalt::WrapperInstallState;

// The Windows path of the publisher's launcher. The installer hands over to it, and
// finishInstaller writes the same file under drive C.
const char* const kClientWindowsPath = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";

// Launch waits short enough for tests; the product's pace otherwise.
basalt::WrapperTiming quickTiming() {
  // Starts from the fixture's quick timing and only sets a 3 s launch limit, so tests that reach
  // the limit stay short.
  basalt::WrapperTiming timing = testkit::WrapperFixture::quickTiming();
  timing.launchTimeLimit = 3s;
  return timing;
}

using Recorder = testkit::OperationReports;

class LaunchTest : public testing::Test {
 protected:
  // The member initializers (members are declared with environment first) run before this body.
  // That is why environment.root() and the fixture are ready when the archives are published.
  LaunchTest() : fixture(environment.root() / "fixture"), recording(environment.root() / "tools") {
    testkit::writeFile(rosetta, "Rosetta 2 translator");
    auto publish = [&](const fs::path& archive) {
      server.serve("/" + archive.filename().string(), testkit::Reply::file(archive));
      return basalt::ComponentDescriptor{.name = archive.filename().string(),
                                         .file = archive.filename().string(),
                                         .url = server.url("/" + archive.filename().string()),
                                         .sha256 = basalt::fileSha256Hex(archive)};
    };
    manifest.templateArchive = publish(fixture.makeTemplateArchive());
    manifest.engine = publish(fixture.makeEngineArchive());
    manifest.dxmt = publish(fixture.makeDXMTArchive());
    server.serve("/LGC_Install.exe", testkit::Reply::bytes("publisher's installer"));
    // The profile ties the test together: lgc.exe is what the search looks for, and Tanki.exe is
    // the pattern that identifies the game's process.
    manifest.game = basalt::GameProfile{.title = "Мир танков",
                                        .installerURL = server.url("/LGC_Install.exe"),
                                        .installerFileName = "LGC_Install.exe",
                                        .executableSearchName = "lgc.exe",
                                        .gameProcessPattern = "Tanki.exe",
                                        .gameLogRelativePath = "Games/Tanki"};
  }
  ~LaunchTest() override { testkit::WrapperFixture::killWrapperProcesses(paths()); }

  const basalt::AppPaths& paths() const { return environment.paths(); }
  // Every manager shares the same paths and recording tools. Only the timing varies, and no
  // resources are given, so no NGX bridge is installed.
  basalt::WrapperManager manager(basalt::WrapperTiming timing = quickTiming()) const {
    return environment.wrapperManager(paths(), testkit::hostResolverLibrary(), std::nullopt, tools(), timing);
  }
  // The recording tools on a Mac with Rosetta 2 installed, unless told otherwise.
  basalt::HostTools tools() const {
    // Rosetta counts as installed while the file at rosetta exists; the Mac checks remove it to
    // show the opposite.
    basalt::HostTools tools = recording.tools();
    tools.rosetta = rosetta;
    return tools;
  }
  // What the publisher's installer leaves behind once the user finishes it.
  void finishInstaller() const {
    testkit::writeFile(paths().driveCDir() / "Program Files/Lesta/GameCenter/lgc.exe", "publisher's launcher");
  }

  // Declared first so that it is constructed first; the initializers of fixture, recording and
  // rosetta use its root.
  testkit::TestEnvironment environment;
  testkit::WrapperFixture fixture;
  testkit::RecordingTools recording;
  testkit::HttpServer server;
  fs::path rosetta = environment.root() / "rosetta";
  basalt::ComponentsManifest manifest;
  Recorder recorder;
};

TEST_F(LaunchTest, AnInstallationFromNothingRunsThePublishersInstallerThatHandsOverToItsLauncher) {
  fixture.setProgramBehaviour("LGC_Install.exe", {.lifetimeSeconds = 2, .successor = kClientWindowsPath});
  auto wrapper = manager();
  EXPECT_EQ(wrapper.queries().inspectState(manifest), State::notInstalled());

  EXPECT_EQ(wrapper.installation().install(manifest, recorder.onStep(), recorder.onLog()),
            WrapperLaunchResult::requested);

  // Only plain steps are listed here; the download is checked on its own through sawDownload.
  EXPECT_EQ(recorder.plainSteps(),
            (std::vector<Kind>{Kind::checkingSystem, Kind::unpackingWrapper, Kind::installingDXMT, Kind::creatingPrefix,
                               Kind::launchingInstaller}));
  EXPECT_TRUE(recorder.sawDownload());
  EXPECT_THAT(recorder.logs(), testing::IsSupersetOf(
                                   {"Скачивание: Мир танков...", "Запуск установщика LGC_Install.exe внутри Wine..."}));
  EXPECT_EQ(testkit::readFile(paths().driveCDir() / "LGC_Install.exe"), "publisher's installer");
  // The fixture's Sikarugir records each run. The last one must be the installer, in the wrapper's
  // prefix, with no DLL overrides.
  const auto lastRun = fixture.runs().back();
  EXPECT_EQ(lastRun.program, "/LGC_Install.exe");
  EXPECT_EQ(lastRun.winePrefix, paths().winePrefixDir().string());
  EXPECT_EQ(lastRun.dllOverrides, std::nullopt);
  // The wrapper is ready, but without lgc.exe on drive C the client is still missing.
  EXPECT_EQ(wrapper.queries().inspectState(manifest), State::wrapperReadyNeedsClient());

  // While the installer (or what it handed over to) runs, a second
  // installation is refused without touching anything.
  try {
    // If install returns normally, ADD_FAILURE reports it. An error of another type would escape
    // the catch and fail the test.
    wrapper.installation().install(manifest, recorder.onStep(), recorder.onLog());
    ADD_FAILURE() << "a second installation started";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), WrapperManagerError::Kind::wrapperInUse);
  }
  ASSERT_TRUE(testkit::waitUntil([&] { return testkit::WrapperFixture::runs(paths(), "lgc.exe"); }, 10s))
      << "the hand-over to the launcher";

  finishInstaller();
  // The state now carries the launcher's path relative to drive C.
  EXPECT_EQ(wrapper.queries().inspectState(manifest), State::ready("/Program Files/Lesta/GameCenter/lgc.exe"));
}

TEST_F(LaunchTest, AnInterruptedInstallationStartsTheInstallerAgainWithoutCheckingOrDownloading) {
  auto wrapper = manager();
  ASSERT_EQ(wrapper.installation().install(manifest, recorder.onStep(), recorder.onLog()),
            WrapperLaunchResult::requested);
  // Kills the installer before it hands over, so no launcher is left running.
  testkit::WrapperFixture::killWrapperProcesses(paths());  // the user closed the installer
  const size_t requestsBefore = server.requests().size();
  // An x86_64 Mac would fail the system check. The relaunch can pass only by skipping the check.
  environment.machine().setMachineName("x86_64");  // a check now would fail

  Recorder again;
  EXPECT_EQ(wrapper.installation().install(manifest, again.onStep(), again.onLog()), WrapperLaunchResult::requested);
  EXPECT_EQ(again.plainSteps(), std::vector<Kind>{Kind::launchingInstaller});
  // No new HTTP request means nothing was downloaded again.
  EXPECT_EQ(server.requests().size(), requestsBefore);
}

TEST_F(LaunchTest, TheMacsChecksStopTheFullPathBeforeAnyDownload) {
  struct Case {
    const char* what;
    std::function<void(testkit::FakeMachineFacts&)> arrange;
    const char* message;
    bool withRosetta = true;
  };
  const std::vector<Case> cases{
      {"an Intel Mac", [](auto& mac) { mac.setMachineName("x86_64"); },
       "Требуется Mac с Apple Silicon (обнаружена архитектура x86_64)."},
      {"4 GB free on the support root's volume",
       [](auto& mac) {
         // 4LL << 30 is 4294967296 bytes (4 GiB) of 4 GiB, below the 5 GB the check asks for.
         mac.setVolumeCapacity(basalt::host::VolumeCapacity{4LL << 30, 4LL << 30});
       },
       "Недостаточно места на диске: свободно 4 ГБ, требуется 5 ГБ."},
      {"no Rosetta 2", [](auto&) {}, "Rosetta 2 не установлена. Установите Rosetta 2 и повторите попытку.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::FakeMachineFacts& mac = environment.machine();
    // The environment is shared across cases, so the machine name and free space are reset before
    // each case arranges its own fault.
    mac.setMachineName("arm64");
    mac.setVolumeCapacity(basalt::host::VolumeCapacity{testkit::FakeMachineFacts::defaultFreeBytes,
                                                       testkit::FakeMachineFacts::defaultFreeBytes});
    c.arrange(mac);
    if (c.withRosetta)
      testkit::writeFile(rosetta, "Rosetta 2 translator");
    else
      fs::remove(rosetta);
    Recorder failing;
    auto wrapper = manager();
    try {
      wrapper.installation().install(manifest, failing.onStep(), failing.onLog());
      ADD_FAILURE() << "installed";
    } catch (const WrapperManagerError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(failing.plainSteps(), std::vector<Kind>{Kind::checkingSystem});
    // The requests are counted over all cases, so a download in any case also fails every later
    // case.
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(LaunchTest, PlayPointsTheWrapperAtTheLauncherStartsItAndMarksTheInstallation) {
  fixture.installWrapper(paths());
  finishInstaller();
  auto wrapper = manager();

  // Play on an installed wrapper with the launcher present goes straight to launchingClient.
  EXPECT_EQ(wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog()),
            WrapperLaunchResult::requested);
  EXPECT_EQ(recorder.plainSteps(), std::vector<Kind>{Kind::launchingClient});
  EXPECT_THAT(recorder.logs(), testing::Contains("Запуск Мир танков (/Program Files/Lesta/GameCenter/lgc.exe)..."));
  EXPECT_EQ(fixture.runs().back().program, "/Program Files/Lesta/GameCenter/lgc.exe");
  // The marker is written only once the start succeeds; the tests that refuse or fail Play check
  // that it is absent.
  EXPECT_TRUE(fs::exists(paths().installedMarkerFile()));
  // The host-resolver library must already be in Wine's x86_64-unix folder when the program
  // starts.
  EXPECT_TRUE(fs::exists(paths().wineDir() / "lib/wine/x86_64-unix/libpalisade.dylib")) << "patched before the start";

  // Pressed again while the launcher runs: nothing is started.
  const size_t runsBefore = fixture.runs().size();
  // A launcher that is still running makes Play answer alreadyRunning without starting another.
  EXPECT_EQ(wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog()),
            WrapperLaunchResult::alreadyRunning);
  EXPECT_EQ(fixture.runs().size(), runsBefore);
}

TEST_F(LaunchTest, TheGameRunningAnswersAlreadyRunningAndAnyOtherProgramRefusesPlay) {
  fixture.installWrapper(paths());
  finishInstaller();
  auto wrapper = manager();
  {
    // Upper case TANKI.EXE still counts as the game against the pattern Tanki.exe.
    auto game = testkit::WrapperFixture::startStandIn(paths(), "C:\\Games\\Tanki\\TANKI.EXE");
    EXPECT_EQ(wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog()),
              WrapperLaunchResult::alreadyRunning);
  }
  testkit::WrapperFixture::killWrapperProcesses(paths());
  // Any other program of the wrapper refuses Play, and no installed marker is written.
  auto other = testkit::WrapperFixture::startStandIn(paths(), "C:\\windows\\system32\\winecfg.exe");
  try {
    wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog());
    ADD_FAILURE() << "started beside another program";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), WrapperManagerError::Kind::wrapperInUse);
  }
  EXPECT_FALSE(fs::exists(paths().installedMarkerFile()));
}

// Wine's server and services stay a few seconds after the game closes. Play
// pressed then waits for them instead of refusing; Wine processes that stay
// beyond the wait still keep the wrapper as in use.
TEST_F(LaunchTest, PlayRightAfterTheGameClosedWaitsForWinesOwnProcesses) {
  fixture.installWrapper(paths());
  finishInstaller();
  basalt::WrapperTiming timing = quickTiming();
  // With only 1 s of waiting, services.exe (given 30 s here) outlives the wait and keeps the
  // wrapper in use.
  timing.wineLingerWait = std::chrono::seconds(1);
  {
    auto lingering = testkit::WrapperFixture::startStandIn(paths(), "C:\\windows\\system32\\services.exe", 30);
    try {
      manager(timing).programs().launchClient(manifest, recorder.onStep(), recorder.onLog());
      ADD_FAILURE() << "started while Wine's services stayed past the wait";
    } catch (const WrapperManagerError& error) {
      EXPECT_EQ(error.kind(), WrapperManagerError::Kind::wrapperInUse);
    }
  }
  testkit::WrapperFixture::killWrapperProcesses(paths());

  // Besides the services, every session's start runs the menu builder and
  // wineboot, which may outlive a program that closed at once.
  timing.wineLingerWait = std::chrono::seconds(20);
  auto services = testkit::WrapperFixture::startStandIn(paths(), "C:\\windows\\system32\\services.exe", 1.5);
  auto desktop = testkit::WrapperFixture::startStandIn(paths(), "C:\\windows\\system32\\explorer.exe", 1.5);
  auto menus = testkit::WrapperFixture::startStandIn(paths(), "C:\\windows\\system32\\winemenubuilder.exe", 1.5);
  auto boot = testkit::WrapperFixture::startStandIn(paths(), "C:\\windows\\system32\\wineboot.exe", 1.5);
  // A process whose program cannot be named (as one that has just ended
  // between the listing and the look at its arguments) is waited for too.
  auto unnamed = basalt::ChildProcess::start(
      {.executable = "/bin/bash",
       .arguments = {"-c", "exec -a '' \"$0\" 1.5",
                     (paths().wineDir() / testkit::WrapperFixture::standInRelativePath).string()}});
  // Play succeeds once every lingering process, the unnamed one included, has ended within the
  // wait.
  EXPECT_EQ(manager(timing).programs().launchClient(manifest, recorder.onStep(), recorder.onLog()),
            WrapperLaunchResult::requested);
}

TEST_F(LaunchTest, AStartEndsAsTheWrapperAndItsProgramDo) {
  fixture.installWrapper(paths());
  finishInstaller();
  struct Case {
    const char* what;
    testkit::ProgramBehaviour behaviour;
    // An empty result means the case expects the closedDuringLaunch error instead of a value.
    std::optional<WrapperLaunchResult> result;  // nullopt: closedDuringLaunch
  };
  const std::vector<Case> cases{
      {"the program closes at once", {.lifetimeSeconds = 0, .exitStatus = 1}, std::nullopt},
      {"the program is still on its way at the limit", {.startDelaySeconds = 20}, WrapperLaunchResult::starting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's processes, so each case starts with the wrapper free.
    testkit::WrapperFixture::killWrapperProcesses(paths());
    fixture.setProgramBehaviour("lgc.exe", c.behaviour);
    auto wrapper = manager();
    if (c.result) {
      EXPECT_EQ(wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog()), *c.result);
    } else {
      try {
        wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog());
        ADD_FAILURE() << "no error";
      } catch (const WrapperManagerError& error) {
        EXPECT_EQ(error.kind(), WrapperManagerError::Kind::closedDuringLaunch);
      }
    }
    // Neither an error nor a start still under way writes the installed marker.
    EXPECT_FALSE(fs::exists(paths().installedMarkerFile()));
  }
}

TEST_F(LaunchTest, AStartedProgramOutlivesTheManagerAndAStoppedWait) {
  fixture.installWrapper(paths());
  finishInstaller();
  // The launcher appears after 2 s and then stays up for 30 s, so it outlives both the stop and
  // the manager.
  fixture.setProgramBehaviour("lgc.exe", {.startDelaySeconds = 2, .lifetimeSeconds = 30});
  std::stop_source stop;
  {
    auto wrapper = manager();
    const size_t runsBefore = fixture.runs().size();
    // Requests the stop only after the fixture has recorded the new run. The stop then lands while
    // launchClient is waiting, not before it starts the program.
    std::thread quitter([&] {
      // The launcher quits while it waits for the started program.
      testkit::waitUntil([&] { return fixture.runs().size() > runsBefore; }, 30s);
      stop.request_stop();
    });
    // A stopped wait surfaces as OperationCancelled rather than as a launch result.
    EXPECT_THROW(wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog(), stop.get_token()),
                 basalt::OperationCancelled);
    quitter.join();
  }
  // The program was started by the wrapper, so it keeps running after the manager and its wait are
  // gone.
  EXPECT_TRUE(testkit::waitUntil([&] { return testkit::WrapperFixture::runs(paths(), "lgc.exe"); }, 10s))
      << "the program came up after the manager was gone";
}

TEST_F(LaunchTest, TheFirstLookComesOnlyAfterThePollInterval) {
  fixture.installWrapper(paths());
  finishInstaller();
  auto wrapper = manager(basalt::WrapperTiming{});  // the product's 45 s and 650 ms
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(wrapper.programs().launchClient(manifest, recorder.onStep(), recorder.onLog()),
            WrapperLaunchResult::requested);
  // The fixture's launcher is up at once, yet launchClient cannot return before a full 650 ms poll
  // interval, because its first look comes only after that interval.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 650ms);
}

}  // namespace
