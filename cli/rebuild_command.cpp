/*
 * The `rebuild` command refuses when no wrapper is installed, rebuilds the wrapper while keeping
 * the prefix, and then prints a closing line.
 */
#include "rebuild_command.h"

#include <iostream>

#include "command_texts.h"
#include "exit_status.h"

namespace treadbox::cli {

int runRebuild(const CommandOptions& options) {
  return runWrapperCommand(options, [](WrapperSession& session) {
    basalt::WrapperManager& manager = session.wrapperManager();
    // Checked before any work, so the refusal leaves files untouched; the message goes to standard
    // error.
    if (manager.queries().inspectState(session.manifest).kind == basalt::WrapperInstallState::Kind::notInstalled) {
      std::cerr << texts::rebuildNeedsWrapper << "\n";
      return static_cast<int>(exitFailure);
    }
    manager.builder().rebuildWrapperPreservingPrefix(session.manifest, session.onStep(), session.onLog(), session.stop);
    // Closing first ends an open bar, so the final line is not drawn onto it and later progress
    // cannot follow it.
    session.console.close();
    session.out << texts::rebuilt << "\n";
    return static_cast<int>(exitSuccess);
  });
}

}  // namespace treadbox::cli
