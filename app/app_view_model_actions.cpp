// The game tab's main action and the mod catalog's button.

#include "action_context.h"
#include "app_view_model.h"

namespace treadbox::app {

namespace texts = basalt::launcher_texts;
using InstallKind = basalt::WrapperInstallState::Kind;

void AppViewModel::play() {
  const auto& manifest = launcher_->manifest();
  if (!manifest || texts::systemIssue(systemReport_, installState_)) return;
  // The branch follows the state as it is when the press comes.
  const bool needsRosetta = !systemReport_.isRosettaInstalled;
  const bool installed = installState_.kind == InstallKind::ready;
  perform([manifest = *manifest, needsRosetta, installed](ActionContext& context) {
    basalt::Launcher& launcher = context.launcher();
    if (needsRosetta) {
      context.setStatus(texts::preparingMac);
      launcher.systemCheck().installRosetta2();
      context.setStatus(texts::macPrepared);
      return;
    }
    basalt::WrapperManager& manager = launcher.wrapperManager();
    const auto result = installed
                            ? manager.launchClient(manifest, context.onStep(), ActionContext::onLog(), context.stop())
                            : manager.install(manifest, context.onStep(), ActionContext::onLog(), context.stop());
    const texts::LaunchTexts& launchTexts = installed ? texts::clientLaunch : texts::installerLaunch;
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
    const auto result = context.launcher().wrapperManager().launchMost(manifest, context.onStep(),
                                                                       ActionContext::onLog(), context.stop());
    context.post([result, launchTexts](AppViewModel& viewModel) { viewModel.showLaunch(result, launchTexts); });
  });
}

}  // namespace treadbox::app
