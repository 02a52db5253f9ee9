// The polling that keeps the mods tab current while it is shown.

#include "action_context.h"
#include "app_view_model.h"
#include "basalt/support/cancellation.h"

namespace treadbox::app {

void AppViewModel::watchMods() {
  if (!manifest()) return;
  stopWatchingMods();
  const uint64_t generation = ++watchGeneration_;
  watching_ =
      work_.start([generation, self = QPointer<AppViewModel>(this), launcher = launcher_](std::stop_token stop) {
        const basalt::ComponentsManifest& manifest = *launcher->manifest();
        while (!stop.stop_requested()) {
          // The queries do not stop midway; a stop takes effect once they return.
          basalt::ModsSnapshot mods = basalt::queryMods(launcher->wrapperManager().queries(), manifest);
          postToViewModel(self, [generation, mods = std::move(mods)](AppViewModel& viewModel) {
            viewModel.applyPolledMods(generation, mods);
          });
          basalt::sleepUnlessStopped(modsPollInterval, stop);
        }
      });
}

void AppViewModel::stopWatchingMods() {
  if (!watching_) return;
  watching_->request_stop();
  watching_.reset();
}

void AppViewModel::setWatchingMods(bool watching) {
  if (watching) {
    watchMods();
  } else {
    stopWatchingMods();
  }
}

void AppViewModel::applyPolledMods(uint64_t generation, const basalt::ModsSnapshot& mods) {
  // An answer that comes after its polling was stopped or replaced is dropped.
  if (!watching_ || generation != watchGeneration_) return;
  updateMods(mods.game, mods.most, mods.expectedMostFolder);
}

}  // namespace treadbox::app
