// The launcher's own updates: the check and the installation.

#include "action_context.h"
#include "app_view_model.h"

namespace treadbox::app {

namespace texts = basalt::launcher_texts;

void AppViewModel::checkForUpdates(bool manual) {
  if (checkingUpdates_) return;
  if (!launcher_->updater().isConfigured()) {
    // The automatic check says nothing; a press is told why nothing happens.
    if (manual) setStatus(std::string(texts::updatesNotConfigured));
    return;
  }
  setCheckingUpdates(true);
  const std::string version = bundleVersion_.shortVersion.value_or("0.0.0");
  // Without a short version, the check sends "0.0.0" as the version.
  const int64_t build = bundleVersion_.buildNumber();
  // The version, build and OS are read here on the GUI thread and copied into the job. The worker
  // then needs only the launcher copy it captures. `self` is a QPointer, which becomes null if the
  // view model is destroyed before the result is posted.
  const basalt::host::OSVersion os = launcher_->environment().machineFacts->osVersion();
  const bool started =
      work_
          .start(
              [manual, version, build, os, self = QPointer<AppViewModel>(this), launcher = launcher_](std::stop_token) {
                // Any exception from the check becomes failUpdateCheck on the view model.
                // Otherwise the exception would leave the job, which BackgroundWork does not
                // allow.
                try {
                  const basalt::AppUpdateCheckResult result = launcher->updater().checkForUpdate(version, build, os);
                  postToViewModel(
                      self, [manual, result](AppViewModel& viewModel) { viewModel.applyUpdateCheck(manual, result); });
                } catch (const std::exception&) {
                  postToViewModel(self, [manual](AppViewModel& viewModel) { viewModel.failUpdateCheck(manual); });
                }
              })
          .has_value();
  // start() yields nullopt after stopAll() or when no thread can be made. Reporting the failure
  // here clears checkingUpdates_; otherwise the guard at the top would block every later check.
  if (!started) failUpdateCheck(manual);
}

void AppViewModel::applyUpdateCheck(bool manual, const basalt::AppUpdateCheckResult& result) {
  using Kind = basalt::AppUpdateCheckResult::Kind;
  switch (result.kind) {
    case Kind::available:
      setAvailableUpdate(result.release);
      if (manual) setStatus(texts::updateAvailable(result.release->version));
      break;
    // An unconfigured answer keeps any earlier available update and stays silent, even when the
    // check was manual.
    case Kind::unconfigured:
      break;
    case Kind::upToDate:
      setAvailableUpdate(std::nullopt);
      if (manual) setStatus(std::string(texts::upToDate));
      break;
  }
  // The flag is cleared for every kind of result, so the next check can start.
  setCheckingUpdates(false);
}

// A failed automatic check leaves what an earlier one found.
void AppViewModel::failUpdateCheck(bool manual) {
  if (manual) setError(std::string(texts::updateCheckFailed));
  setCheckingUpdates(false);
}

void AppViewModel::installAvailableUpdate() {
  if (!availableUpdate_) return;
  // The release is copied into the action, so the install goes on even if availableUpdate_ changes
  // later.
  perform([release = *availableUpdate_](ActionContext& context) {
    context.setStatus(texts::downloadingUpdate(release.version));
    basalt::Launcher& launcher = context.launcher();
    launcher.updater().downloadAndScheduleInstall(
        release, launcher.paths(), launcher.wrapperManager().context().processMonitor(), launcher.environment().bundle,
        [context](double fraction) { context.setProgress(fraction); });
    // This is reached only when downloadAndScheduleInstall returns normally. Termination is posted
    // to the view model rather than emitted from the action.
    context.setStatus(texts::restartingForUpdate);
    // The replacement waits for this process to end.
    context.post([](AppViewModel& viewModel) { emit viewModel.terminationRequested(); });
  });
}

}  // namespace treadbox::app
