#pragma once

// One exit status per kind of outcome, for scripts that run treadbox-cli.
// The help footer and README.md list the same table.

namespace treadbox::cli {

enum ExitStatus : int {
  // The state or report is shown, the program runs (started now or already
  // open), the wrapper is rebuilt.
  exitSuccess = 0,
  // The action failed; its message and report code are on standard error.
  exitFailure = 1,
  // The command line is not understood; the usage is on standard error.
  exitBadArguments = 2,
  // The program was started but has not shown yet when the wait ended.
  exitStillStarting = 3,
  // Ctrl-C or SIGTERM: the launcher stopped; a started program keeps running.
  exitCancelled = 130,
};

// The table above as the help footer shows it.
inline constexpr const char* exitStatusHelp =
    "Коды завершения:\n"
    "  0    готово: состояние показано, программа запущена или уже открыта, обёртка пересобрана\n"
    "  1    действие не удалось: сообщение и код отчёта в потоке ошибок\n"
    "  2    неверные аргументы\n"
    "  3    программа запущена, но её окно ещё не появилось\n"
    "  130  прервано (Ctrl-C или SIGTERM); запущенная программа продолжает работу";

}  // namespace treadbox::cli
