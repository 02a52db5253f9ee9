/*
 * Gives a running action its number, a guarded pointer to the view model, the launcher and its
 * stop token, and sends everything the action reports back to the GUI thread. post wraps each
 * change in a check that this action is still the one running. postToViewModel then queues the
 * change on the application object and drops it if the view model has been destroyed. onStep,
 * setStatus and setProgress are all built on post, so a late report from a finished action is
 * ignored.
 */
#include "action_context.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

#include "app_view_model.h"

namespace treadbox::app {

void postToViewModel(const QPointer<AppViewModel>& viewModel, std::function<void(AppViewModel&)> change) {
  // Queued on the application object, which outlives the view model, and
  // run on its (the GUI) thread; the guard is read only there.
  QCoreApplication* application = QCoreApplication::instance();
  // With no application instance there is no thread to queue onto, so the change is silently
  // dropped.
  if (application == nullptr) return;
  QMetaObject::invokeMethod(
      application,
      [viewModel, change = std::move(change)] {
        if (viewModel) change(*viewModel);
      },
      Qt::QueuedConnection);
}

ActionContext::ActionContext(uint64_t number, QPointer<AppViewModel> viewModel,
                             std::shared_ptr<basalt::Launcher> launcher, std::stop_token stop)
    : number_(number), viewModel_(std::move(viewModel)), launcher_(std::move(launcher)), stop_(std::move(stop)) {}

void ActionContext::post(std::function<void(AppViewModel&)> change) const {
  postToViewModel(viewModel_, [number = number_, change = std::move(change)](AppViewModel& viewModel) {
    if (viewModel.isRunningAction(number)) change(viewModel);
  });
}

basalt::WrapperStepHandler ActionContext::onStep() const {
  // The context is captured by copy, so the handler stays usable after the context on the worker's
  // stack is gone.
  return [context = *this](const basalt::WrapperStep& step) {
    context.post([step](AppViewModel& viewModel) { viewModel.applyStep(step); });
  };
}

basalt::WrapperLogHandler ActionContext::onLog() {
  return [](const std::string&) {};
}

void ActionContext::setStatus(std::string status) const {
  post([status = std::move(status)](AppViewModel& viewModel) { viewModel.setStatus(status); });
}

void ActionContext::setProgress(double fraction) const {
  post([fraction](AppViewModel& viewModel) { viewModel.setProgress(fraction); });
}

}  // namespace treadbox::app
