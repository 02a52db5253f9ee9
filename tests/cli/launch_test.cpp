#include <gtest/gtest.h>
#include <signal.h>

#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"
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

// On this Linux machine the Mac check of a first installation is the honest
// end: the architecture, before anything is fetched or built.
TEST(TreadboxCliInstall, StopsHereAtTheArchitectureWithItsReportCode) {
  testkit::TempDir root;
  auto result = cli({"install", "--support-root", root.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.standardOutput, "Проверяем готовность Mac…\n");
  EXPECT_EQ(result.standardError, std::string(kGeneric) + " (код: runtime_installation)\n" +
                                      "Подробности: Требуется Mac с Apple Silicon (обнаружена архитектура " +
                                      basalt::host::machineName() + ").\n");
  EXPECT_FALSE(fs::exists(root / "Runtime.noindex"));
}

TEST(TreadboxCliPlay, StartsThePublishersLauncherThenFindsItOpenAndKeepsTheWrapperFromChanges) {
  cli_test::PreparedRoot root;
  auto result = cli({"play", "--support-root", root.supportRoot()});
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
    result = cli({c.command, "--support-root", root.supportRoot()});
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
  auto result = cli({"play", "--support-root", root.supportRoot()});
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
        .arguments = {"-c", "exec \"$0\" \"$@\" > \"$OUT\" 2> \"$ERR\"", cli_test::kCli.string(), "play",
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
