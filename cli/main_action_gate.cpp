/*
 * Refuses a command that the window would not run now: it evaluates the system, reads the install
 * state and the game installation from the manifest, decides the main action from them, and lets
 * requireRunnable judge it against the report.
 */
#include "main_action_gate.h"

namespace treadbox::cli {

void requireRunnableMainAction(WrapperSession& session) {
  const basalt::SystemReport report = session.launcher.evaluateSystem();
  const basalt::WrapperQueries& queries = session.wrapperManager().queries();
  const basalt::MainAction action = basalt::decideMainAction(report, queries.inspectState(session.manifest),
                                                             queries.gameInstallation(session.manifest));
  basalt::requireRunnable(action, report);
}

}  // namespace treadbox::cli
