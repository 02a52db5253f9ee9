// The launcher's library on this machine's own Wine: a Launcher built as the
// product builds it, on the host's own machine facts (the Linux profile),
// installs, plays and opens the mod catalog with the publisher's stand-ins
// from the loopback server, while another prefix of the machine runs the
// same publisher's launcher. One support root is walked through in the
// order a user goes, each step starting from what the one before left.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "basalt/game/most_compatibility.h"
#include "basalt/host/process.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "real_wine/machine_launcher.h"
#include "real_wine/publisher_site.h"
#include "real_wine/stand_in_record.h"
#include "real_wine/wine_commands.h"
#include "real_wine/wine_processes.h"
#include "testkit/temp_dir.h"

namespace real_wine {
namespace {

namespace fs = std::filesystem;
using basalt::WrapperInstallState;
using basalt::WrapperLaunchResult;
using ErrorKind = basalt::WrapperManagerError::Kind;
using Clock = std::chrono::steady_clock;

constexpr const char* kInstallerPath = "C:\\LGC_Install.exe";
constexpr const char* kLauncherPath = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";
constexpr const char* kGamePath = "C:\\Games\\Tanki\\win64\\Tanki.exe";
constexpr const char* kCatalogPath = "C:\\Program Files\\Lesta\\Most Tanki\\Tanki.Most.exe";
constexpr const char* kCatalogInstallerPath = "C:\\Tanki.Most.Setup.exe";
// What Wine reports to programs under the Windows versions the .NET
// installers run under, and under the prefix's own (no version set).
constexpr const char* kWindowsXP64 = "5.2.3790";
constexpr const char* kWindows7 = "6.1.7601";

// A copy of a stand-in cut after its first 4 KiB, as a damaged file is
// left: its headers are whole, so it reads as a 64-bit program, but Wine
// cannot load it and hands it to start.exe, which says so and ends. It
// never runs a line of its own.
void writeDamagedCopy(std::string_view program, const fs::path& destination) {
  std::string bytes = testkit::readFile(standIn(program));
  bytes.resize(4096);
  testkit::writeFile(destination, bytes);
}

// The kind of WrapperManagerError that `operation` throws; nullopt when it
// returns, and a failure when it throws anything else.
template <typename Operation>
std::optional<ErrorKind> failureOf(Operation&& operation) {
  try {
    operation();
  } catch (const basalt::WrapperManagerError& error) {
    return error.kind();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected error: " << error.what();
  }
  return std::nullopt;
}

// How long a step took, shown beside the test's result: what the
// launcher's steps cost on real Wine, not a target.
class StepTimer {
 public:
  explicit StepTimer(std::string step) : step_(std::move(step)) {}
  ~StepTimer() {
    std::cout << "  [real Wine] " << step_ << ": " << std::chrono::duration<double>(Clock::now() - start_).count()
              << " s\n";
  }

