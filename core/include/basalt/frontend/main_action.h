#pragma once

// The game tab's main action: what pressing the main button does now, and
// what keeps it from running on this machine. Decided here once; the window
// (the button's title, whether it is enabled, what a press runs) and the
// command line (`install`, `play`, `state`) all read this decision.

#include <optional>

#include "basalt/game/game_installation.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

struct MainAction {
  enum class Kind {
    prepareMac,                  // install Rosetta 2
    install,                     // the first installation
    continueInstallation,        // the prefix is there, the publisher's launcher not yet
    installInPublisherLauncher,  // the publisher's launcher is there, the game not yet
    play,                        // start the publisher's launcher
  };
  Kind kind = Kind::install;
  // What keeps the action from running on this machine, if anything.
  std::optional<SystemIssue> blockedBy;

  // Which wrapper operation a press runs: the publisher's launcher (Play)
  // for the last two kinds, the first installation for the two before.
  bool startsPublisherLauncher() const { return kind == Kind::installInPublisherLauncher || kind == Kind::play; }
  bool operator==(const MainAction&) const = default;
};

// Rosetta 2 first (without it nothing of the wrapper runs), then by what is
// installed. The blocking issue is the system report's, with free space
// counting only while there is no prefix.
MainAction decideMainAction(const SystemReport& report, const WrapperInstallState& state,
                            const std::optional<GameInstallation>& game);

// For a front end that runs an operation the user named (the command line's
// `install` and `play`): throws the refusal the window gives by a disabled
// button or another action, that is the blocking issue's error, or
// `rosettaMissing` while the main action is to prepare the Mac. Returns when
// the operation may run.
void requireRunnable(const MainAction& action, const SystemReport& report);

}  // namespace basalt
