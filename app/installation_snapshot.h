#pragma once

// What the wrapper manager's state queries answer at one moment. The
// queries read files and the process list, so they run off the GUI thread;
// the answers travel to it as these values.

#include <optional>
#include <string>

#include "basalt/foundation/components_manifest.h"
#include "basalt/game/game_installation.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::app {

// The game and the mod catalog, as the mods tab shows them.
struct ModsSnapshot {
  std::optional<basalt::GameInstallation> game;
  basalt::MostAvailability most = basalt::MostAvailability::needsGame;
  // The game's Windows path when the catalog is set to another client.
  std::optional<std::string> expectedMostFolder;

  bool operator==(const ModsSnapshot&) const = default;
};

struct InstallationSnapshot {
  basalt::WrapperInstallState installState;
  ModsSnapshot mods;
};

// The game, then the catalog's state, then (with a game) the client the
// catalog is set to.
ModsSnapshot queryMods(const basalt::WrapperManager& manager, const basalt::ComponentsManifest& manifest);
// The wrapper's install state, then the mods.
InstallationSnapshot queryInstallation(const basalt::WrapperManager& manager,
                                       const basalt::ComponentsManifest& manifest);

}  // namespace treadbox::app
