#include "wrapper_command.h"

#include <unistd.h>

#include <exception>
#include <iostream>
#include <optional>

#include "basalt/frontend/failure_report.h"
#include "basalt/support/cancellation.h"
#include "command_texts.h"
#include "exit_status.h"

namespace treadbox::cli {
namespace {

using basalt::WrapperStep;

// The causes nested inside `error`, outermost first.
void printCauses(std::ostream& err, const std::exception& error) {
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    err << "Причина: " << cause.what() << "\n";
    printCauses(err, cause);
  } catch (...) {
    // A cause that is no std::exception has no words to show.
  }
}

void printFailure(std::ostream& err, const std::exception& error) {
  const basalt::FailureReport report = basalt::describeFailure(error);
  err << report.message << " (код: " << report.code << ")\n";
  // The generic message hides the error's own words, which support needs.
  if (report.message != error.what()) err << "Подробности: " << error.what() << "\n";
  printCauses(err, error);
}

// What a stop ended: the wait for a started program, which goes on running,
// or the work before it, which ends with nothing started.
const char* cancelledText(const ProgressConsole& console) {
  const auto last = console.lastStep();
  if (last == WrapperStep::Kind::launchingClient || last == WrapperStep::Kind::launchingInstaller) {
    return texts::stoppedWaiting;
  }
  return basalt::OperationCancelled::message;
}

// The command on a launcher made into `launcher`, which stays for the
// caller; returns the exit status.
int runOnLauncher(const CommandOptions& options, const WrapperCommandBody& body, ProgressConsole& console,
                  std::optional<basalt::Launcher>& launcher) {
  try {
    launcher.emplace(options.environment(options.supportRoot));
    console.setRuntime(launcher->runtime());
    launcher->wrapperManager().recovery().recoverInterruptedBuilds([&](const std::string& line) { console.log(line); });
    const auto& manifest = launcher->manifest();
    if (!manifest) {
      console.close();
      std::cerr << launcher_texts::manifestMissing << "\n" << launcher->manifestFailure();
      return exitFailure;
    }
    WrapperSession session{*launcher, *manifest, console, std::cout, options.stop};
    const int status = body(session);
    console.close();
    return status;
  } catch (const std::exception& error) {
    console.close();
    // A stop ends the work with whatever error the layer it reached raises
    // (a cancelled download is the network's own error): the stop decides.
    if (options.stop.stop_requested() || dynamic_cast<const basalt::OperationCancelled*>(&error)) {
      std::cout << cancelledText(console) << "\n";
      return exitCancelled;
    }
    printFailure(std::cerr, error);
    return exitFailure;
  }
}

}  // namespace

basalt::WrapperStepHandler WrapperSession::onStep() {
  return [&console = console](const WrapperStep& step) { console.step(step); };
}

basalt::WrapperLogHandler WrapperSession::onLog() {
  return [&console = console](const std::string& line) { console.log(line); };
}

int runWrapperCommand(const CommandOptions& options, const WrapperCommandBody& body) {
  ProgressConsole console(std::cout, ::isatty(STDOUT_FILENO) == 1);
  std::optional<basalt::Launcher> launcher;
  const int status = runOnLauncher(options, body, console, launcher);
  // What a build or the start-up recovery put into the trash is removed
  // before the process ends, however the command ended; after a stop the
  // next start removes the rest.
  if (launcher) launcher->wrapperManager().trash().waitUntilEmptied(options.stop);
  return status;
}

}  // namespace treadbox::cli
