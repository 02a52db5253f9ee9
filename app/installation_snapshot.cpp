/*
 * Gathers the wrapper manager's answers about the game, the mod catalog and the install state into
 * plain values. queryInstallation reads the install state and leaves the rest to queryMods, which
 * asks about a mismatched client only when a game was found.
 */
#include "installation_snapshot.h"

namespace treadbox::app {

ModsSnapshot queryMods(const basalt::WrapperManager& manager, const basalt::ComponentsManifest& manifest) {
  ModsSnapshot mods;
  mods.game = manager.gameInstallation(manifest);
  mods.most = manager.inspectMost(manifest);
  if (mods.game) mods.expectedMostFolder = manager.mismatchedMostGame(*mods.game);
  return mods;
}

InstallationSnapshot queryInstallation(const basalt::WrapperManager& manager,
                                       const basalt::ComponentsManifest& manifest) {
  return InstallationSnapshot{.installState = manager.inspectState(manifest), .mods = queryMods(manager, manifest)};
}

}  // namespace treadbox::app
