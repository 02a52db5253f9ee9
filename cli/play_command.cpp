/*
 * The `play` command checks the main action first and then starts the client through the wrapper's
 * programs, showing steps and the launch outcome.
 */
#include "play_command.h"

#include "launch_outcome.h"
#include "main_action_gate.h"

namespace treadbox::cli {

int runPlay(const CommandOptions& options) {
  return runWrapperCommand(options, [](WrapperSession& session) {
    // The gate runs before launchClient, so a refused play starts nothing and produces no step
    // output.
    requireRunnableMainAction(session);
    const auto result = session.wrapperManager().programs().launchClient(session.manifest, session.onStep(),
                                                                         session.onLog(), session.stop);
    return showLaunch(session, result, launcher_texts::clientLaunch);
  });
}

}  // namespace treadbox::cli
