/*
 * Runs `install` inside a wrapper session: the main-action check comes first, then the
 * installation with the session's manifest, callbacks and stop token, then the installer's start
 * is reported.
 */
#include "install_command.h"

#include "launch_outcome.h"
#include "main_action_gate.h"

namespace treadbox::cli {

int runInstall(const CommandOptions& options) {
  return runWrapperCommand(options, [](WrapperSession& session) {
    requireRunnableMainAction(session);
    const auto result = session.wrapperManager().installation().install(session.manifest, session.onStep(),
                                                                        session.onLog(), session.stop);
    return showLaunch(session, result, launcher_texts::installerLaunch);
  });
}

}  // namespace treadbox::cli
