#include <gtest/gtest.h>
#include <signal.h>

#include "basalt/frontend/failure_report.h"
#include "basalt/frontend/launcher_texts.h"
#include "basalt/frontend/main_action.h"
#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"
#include "basalt/launcher/launcher.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "cli_runner.h"
#include "prepared_root.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace {

namespace fs = std::filesystem;
using cli_test::cli;
using cli_test::contains;
using cli_test::testbed;

constexpr const char* kGeneric = "Не удалось завершить действие. Повторите попытку или сохраните отчёт для поддержки.";

// The processes of the wrapper that run the publisher's launcher.
std::vector<int32_t> launcherProcesses(const basalt::AppPaths& paths) {
  const basalt::ProcessMonitor monitor(basalt::HostTools::platformDefaults());
  std::vector<int32_t> found;
  for (int32_t pid : monitor.wrapperPIDs(paths)) {
    if (monitor.isRunning("lgc.exe", {pid})) found.push_back(pid);
  }
  return found;
}

bool launcherRuns(const basalt::AppPaths& paths) { return !launcherProcesses(paths).empty(); }

// On an Intel Mac the check of a first installation is the end: the
// architecture, before anything is fetched or built.
TEST(TreadboxCliInstall, StopsAtTheArchitectureWithItsReportCode) {
  testkit::TempDir root;
  auto result = testbed({"install", "--support-root", root.path().string()}, {.chip = "x86_64"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, std::string(kGeneric) + " (код: runtime_installation)\n" +
                                      "Подробности: Требуется Mac с Apple Silicon (обнаружена архитектура x86_64).\n");
  EXPECT_FALSE(fs::exists(root / "Runtime.noindex"));
}

// The real binary on this machine decides as the launcher built here does:
// `state` names the main action and its issue, and `install` refuses with
// that issue's error or goes ahead.
TEST(TreadboxCliInstall, TheRealBinaryGoesByThisMachinesDecision) {
  testkit::TempDir root;
  const basalt::Launcher launcher(basalt::LauncherEnvironment::platform(root.path()));
  const basalt::SystemReport report = launcher.evaluateSystem();
  const basalt::MainAction action =
      basalt::decideMainAction(report, basalt::WrapperInstallState::notInstalled(), std::nullopt);
  auto state = cli({"state", "--support-root", root.path().string()});
  EXPECT_TRUE(contains(state.standardOutput,
                       "Главная кнопка: «" + basalt::launcher_texts::mainActionTitle(action.kind) + "»\n"));
  if (!action.blockedBy) GTEST_SKIP() << "nothing blocks an installation on this machine";
  EXPECT_TRUE(contains(state.standardOutput, *basalt::launcher_texts::systemIssue(action, report) + "\n"));
  auto install = cli({"install", "--support-root", root.path().string()});
  EXPECT_EQ(install.status, 1);
  const basalt::FailureReport refusal =
      basalt::describeFailure(basalt::WrapperManagerError::forSystemIssue(*action.blockedBy, report));
  EXPECT_TRUE(contains(install.standardError, refusal.message + " (код: " + refusal.code + ")\n"));
  EXPECT_FALSE(fs::exists(root / "Runtime.noindex"));
}

// `install` and `play` refuse exactly what the window refuses: a machine
// with a blocking issue (no button to press there), and a Mac without
// Rosetta 2 (the window's button prepares the Mac instead). Nothing is
// fetched, built or started. Free space counts only before the prefix exists.
TEST(TreadboxCliInstall, RefusesWhatTheWindowRefusesOnEveryMachine) {
  const std::string generic = kGeneric;
  struct Case {
    const char* what;
    cli_test::Machine machine;
    std::string installError;  // empty: the installation goes ahead
    std::string playError;     // on a finished installation; empty: Play goes ahead
  };
  const std::string architecture = generic +
                                   " (код: runtime_installation)\n"
                                   "Подробности: Требуется Mac с Apple Silicon (обнаружена архитектура x86_64).\n";
  const std::string oldSystem = "Обновите macOS до версии 14.6 или новее. (код: runtime_installation)\n";
  const std::string rosetta = generic +
                              " (код: missing_system_component)\n"
                              "Подробности: Rosetta 2 не установлена. Установите Rosetta 2 и повторите попытку.\n";
  const std::string space = "Недостаточно места на диске: свободно 3 ГБ, требуется 5 ГБ. (код: disk_space)\n";
  for (const Case& c : {
           Case{"an Intel Mac", {.chip = "x86_64"}, architecture, architecture},
           Case{"macOS 14.5", {.os = "14.5"}, oldSystem, oldSystem},
           Case{
               "macOS 14.6 with 3 GB free: the space stops it, not the system", {.os = "14.6", .freeGB = 3}, space, ""},
           Case{"no Rosetta 2", {.rosetta = false}, rosetta, rosetta},
           Case{"3 GB free", {.freeGB = 3}, space, ""},
       }) {
    SCOPED_TRACE(c.what);
    testkit::TempDir empty;
    auto result = testbed({"install", "--support-root", empty.path().string()}, c.machine);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, c.installError);
    EXPECT_FALSE(fs::exists(empty / "Runtime.noindex")) << "nothing was fetched or built";

    cli_test::PreparedRoot installed;
    result = testbed({"play", "--support-root", installed.supportRoot()}, c.machine);
    if (c.playError.empty()) {
      EXPECT_EQ(result.status, 0) << result.standardError;
      EXPECT_EQ(installed.startedPrograms().size(), 1u);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.standardError, c.playError);
      EXPECT_TRUE(installed.startedPrograms().empty());
    }
  }
}

