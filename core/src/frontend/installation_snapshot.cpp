#include "basalt/launcher/installation_snapshot.h"

namespace basalt {

ModsSnapshot queryMods(const WrapperManager& manager, const ComponentsManifest& manifest) {
  ModsSnapshot mods;
  mods.game = manager.gameInstallation(manifest);
  mods.most = manager.inspectMost(manifest, mods.game);
  if (mods.game) mods.expectedMostFolder = manager.mismatchedMostGame(*mods.game);
  return mods;
}

InstallationSnapshot queryInstallation(const WrapperManager& manager, const ComponentsManifest& manifest) {
  return InstallationSnapshot{.installState = manager.inspectState(manifest), .mods = queryMods(manager, manifest)};
}

}  // namespace basalt
