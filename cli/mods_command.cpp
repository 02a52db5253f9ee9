/*
 * The `mods` command opens the mod catalog through the wrapper's catalog service and reports the
 * outcome in the wording that fits whether the catalog was already installed.
 */
#include "mods_command.h"

#include "launch_outcome.h"

namespace treadbox::cli {

int runMods(const CommandOptions& options) {
  return runWrapperCommand(options, [](WrapperSession& session) {
    basalt::WrapperManager& manager = session.wrapperManager();
    // Read before launchMost, because after a successful launch the catalog would always be
    // installed and the "open" wording would be shown even for a first installation.
    const bool installedBefore = manager.queries().inspectMost(session.manifest) == basalt::MostAvailability::installed;
    const auto result =
        manager.modCatalog().launchMost(session.manifest, session.onStep(), session.onLog(), session.stop);
    return showLaunch(session, result, installedBefore ? launcher_texts::mostOpen : launcher_texts::mostInstall);
  });
}

}  // namespace treadbox::cli
