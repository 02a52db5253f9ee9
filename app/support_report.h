#pragma once

#include <optional>
#include <string>

#include "basalt/game/game_installation.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::app {

// The report a user saves for support, from what the launcher already
// knows: the machine, the launcher's version, the game, the mod catalog and
// the report code of the last failed action. Ten lines on a Mac, the first
// "Treadbox" and each other "key=value", joined by line feeds with none
// after the last; what is not known reads "unknown" (no event: "none"). On
// Linux "system=" names the system and "wine=" (its version, "none") and
// "wine32=" take the place of "rosetta=": eleven lines.
struct SupportReportFacts {
  basalt::SystemReport system;
  std::optional<std::string> launcherVersion;
  std::optional<basalt::GameInstallation> game;
  basalt::MostAvailability most = basalt::MostAvailability::needsGame;
  std::optional<std::string> diagnosticEvent;
};

std::string supportReportText(const SupportReportFacts& facts);

// The name the save dialog proposes.
inline constexpr const char* supportReportFileName = "treadbox-support.txt";

}  // namespace treadbox::app