 private:
  std::string step_;
  Clock::time_point start_ = Clock::now();
};

// Another Wine user of the same machine: a prefix of their own (a copy of
// `prefix` at another path) in which the same publisher's launcher runs at
// the same Windows path. Ended when it goes.
class OtherPrefix {
 public:
  explicit OtherPrefix(const fs::path& prefix) : dir_("treadbox-other-prefix") {
    fs::copy(prefix, this->prefix(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    launcher().discard();
    basalt::UserProgram::start({.executable = REAL_WINE,
                                .arguments = {kLauncherPath},
                                .environment = testWineEnvironment(this->prefix()),
                                .standardOutput = basalt::OutputMode::discard,
                                .standardError = basalt::OutputMode::discard});
  }
  ~OtherPrefix() { endPrefix(prefix()); }

  fs::path prefix() const { return dir_ / "prefix"; }
  StandInRecord launcher() const { return StandInRecord(prefix() / "drive_c/Program Files/Lesta/GameCenter/lgc.exe"); }

 private:
  testkit::TempDir dir_;
};

TEST(LauncherOnMachineWine, InstallsPlaysAndOpensTheCatalogWhileAnotherPrefixRunsTheSameLauncher) {
  // The publisher's installer, the first time, is a window that waits for
  // the user (the resident stand-in).
  PublisherSite site(standIn("Tanki.exe"));
  MachineLauncher machine(site);
  basalt::WrapperManager& manager = machine.manager();
  const basalt::ComponentsManifest& manifest = machine.manifest();
  const basalt::ProcessMonitor& monitor = manager.context().processMonitor();
  ASSERT_EQ(machine.launcher().runtime(), basalt::host::RuntimeProfile::linuxWine);
  ASSERT_EQ(manager.queries().inspectState(manifest), WrapperInstallState::notInstalled());

  // Install from nothing: the prefix is made by the machine's wineboot and
  // its lingering session waited out before the installer starts.
  StandInRecord installer(machine.onDriveC(kInstallerPath));
  {
    const PrefixWatch watch(machine.prefix());
    std::vector<basalt::WrapperStep::Kind> steps;
    const auto onStep = [&](const basalt::WrapperStep& step) { steps.push_back(step.kind); };
    {
      const StepTimer timer("install from nothing");
      EXPECT_EQ(manager.installation().install(manifest, onStep, {}), WrapperLaunchResult::requested);
    }
    EXPECT_EQ(site.requestedPaths(), std::vector<std::string>{"/LGC_Install.exe"})
        << "the Linux profile fetches the publisher's installer and nothing of the Mac's runtime";
    EXPECT_NE(std::find(steps.begin(), steps.end(), basalt::WrapperStep::Kind::creatingPrefix), steps.end());
    EXPECT_TRUE(fs::is_regular_file(machine.prefix() / "system.reg"));
    EXPECT_TRUE(fs::is_directory(machine.paths().driveCDir() / "windows/system32"));
    ASSERT_TRUE(watch.first("C:\\windows\\system32\\wineboot.exe")) << "the prefix was not booted";
    const auto started = watch.first(kInstallerPath);
    ASSERT_TRUE(started) << "the installer was not seen";
    // The boot's server (and the one it forks as it starts) ended before the
    // installer started a session of its own.
    int serversBefore = 0;
    for (const auto& server : watch.all(kWineServer)) {
      if (server.first >= started->first) continue;
      ++serversBefore;
      EXPECT_LT(server.last, started->first) << "the installer started while the boot's Wine server still ran";
    }
    EXPECT_GT(serversBefore, 0);
    // Wine never offered to download its own .NET.
    for (const auto& sighting : watch.sightings()) {
      EXPECT_EQ(sighting.commandLine.find("install_mono"), std::string::npos) << sighting.commandLine;
    }
  }
  ASSERT_TRUE(installer.waitFor("windows_version")) << "the installer did not run";
  EXPECT_EQ(installer.value("windows_version"), kWindows7);

  // The user closes the installer without installing: the wrapper is ready
  // and the launcher missing. The next press, right away, waits for Wine's
  // lingering processes and runs the installer in drive_c again; put right
  // in between, it hands over to the publisher's launcher.
  ASSERT_TRUE(installer.close(machine.prefix(), kInstallerPath));
  EXPECT_EQ(manager.queries().inspectState(manifest), WrapperInstallState::wrapperReadyNeedsClient());
  fs::copy_file(standIn("LGC_Install.exe"), machine.onDriveC(kInstallerPath), fs::copy_options::overwrite_existing);
  StandInRecord launcher(machine.onDriveC(kLauncherPath));
  EXPECT_FALSE(prefixProcesses(machine.prefix()).empty()) << "the prefix's session had already ended";
  {
    const StepTimer timer("install right after the installer was closed");
    EXPECT_EQ(manager.installation().install(manifest, {}, {}), WrapperLaunchResult::requested);
  }
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "the handed-over lgc.exe did not run";
  EXPECT_EQ(manager.queries().inspectState(manifest),
            WrapperInstallState::ready("/Program Files/Lesta/GameCenter/lgc.exe"));

  // Another user's prefix starts the same launcher at the same Windows path.
  const OtherPrefix other(machine.prefix());

  EXPECT_EQ(manager.programs().launchClient(manifest, {}, {}), WrapperLaunchResult::alreadyRunning);

  // The launcher lays out the game and starts it; with the launcher closed,
  // the game alone counts as running.
  ASSERT_TRUE(launcher.perform("install-game"));
  StandInRecord game(machine.onDriveC(kGamePath));
  ASSERT_TRUE(launcher.perform("play"));
  ASSERT_TRUE(game.waitFor("windows_version")) << "the game did not start";
  ASSERT_TRUE(launcher.close(machine.prefix(), kLauncherPath));
  EXPECT_EQ(manager.programs().launchClient(manifest, {}, {}), WrapperLaunchResult::alreadyRunning);

  // The other prefix's launcher runs on the machine's Wine too, and is not
  // this wrapper's.
  ASSERT_TRUE(other.launcher().waitFor("windows_version")) << "the other prefix's lgc.exe did not run";
  const std::vector<pid_t> otherLaunchers = processesRunning(other.prefix(), kLauncherPath);
  ASSERT_EQ(otherLaunchers.size(), 1u);
  const std::vector<int32_t> ours = monitor.wrapperPIDs(machine.paths());
  EXPECT_EQ(std::find(ours.begin(), ours.end(), otherLaunchers.front()), ours.end());
  EXPECT_TRUE(monitor.isRunning("Tanki.exe", ours));
  EXPECT_FALSE(monitor.isRunning("lgc.exe", ours));

  // Play right after the game ends: Wine's own services and server of the
  // prefix linger, and the other prefix's launcher runs; neither refuses
  // Play or counts as the launcher already open.
  ASSERT_TRUE(game.close(machine.prefix(), kGamePath));
  launcher.discard();
  EXPECT_FALSE(prefixProcesses(machine.prefix()).empty()) << "the prefix's session had already ended";
  {
    const StepTimer timer("Play right after the game ended");
    EXPECT_EQ(manager.programs().launchClient(manifest, {}, {}), WrapperLaunchResult::requested);
  }
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "lgc.exe did not start again";
  EXPECT_EQ(processesRunning(machine.prefix(), kLauncherPath).size(), 1u);

  // The mod catalog, pressed right after the launcher is closed: both .NET
  // installers run under the Windows versions they need, as they see it
  // themselves, the prefix's own version comes back, and the catalog's
  // installer hands over to the catalog.
  ASSERT_TRUE(launcher.close(machine.prefix(), kLauncherPath));
  StandInRecord netfx40(machine.paths().driveCDir() / "dotNetFx40_Full_x86_x64.exe");
  StandInRecord netfx48(machine.paths().driveCDir() / "ndp48-x86-x64-allos-enu.exe");
  StandInRecord catalogInstaller(machine.onDriveC(kCatalogInstallerPath));
  StandInRecord catalog(machine.onDriveC(kCatalogPath));
  {
    const PrefixWatch watch(machine.prefix());
    const StepTimer timer("the catalog, .NET 4.0 and 4.8 installed first");
    std::optional<WrapperLaunchResult> result;
    EXPECT_EQ(failureOf([&] { result = manager.modCatalog().launchMost(manifest, {}, {}); }), std::nullopt)
        << "the prefix ran:\n"
        << watch.report();
    EXPECT_EQ(result, WrapperLaunchResult::requested);
  }
  EXPECT_EQ(netfx40.value("windows_version"), kWindowsXP64);
  EXPECT_EQ(netfx40.value("exit"), "3010");
  EXPECT_EQ(netfx48.value("windows_version"), kWindows7);
  EXPECT_EQ(netfx48.value("exit"), "3010");
  ASSERT_TRUE(catalog.waitFor("windows_version")) << "the catalog did not start";
  EXPECT_EQ(catalogInstaller.values("argv[1]"), std::vector<std::string>{"/VERYSILENT"});
  EXPECT_EQ(catalogInstaller.value("windows_version"), kWindows7);
  EXPECT_TRUE(basalt::MostCompatibility::hasRequiredVersion(machine.paths()));
  EXPECT_EQ(registryValue(machine.prefix(), "HKCU\\Software\\Wine", "Version"), "")
      << "the Windows version of the .NET installers stayed in the prefix";
  EXPECT_EQ(registryValue(machine.prefix(), "HKLM\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", "Release"),
            "    Release    REG_DWORD    0x80eb1");
  EXPECT_EQ(manager.queries().inspectMost(manifest), basalt::MostAvailability::installed);
  EXPECT_EQ(manager.modCatalog().launchMost(manifest, {}, {}), WrapperLaunchResult::alreadyRunning);
  // The three come in one batch, in any order.
  std::vector<std::string> fetched = site.requestedPaths();
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"/LGC_Install.exe", "/Tanki.Most.Setup.exe",
                                               "/dotNetFx40_Full_x86_x64.exe", "/ndp48-x86-x64-allos-enu.exe"}));

  // A launcher that Wine loads but cannot run ends Play as closed, once
  // everything of the prefix has ended, not as opened.
  ASSERT_TRUE(catalog.close(machine.prefix(), kCatalogPath));
  writeDamagedCopy("lgc.exe", machine.onDriveC(kLauncherPath));
  {
    const StepTimer timer("Play with a damaged launcher");
    EXPECT_EQ(failureOf([&] { manager.programs().launchClient(manifest, {}, {}); }), ErrorKind::closedDuringLaunch);
  }
  EXPECT_TRUE(prefixProcesses(machine.prefix()).empty());

  // The other user's launcher went on through all of it.
  EXPECT_EQ(processesRunning(other.prefix(), kLauncherPath), otherLaunchers);
  EXPECT_TRUE(other.launcher().values("exit").empty());
}

}  // namespace
}  // namespace real_wine