TEST(TreadboxCliPlay, StartsThePublishersLauncherThenFindsItOpenAndKeepsTheWrapperFromChanges) {
  cli_test::PreparedRoot root;
  auto result = testbed({"play", "--support-root", root.supportRoot()});
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput,
            "Открываем приложение…\n"
            "Запуск Мир танков (/Program Files/Lesta/GameCenter/lgc.exe)...\n"
            "Продолжите в окне Lesta Game Center.\n");
  EXPECT_TRUE(fs::exists(root.paths().installedMarkerFile()));
  const std::vector<std::string> started{"/Program Files/Lesta/GameCenter/lgc.exe"};
  EXPECT_EQ(root.startedPrograms(), started);
  EXPECT_TRUE(launcherRuns(root.paths())) << "the launcher outlives the CLI that started it";

  // While it runs: another press finds it open; the commands that would
  // change the wrapper refuse with the message that says what to close.
  struct Case {
    std::string command;
    int status;
    std::string out;
    std::string err;
  };
  const std::string inUse =
      basalt::WrapperManagerError::wrapperInUse().what() + std::string(" (код: session_in_use)\n");
  for (const Case& c : {Case{"play", 0, "Игра или Lesta Game Center уже открыты.\n", ""}, Case{"install", 1, "", inUse},
                        Case{"rebuild", 1, "", inUse}}) {
    result = testbed({c.command, "--support-root", root.supportRoot()});
    EXPECT_EQ(result.status, c.status) << c.command;
    EXPECT_EQ(result.standardOutput, c.out) << c.command;
    EXPECT_EQ(result.standardError, c.err) << c.command;
  }
  EXPECT_EQ(root.startedPrograms(), started) << "nothing else was started";

  // The CLI holds Ctrl-C and SIGTERM back for itself; the program it started
  // must not inherit that and still ends on SIGTERM as any program does.
  for (int32_t pid : launcherProcesses(root.paths())) ::kill(pid, SIGTERM);
  EXPECT_TRUE(testkit::waitUntil([&] { return !launcherRuns(root.paths()); }));
}

TEST(TreadboxCliPlay, WithoutThePublishersLauncherFailsWithItsReportCode) {
  cli_test::PreparedRoot root;
  fs::remove(root.launcherFolder() / "lgc.exe");
  auto result = testbed({"play", "--support-root", root.supportRoot()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardError, std::string(kGeneric) +
                                      " (код: game_center_missing)\n"
                                      "Подробности: Не найден исполняемый файл lgc.exe внутри Wine-префикса.\n");
}

// Ctrl-C (or SIGTERM) while the CLI waits for the window: the CLI stops
// waiting, says so and ends with its own status; the program goes on and
// shows later.
TEST(TreadboxCliPlay, CtrlCOrTermDuringTheWaitEndsTheCliAndLeavesTheProgramStarting) {
  for (int stopSignal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(stopSignal == SIGINT ? "SIGINT" : "SIGTERM");
    cli_test::PreparedRoot root;
    root.fixture().setProgramBehaviour("lgc.exe", {.startDelaySeconds = 4, .lifetimeSeconds = 60});
    testkit::TempDir output;
    // The shell hands its process over to the CLI, with the output in files.
    auto child = basalt::ChildProcess::start(basalt::ProcessSpec{
        .executable = "/bin/sh",
        .arguments = {"-c", "exec \"$0\" \"$@\" > \"$OUT\" 2> \"$ERR\"", cli_test::kTestbed.string(), "play",
                      "--support-root", root.supportRoot()},
        .environment = {{"OUT", (output / "out").string()}, {"ERR", (output / "err").string()}},
    });
    ASSERT_TRUE(testkit::waitUntil([&] { return !root.startedPrograms().empty(); }, std::chrono::seconds(20)))
        << "the CLI never started the wrapper";
    ASSERT_FALSE(launcherRuns(root.paths())) << "too late: the program already shows";

    child.kill(stopSignal);
    const basalt::ProcessResult ended = child.wait();
    EXPECT_FALSE(ended.signaled);
    EXPECT_EQ(ended.status, 130);
    EXPECT_EQ(testkit::readFile(output / "out"),
              "Открываем приложение…\n"
              "Запуск Мир танков (/Program Files/Lesta/GameCenter/lgc.exe)...\n"
              "Ожидание прервано: Treadbox больше не ждёт окна, запущенная программа продолжает работу.\n");
    EXPECT_EQ(testkit::readFile(output / "err"), "");
    EXPECT_TRUE(testkit::waitUntil([&] { return launcherRuns(root.paths()); }, std::chrono::seconds(20)))
        << "the program did not come up after the CLI stopped waiting";
    EXPECT_FALSE(fs::exists(root.paths().installedMarkerFile())) << "the launch was not seen through";
  }
}

}  // namespace
