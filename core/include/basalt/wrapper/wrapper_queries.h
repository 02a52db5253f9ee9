#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "basalt/foundation/components_manifest.h"
#include "basalt/game/game_installation.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// Read-only answers about what the wrapper holds, from the file system and
// the process list as they are at the call. Safe on any thread at any time,
// also while an operation runs. They never throw: what cannot be read gives
// the less-installed answer.
class WrapperQueries {
 public:
  explicit WrapperQueries(const WrapperContext& context) : context_(context) {}

  // `notInstalled` without a drive_c folder, `wrapperReadyNeedsClient`
  // while the publisher's launcher (`executableSearchName`) is not found
  // inside it (links resolved: one that a link puts outside counts as not
  // found), else `ready` with its path below drive_c.
  WrapperInstallState inspectState(const ComponentsManifest& manifest) const;
  // The game the publisher's launcher registered, else the one at the
  // manifest's log location; nullopt when there is none.
  std::optional<GameInstallation> gameInstallation(const ComponentsManifest& manifest) const;
  // How far the mod catalog is, first match wins: no game, an installer
  // running, no .NET or host drive, no catalog, installed.
  MostAvailability inspectMost(const ComponentsManifest& manifest) const;
  // The same with the game already looked up by `gameInstallation`, so
  // that a caller asking for both walks the prefix once.
  MostAvailability inspectMost(const ComponentsManifest& manifest, const std::optional<GameInstallation>& game) const;
  // The same with the wrapper's processes already listed by the caller, so
  // that one decision reads the process list once.
  MostAvailability inspectMost(const ComponentsManifest& manifest, const std::optional<GameInstallation>& game,
                               const std::vector<int32_t>& wrapperPIDs) const;
  // The Windows path ("C:\...") of `game`'s directory, when it is inside
  // drive_c and the mod catalog's active client points at another folder
  // or at none that exists there; nullopt otherwise, also when the catalog
  // has no active client.
  std::optional<std::string> mismatchedMostGame(const GameInstallation& game) const;
  // The installed "Tanki.Most.exe", a file inside drive_c (links
  // resolved): in its two default places, then in the directories
  // registered for it.
  std::optional<std::filesystem::path> findMostExecutable() const;
  // Whether one of `pids` runs the file of the manifest's mod catalog or
  // .NET installers, compared by last path piece ignoring case.
  bool mostInstallerIsRunning(const ComponentsManifest& manifest, const std::vector<int32_t>& pids) const;

 private:
  const WrapperContext& context_;
};

}  // namespace basalt
