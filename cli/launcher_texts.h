#pragma once

// The Russian texts that the command line shows: the window's texts for the
// same states and steps, so that a support answer reads the same in both
// front ends, and the few texts of the command line's own.

#include <optional>
#include <string>

#include "basalt/game/game_installation.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::cli::texts {

// --- The window's texts ---

// The status line of a step; for `downloading` the lead-in before the
// batch's name and progress.
std::string step(basalt::WrapperStep::Kind kind);

// What a started program's outcome says, per operation.
struct LaunchTexts {
  const char* requested;
  const char* alreadyRunning;
};
extern const LaunchTexts installerLaunch;
extern const LaunchTexts clientLaunch;
std::string launchResult(basalt::WrapperLaunchResult result, const LaunchTexts& texts);

// What keeps the main button disabled on this Mac, if anything.
std::optional<std::string> systemIssue(const basalt::SystemReport& report, const basalt::WrapperInstallState& state);
// The title of the main button.
std::string playTitle(const basalt::SystemReport& report, const basalt::WrapperInstallState& state,
                      const std::optional<basalt::GameInstallation>& game);
// The game card: installed with its version, waiting in the publisher's
// launcher, or waiting for the installation.
std::string gameState(const basalt::WrapperInstallState& state, const std::optional<basalt::GameInstallation>& game);
// The mod files of the installed version.
std::string onDiskMods(const std::optional<basalt::GameInstallation>& game);
// How far the mod catalog is; `expectedFolder` is the game's Windows path
// when the catalog is set to another client.
std::string mostDescription(basalt::MostAvailability most, const std::optional<std::string>& expectedFolder);

extern const char* const manifestMissing;

// --- The command line's own texts ---

// The wrapper's install state for support staff.
std::string installState(const basalt::WrapperInstallState& state);
// The catalog's configured client differs from the game's folder.
std::string mismatchedClient(const std::string& expectedFolder);

extern const char* const stoppedWaiting;
extern const char* const rebuildNeedsWrapper;
extern const char* const rebuilt;

}  // namespace treadbox::cli::texts
