// A .NET installer that outlasts the launcher's wait, or the launcher that
// started it: the installer keeps the Windows version it runs under for as
// long as it runs, and the next press (Play, "mods", or the main button of
// an unfinished first installation) puts the prefix's own back before it
// starts anything.

#include <signal.h>

#include <functional>

#include "basalt/game/most_compatibility.h"
#include "basalt/host/process.h"
#include "most_test.h"
#include "testkit/macho_images.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace wrapper_most {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using basalt::MostCompatibility;
using basalt::WrapperLaunchResult;
using basalt::WrapperManagerError;
using testkit::Installs;

const Started kClient{"/Program Files/Lesta/GameCenter/lgc.exe", "", std::nullopt, "win10"};

class InterruptedInstaller : public MostTest {
 protected:
  // A listing that fails shows nothing about what runs.
  bool nothingOfTheWrapperRuns() const {
    const auto pids = basalt::ProcessMonitor(recording.tools()).listWrapperPIDs(paths());
    return pids && pids->empty();
  }

  // Presses "mods" in a launcher process of its own and kills that process
  // (SIGKILL) once the .NET 4.8 installer shows.
  void pressModsAndKillTheLauncher() {
    const fs::path manifestFile = environment.root() / "components.json";
    testkit::writeFile(manifestFile, manifestText());
    basalt::ChildProcess launcher = basalt::ChildProcess::start(basalt::ProcessSpec{
        .executable = WRAPPER_MOST_CHILD,
        .arguments = {paths().supportRoot().string(), (environment.root() / "child-tools").string(),
                      testkit::hostResolverLibrary().string(), manifestFile.string()},
        .standardError = basalt::OutputMode::inherit,
    });
    ASSERT_TRUE(testkit::waitUntil([&] { return wrapperRuns(kDotNet48) || launcher.poll().has_value(); }, 60s));
    ASSERT_FALSE(launcher.poll().has_value()) << "the launcher ended before the installer showed";
    launcher.kill(SIGKILL);
    launcher.wait();
  }
};

TEST_F(InterruptedInstaller, AnInstallerStillRunningAtTheLimitKeepsItsVersionUntilItEndsAndPlayRestoresTheOwnOne) {
  fixture.setProgramBehaviour(kDotNet48, {.lifetimeSeconds = 600, .installs = Installs::dotNet48});
  auto wrapper = manager(testkit::WrapperFixture::quickTiming(2s));
  EXPECT_EQ(errorOf([&] { wrapper.modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()); }),
            WrapperManagerError::Kind::launchTimeout);
  EXPECT_EQ(started(),
            (std::vector<Started>{frameworkInstaller(kDotNet40, "winxp64"), frameworkInstaller(kDotNet48, "win7")}));
  EXPECT_TRUE(wrapperRuns(kDotNet48));
  EXPECT_EQ(windowsVersion(), "win7") << "left to the installer that still runs";
  EXPECT_TRUE(versionSwitchRecorded());

  // While it runs, "mods" sees it installing and Play is refused; neither
  // takes its Windows version away.
  testkit::OperationReports later;
  EXPECT_EQ(wrapper.modCatalog().launchMost(manifest, later.onStep(), later.onLog()),
            WrapperLaunchResult::alreadyRunning);
  EXPECT_EQ(errorOf([&] { wrapper.programs().launchClient(manifest, later.onStep(), later.onLog()); }),
            WrapperManagerError::Kind::wrapperInUse);
  EXPECT_EQ(windowsVersion(), "win7");
  EXPECT_EQ(started().size(), 2u);

  // The installer ends; the next Play starts the launcher on the prefix's own version.
  testkit::WrapperFixture::killWrapperProcesses(paths());
  EXPECT_EQ(wrapper.programs().launchClient(manifest, later.onStep(), later.onLog()), WrapperLaunchResult::requested);
  EXPECT_EQ(started().back(), kClient);
  EXPECT_EQ(testkit::readFile(userRegistry()), ownUserRegistry);
  EXPECT_FALSE(versionSwitchRecorded());
}

TEST_F(InterruptedInstaller, AfterALauncherKilledDuringAnInstallerTheNextPressRunsOnThePrefixsOwnVersion) {
  struct Case {
    const char* nextPress;
    // Whether the publisher's launcher is still to be installed: its
    // installer waits in drive_c and the main button installs.
    bool launcherMissing;
    std::function<WrapperLaunchResult(basalt::WrapperManager&)> press;
    std::vector<Started> startedByIt;
  };
  const std::vector<Case> cases{
      {"Play",
       false,
       [&](basalt::WrapperManager& wrapper) {
         return wrapper.programs().launchClient(manifest, reports.onStep(), reports.onLog());
       },
       {kClient}},
      {"mods",
       false,
       [&](basalt::WrapperManager& wrapper) {
         return wrapper.modCatalog().launchMost(manifest, reports.onStep(), reports.onLog());
       },
       // .NET is complete, so the catalog's installer comes next.
       {catalogInstaller()}},
      {"the unfinished first installation",
       true,
       [&](basalt::WrapperManager& wrapper) {
         return wrapper.installation().install(manifest, reports.onStep(), reports.onLog());
       },
       {{"/LGC_Install.exe", "", std::nullopt, "win10"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nextPress);
    freshPrefix();
    if (c.launcherMissing) {
      fs::remove(paths().driveCDir() / kClient.program.substr(1));
      testkit::writeFile(paths().driveCDir() / "LGC_Install.exe", "MZ");
    }
    // Long enough to kill the launcher while it runs; it completes all the same.
    fixture.setProgramBehaviour(kDotNet48, {.lifetimeSeconds = 3, .installs = Installs::dotNet48});
    ASSERT_NO_FATAL_FAILURE(pressModsAndKillTheLauncher());
    EXPECT_EQ(windowsVersion(), "win7");
    ASSERT_TRUE(testkit::waitUntil([&] { return nothingOfTheWrapperRuns(); }, 20s)) << "the installer ran to its end";
    ASSERT_TRUE(MostCompatibility::hasRequiredVersion(paths()));
    EXPECT_EQ(windowsVersion(), "win7") << "nobody was there to put the version back";

    auto wrapper = manager();
    EXPECT_EQ(c.press(wrapper), WrapperLaunchResult::requested);
    std::vector<Started> expected{frameworkInstaller(kDotNet40, "winxp64"), frameworkInstaller(kDotNet48, "win7")};
    expected.insert(expected.end(), c.startedByIt.begin(), c.startedByIt.end());
    EXPECT_EQ(started(), expected);
    EXPECT_EQ(testkit::readFile(userRegistry()), ownUserRegistry);
    EXPECT_FALSE(versionSwitchRecorded());
  }
}

}  // namespace
}  // namespace wrapper_most
