#include "install_command.h"

#include "launch_outcome.h"

namespace treadbox::cli {

int runInstall(const CommandOptions& options) {
  return runWrapperCommand(options, [](WrapperSession& session) {
    const auto result =
        session.wrapperManager().install(session.manifest, session.onStep(), session.onLog(), session.stop);
    return showLaunch(session, result, launcher_texts::installerLaunch);
  });
}

}  // namespace treadbox::cli
