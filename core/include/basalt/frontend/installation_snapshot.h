#pragma once

// What the wrapper's state queries answer at one moment, in the
// order both front ends ask them. The queries read files and the process
// list; a window runs them off its GUI thread and carries the answers over
// as these values.

#include <optional>
#include <string>

#include "basalt/foundation/components_manifest.h"
#include "basalt/game/game_installation.h"
#include "basalt/wrapper/wrapper_queries.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// The game and the mod catalog, as the mods tab shows them.
struct ModsSnapshot {
  std::optional<GameInstallation> game;
  MostAvailability most = MostAvailability::needsGame;
  // The game's Windows path when the catalog is set to another client.
  std::optional<std::string> expectedMostFolder;
};

struct InstallationSnapshot {
  WrapperInstallState installState;
  ModsSnapshot mods;
};

// The game, then the catalog's state, then (with a game) the client the
// catalog is set to; the game is looked up once for all three.
ModsSnapshot queryMods(const WrapperQueries& queries, const ComponentsManifest& manifest);
// The wrapper's install state, then the mods.
InstallationSnapshot queryInstallation(const WrapperQueries& queries, const ComponentsManifest& manifest);

}  // namespace basalt
