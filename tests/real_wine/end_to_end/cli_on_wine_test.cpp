// treadbox-cli on this machine's own Wine, as a user or a support script
// runs it: the real binary, copied into a bundle of its own whose
// components.json names the publisher's stand-ins on the loopback server.
// One support root is walked through in the order a user goes.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "basalt/frontend/failure_report.h"
#include "basalt/frontend/launcher_texts.h"
#include "basalt/host/file_identity.h"
#include "basalt/host/process.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "command_texts.h"
#include "real_wine/drive_c.h"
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
namespace launcher_texts = basalt::launcher_texts;
namespace cli_texts = treadbox::cli::texts;

constexpr const char* kLauncherPath = "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe";

// The CLI in a bundle of its own beside a support root and a HOME of its
// own, so that what Wine writes below HOME (the menu builder's entries)
// stays in the test's folder. Ends every program of its prefix when it goes.
class CliBundle {
 public:
  explicit CliBundle(const PublisherSite& site) : dir_("treadbox-cli-on-wine"), paths_(dir_ / "support") {
    const fs::path contents = dir_ / "Treadbox.app/Contents";
    fs::create_directories(contents / "MacOS");
    fs::copy_file(fs::path(TREADBOX_BUNDLE_DIR) / "Contents/MacOS/treadbox-cli", cli());
    site.writeManifest(contents / "Resources");
    fs::create_directories(dir_ / "home");
  }
  ~CliBundle() { endPrefix(paths_.winePrefixDir()); }

  const basalt::AppPaths& paths() const { return paths_; }
  fs::path prefix() const { return paths_.winePrefixDir(); }
  fs::path onDriveC(std::string_view windowsPath) const { return real_wine::onDriveC(paths_, windowsPath); }

  // `treadbox-cli <command> --support-root <root>` to its end.
  basalt::ProcessResult run(const std::string& command) const {
    return basalt::runToCompletion(spec(command), {}, {.timeLimit = std::chrono::minutes(3)});
  }
  // The same, left running.
  basalt::ChildProcess start(const std::string& command) const { return basalt::ChildProcess::start(spec(command)); }

 private:
  fs::path cli() const { return dir_ / "Treadbox.app/Contents/MacOS/treadbox-cli"; }
  basalt::ProcessSpec spec(const std::string& command) const {
    return {.executable = cli(),
            .arguments = {command, "--support-root", paths_.supportRoot().string()},
            .environment = {{"HOME", (dir_ / "home").string()}}};
  }

  testkit::TempDir dir_;
  basalt::AppPaths paths_;
};

std::string launchLine(WrapperLaunchResult result, const launcher_texts::LaunchTexts& texts) {
  return launcher_texts::launchResult(result, texts) + "\n";
}

// The last line of a command's output: what it ended with.
std::string lastLine(const std::string& output) {
  const size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1)) +
         "\n";
}

testing::AssertionResult contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no \"" << part << "\" in:\n" << text;
}

