#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "basalt/launcher/launcher.h"
#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::app {

class AppViewModel;

// What a running action has at hand on its worker thread: the services, the
// stop request of quitting, and the ways back to the GUI thread. Everything
// it sends back belongs to this action: it is applied only while this
// action is the one running (a late step of an earlier action never
// overwrites the status of the next) and dropped when the view model is
// gone. Every member may be called from any thread and returns at once.
class ActionContext {
 public:
  ActionContext(uint64_t number, QPointer<AppViewModel> viewModel, std::shared_ptr<basalt::Launcher> launcher,
                std::stop_token stop);

  basalt::Launcher& launcher() const { return *launcher_; }
  const std::stop_token& stop() const { return stop_; }

  // Runs `change` on the GUI thread if this action still runs then.
  void post(std::function<void(AppViewModel&)> change) const;

  // The step callback of a wrapper operation: each step ends in applyStep.
  basalt::WrapperStepHandler onStep() const;
  // The log callback of a wrapper operation: the window shows no log.
  static basalt::WrapperLogHandler onLog();
  void setStatus(std::string status) const;
  void setProgress(double fraction) const;

 private:
  uint64_t number_;
  QPointer<AppViewModel> viewModel_;
  std::shared_ptr<basalt::Launcher> launcher_;
  std::stop_token stop_;
};

// Runs `change` on the GUI thread with the view model, unless the view
// model is gone by then. Callable from any thread.
void postToViewModel(const QPointer<AppViewModel>& viewModel, std::function<void(AppViewModel&)> change);

}  // namespace treadbox::app
