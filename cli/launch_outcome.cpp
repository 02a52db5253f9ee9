/*
 * Turns a launch result into one output line and an exit status.
 */
#include "launch_outcome.h"

#include "exit_status.h"

namespace treadbox::cli {

int showLaunch(WrapperSession& session, basalt::WrapperLaunchResult result, const launcher_texts::LaunchTexts& texts) {
  // Closed first, so the result line comes after the last step line.
  session.console.close();
  session.out << launcher_texts::launchResult(result, texts) << "\n";
  return result == basalt::WrapperLaunchResult::starting ? exitStillStarting : exitSuccess;
}

}  // namespace treadbox::cli