TEST(TreadboxCliOnMachineWine, InstallsPlaysOutlivesAKilledLauncherAndRebuildsAroundThePrefix) {
  // The publisher's installer made by a real installer framework (NSIS).
  PublisherSite site(standIn("nsis/LGC_Install.exe"));
  const CliBundle bundle(site);
  const std::string installState = "Установка: ";

  auto state = bundle.run("state");
  EXPECT_EQ(state.status, 0) << state.standardError;
  EXPECT_TRUE(
      contains(state.standardOutput, installState + cli_texts::installState(WrapperInstallState::notInstalled())));

  // Install from nothing: the machine's wineboot makes the prefix, NSIS
  // hands over to the publisher's launcher, and the CLI ends once it runs.
  auto install = bundle.run("install");
  ASSERT_EQ(install.status, 0) << install.standardOutput << install.standardError;
  EXPECT_EQ(lastLine(install.standardOutput),
            launchLine(WrapperLaunchResult::requested, launcher_texts::installerLaunch));
  EXPECT_EQ(site.requestedPaths(), std::vector<std::string>{"/LGC_Install.exe"});
  StandInRecord launcher(bundle.onDriveC(kLauncherPath));
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "the handed-over lgc.exe did not run";
  StandInRecord installer(bundle.onDriveC("C:\\LGC_Install.exe"));
  EXPECT_TRUE(installer.waitFor("exit", "0"));
  EXPECT_EQ(installer.value("installed"), kLauncherPath);

  state = bundle.run("state");
  EXPECT_TRUE(contains(state.standardOutput, installState + cli_texts::installState(WrapperInstallState::ready(
                                                                "/Program Files/Lesta/GameCenter/lgc.exe"))));

  auto play = bundle.run("play");
  EXPECT_EQ(play.status, 0) << play.standardError;
  EXPECT_EQ(lastLine(play.standardOutput),
            launchLine(WrapperLaunchResult::alreadyRunning, launcher_texts::clientLaunch));

  // Play right after the launcher is closed, while Wine's own processes of
  // the prefix linger: it waits for them and starts the launcher again.
  ASSERT_TRUE(launcher.close(bundle.prefix(), kLauncherPath));
  launcher.discard();
  play = bundle.run("play");
  EXPECT_EQ(play.status, 0) << play.standardError;
  EXPECT_EQ(lastLine(play.standardOutput), launchLine(WrapperLaunchResult::requested, launcher_texts::clientLaunch));
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "lgc.exe did not start again";

  // The CLI killed while it waits for the launcher it started: the launcher
  // goes on, and the next commands see it.
  ASSERT_TRUE(launcher.close(bundle.prefix(), kLauncherPath));
  launcher.discard();
  basalt::ChildProcess killed = bundle.start("play");
  ASSERT_TRUE(
      pollUntil([&] { return !processesRunning(bundle.prefix(), kLauncherPath).empty(); }, std::chrono::seconds(60)))
      << "the CLI did not start lgc.exe";
  killed.kill(SIGKILL);
  const basalt::ProcessResult ended = killed.wait();
  EXPECT_TRUE(ended.signaled && ended.status == SIGKILL) << "the CLI had ended by itself with " << ended.status;
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "lgc.exe did not go on after the CLI was killed";
  EXPECT_TRUE(launcher.values("exit").empty());
  state = bundle.run("state");
  EXPECT_EQ(state.status, 0) << state.standardError;
  EXPECT_TRUE(contains(state.standardOutput, installState + cli_texts::installState(WrapperInstallState::ready(
                                                                "/Program Files/Lesta/GameCenter/lgc.exe"))));
  play = bundle.run("play");
  EXPECT_EQ(play.status, 0) << play.standardError;
  EXPECT_EQ(lastLine(play.standardOutput),
            launchLine(WrapperLaunchResult::alreadyRunning, launcher_texts::clientLaunch));

  // A rebuild puts a new wrapper around the same prefix, fetching nothing,
  // and Wine runs the launcher in the carried prefix.
  ASSERT_TRUE(launcher.close(bundle.prefix(), kLauncherPath));
  ASSERT_TRUE(waitUntilIdle(bundle.prefix()));
  const auto prefixBefore = basalt::host::fileIdentity(bundle.prefix());
  const auto plistBefore = basalt::host::fileIdentity(bundle.paths().wrapperInfoPlist());
  auto rebuild = bundle.run("rebuild");
  ASSERT_EQ(rebuild.status, 0) << rebuild.standardOutput << rebuild.standardError;
  EXPECT_EQ(lastLine(rebuild.standardOutput), std::string(cli_texts::rebuilt) + "\n");
  EXPECT_EQ(basalt::host::fileIdentity(bundle.prefix()), prefixBefore);
  EXPECT_NE(basalt::host::fileIdentity(bundle.paths().wrapperInfoPlist()), plistBefore);
  EXPECT_EQ(site.requestedPaths(), std::vector<std::string>{"/LGC_Install.exe"});
  launcher.discard();
  play = bundle.run("play");
  EXPECT_EQ(play.status, 0) << play.standardError;
  EXPECT_EQ(lastLine(play.standardOutput), launchLine(WrapperLaunchResult::requested, launcher_texts::clientLaunch));
  ASSERT_TRUE(launcher.waitFor("windows_version")) << "lgc.exe did not run in the carried prefix";
  EXPECT_EQ(launcher.value("argv[0]"), kLauncherPath);
}

// The publisher's installer is 32-bit, and this machine's Wine runs no
// 32-bit programs: the installation says so once the installer is here,
// with the system's own words, and starts nothing.
TEST(TreadboxCliOnMachineWine, RefusesA32BitInstallerOnceDownloadedWithNothingStarted) {
  PublisherSite site(standIn("x86/LGC_Install.exe"));
  const CliBundle bundle(site);
  auto install = bundle.run("install");
  EXPECT_EQ(install.status, 1);
  const basalt::FailureReport refusal = basalt::describeFailure(basalt::WrapperManagerError::no32BitWindowsPrograms());
  EXPECT_EQ(install.standardError, refusal.message + " (код: " + refusal.code + ")\n");
  EXPECT_TRUE(contains(refusal.message, "32-битные программы Windows"));
  EXPECT_EQ(site.requestedPaths(), std::vector<std::string>{"/LGC_Install.exe"});
  EXPECT_TRUE(fs::is_regular_file(bundle.paths().supportRoot() / "LGC_Install.exe"));
  EXPECT_FALSE(fs::exists(bundle.paths().wrapperApp()));
  EXPECT_TRUE(prefixProcesses(bundle.prefix()).empty());
}

}  // namespace
}  // namespace real_wine
