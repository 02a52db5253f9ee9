#pragma once

// The Russian texts that the launcher's front ends show for its states,
// steps and results: one table for the window and the command line, so
// that a support answer reads the same in both. The failure messages are
// with their errors (failure_report.h and the services' error types).

#include <cstdint>
#include <optional>
#include <string>

#include "basalt/frontend/main_action.h"
#include "basalt/game/game_installation.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt::launcher_texts {

// --- Steps and results of the actions ---

// The status line of a step; for `downloading` without the batch's name.
std::string step(WrapperStep::Kind kind, host::RuntimeProfile runtime);

// What a started program's outcome says, per operation.
struct LaunchTexts {
  const char* requested;
  const char* alreadyRunning;
};
extern const LaunchTexts installerLaunch;
extern const LaunchTexts clientLaunch;
// The mod catalog, when it was installed before the press, and otherwise
// (its installer runs first).
extern const LaunchTexts mostOpen;
extern const LaunchTexts mostInstall;
std::string launchResult(WrapperLaunchResult result, const LaunchTexts& texts);

extern const char* const preparingMac;
extern const char* const macPrepared;
// The mod catalog's installation finished while no action ran.
extern const char* const mostInstalled;
extern const char* const manifestMissing;

// --- The state of the Mac and of the installation ---

// What keeps the main button disabled on this Mac, if anything.
std::optional<std::string> systemIssue(const MainAction& action, const SystemReport& report);
// The warning about the game's own size before it is installed:
// `gameRequiredGB` is the manifest's requirement (none without a manifest).
std::optional<std::string> diskSpaceWarning(const SystemReport& report, const WrapperInstallState& state,
                                            const std::optional<GameInstallation>& game,
                                            std::optional<int64_t> gameRequiredGB);
// The title of the main button.
std::string mainActionTitle(MainAction::Kind kind);
// The caption under the game's title: how to install it, or how to play.
std::string gameCaption(const std::optional<GameInstallation>& game);
// The game card: installed with its version, waiting in the publisher's
// launcher, or waiting for the installation.
std::string gameState(const WrapperInstallState& state, const std::optional<GameInstallation>& game);
// The mod files of the installed version.
std::string onDiskMods(const std::optional<GameInstallation>& game);
// How far the mod catalog is; `expectedFolder` is the game's Windows path
// when the catalog is set to another client.
std::string mostDescription(MostAvailability most, const std::optional<std::string>& expectedFolder);

// --- The launcher's own update and the support report ---

// "1.4.0 (37)" from the bundle's version and build, each with its default
// when the bundle names none.
std::string appVersionLabel(const std::optional<std::string>& version, const std::optional<std::string>& build);
std::string updateAvailable(const std::string& version);
extern const char* const upToDate;
// A press of "check for updates" in a build without an update service.
extern const char* const updatesNotConfigured;
extern const char* const updateCheckFailed;
std::string downloadingUpdate(const std::string& version);
extern const char* const restartingForUpdate;
extern const char* const reportSaved;
extern const char* const reportNotSaved;

}  // namespace basalt::launcher_texts
