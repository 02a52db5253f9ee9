// The game tab's main action and the mod catalog's button.

#include "action_context.h"
#include "app_view_model.h"

namespace treadbox::app {

namespace texts = basalt::launcher_texts;

void AppViewModel::play() {
  const auto& manifest = launcher_->manifest();
  // The branch follows the state as it is when the press comes.
  const basalt::MainAction action = mainAction();
  if (!manifest) return;
  if (action.blockedBy) {
    // The main button is disabled then; another way in ("Центр игры") is
    // told why nothing starts.
    setStatus(texts::systemIssue(action, systemReport_));
    return;
  }
  perform([manifest = *manifest, action](ActionContext& context) {
    basalt::Launcher& launcher = context.launcher();
    if (action.kind == basalt::MainAction::Kind::prepareMac) {
      context.setStatus(texts::preparingMac);
      launcher.systemCheck().installRosetta2(context.stop());
      context.setStatus(texts::macPrepared);
      return;
    }
    basalt::WrapperManager& manager = launcher.wrapperManager();
    const bool startsClient = action.startsPublisherLauncher();
    const auto result =
        startsClient
            ? manager.programs().launchClient(manifest, context.onStep(), ActionContext::onLog(), context.stop())
            : manager.installation().install(manifest, context.onStep(), ActionContext::onLog(), context.stop());
    const texts::LaunchTexts& launchTexts = startsClient ? texts::clientLaunch : texts::installerLaunch;
    context.post([result, launchTexts](AppViewModel& viewModel) { viewModel.showLaunch(result, launchTexts); });
  });
}

void AppViewModel::openMost() {
  const auto& manifest = launcher_->manifest();
  if (!manifest) return;
  // The outcome is told in the words of what the catalog was before the press.
  const texts::LaunchTexts& launchTexts =
      mods_.most == basalt::MostAvailability::installed ? texts::mostOpen : texts::mostInstall;
  perform([manifest = *manifest, launchTexts](ActionContext& context) {
    const auto result = context.launcher().wrapperManager().modCatalog().launchMost(
        manifest, context.onStep(), ActionContext::onLog(), context.stop());
    context.post([result, launchTexts](AppViewModel& viewModel) { viewModel.showLaunch(result, launchTexts); });
  });
}

}  // namespace treadbox::app
