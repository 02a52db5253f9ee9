/*
 * Chooses the launcher's main button from the system report, the wrapper state and the game, and
 * refuses to run that action while it is blocked or Rosetta is missing.
 */
#include "basalt/frontend/main_action.h"

#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

MainAction decideMainAction(const SystemReport& report, const WrapperInstallState& state,
                            const std::optional<GameInstallation>& game) {
  using Kind = MainAction::Kind;
  using InstallKind = WrapperInstallState::Kind;
  // The blocking issue is recorded before any kind is chosen, so even prepareMac carries it.
  MainAction action{.blockedBy = report.blockingIssue(state.kind != InstallKind::notInstalled)};
  // A missing Rosetta outranks every install state.
  if (!report.isRosettaInstalled) {
    action.kind = Kind::prepareMac;
    return action;
  }
  switch (state.kind) {
    case InstallKind::notInstalled:
      action.kind = Kind::install;
      break;
    case InstallKind::wrapperReadyNeedsClient:
      action.kind = Kind::continueInstallation;
      break;
    case InstallKind::ready:
      action.kind = game ? Kind::play : Kind::installInPublisherLauncher;
      break;
  }
  return action;
}

void requireRunnable(const MainAction& action, const SystemReport& report) {
  // The blocking issue is checked first, so a blocked prepareMac reports that system issue rather
  // than the missing Rosetta.
  if (action.blockedBy) throw WrapperManagerError::forSystemIssue(*action.blockedBy, report);
  if (action.kind == MainAction::Kind::prepareMac) throw WrapperManagerError::rosettaMissing();
}

}  // namespace basalt
