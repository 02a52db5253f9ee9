/*
 * Gathers the wrapper's install state, the installed game and the mod catalog's status into one
 * snapshot through WrapperQueries, inspecting the game first because the catalog check takes it as
 * input.
 */
#include "basalt/frontend/installation_snapshot.h"

namespace basalt {

ModsSnapshot queryMods(const WrapperQueries& queries, const ComponentsManifest& manifest) {
  ModsSnapshot mods;
  mods.game = queries.gameInstallation(manifest);
  mods.most = queries.inspectMost(manifest, mods.game);
  // The client-folder check runs only when a game was found; without one, expectedMostFolder stays
  // empty.
  if (mods.game) mods.expectedMostFolder = queries.mismatchedMostGame(*mods.game);
  return mods;
}

InstallationSnapshot queryInstallation(const WrapperQueries& queries, const ComponentsManifest& manifest) {
  return InstallationSnapshot{.installState = queries.inspectState(manifest), .mods = queryMods(queries, manifest)};
}

}  // namespace basalt
