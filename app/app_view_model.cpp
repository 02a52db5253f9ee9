// The view model's start-up, its fields and the action cycle: perform, the
// steps of the running action, and the readiness refresh that ends it.

#include "app_view_model.h"

#include <utility>

#include "action_context.h"

namespace treadbox::app {

namespace texts = basalt::launcher_texts;

AppViewModel::AppViewModel(basalt::LauncherEnvironment environment, QObject* parent)
    : QObject(parent),
      launcher_(std::make_shared<basalt::Launcher>(std::move(environment))),
      bundleVersion_(basalt::BundleVersion::read(launcher_->environment().bundle.infoPlist)) {
  for (auto changed :
       {&AppViewModel::systemReportChanged, &AppViewModel::installStateChanged, &AppViewModel::gameChanged,
        &AppViewModel::mostChanged, &AppViewModel::expectedMostFolderChanged}) {
    connect(this, changed, this, &AppViewModel::derivedTextsChanged);
  }

  // A wrapper build that a quit or a crash interrupted is put back before
  // anything reads the wrapper.
  basalt::LogStore& log = launcher_->logStore();
  launcher_->wrapperManager().recovery().recoverInterruptedBuilds(
      [&log](const std::string& line) { log.append(line, "Treadbox"); });

  // The first readings happen here, before the window exists, so that it
  // opens on the right state; later refreshes run off the GUI thread.
  systemReport_ = launcher_->evaluateSystem();
  if (const auto& manifest = launcher_->manifest()) {
    basalt::InstallationSnapshot installation =
        basalt::queryInstallation(launcher_->wrapperManager().queries(), *manifest);
    installState_ = std::move(installation.installState);
    mods_ = std::move(installation.mods);
  } else {
    error_ = texts::manifestMissing;
  }
}

AppViewModel::~AppViewModel() = default;

basalt::AppPaths AppViewModel::resolvePaths(const QStringList& arguments, bool allowOverride) {
  std::optional<std::filesystem::path> supportRoot;
  if (allowOverride) {
    // Only the first occurrence counts, and only with an absolute value.
    const qsizetype flag = arguments.indexOf(QStringLiteral("--support-root"));
    if (flag >= 0 && flag + 1 < arguments.size() && arguments[flag + 1].startsWith(QLatin1Char('/'))) {
      supportRoot = std::filesystem::path(arguments[flag + 1].toStdString());
    }
  }
  return basalt::AppPaths(std::move(supportRoot));
}

// --- The action cycle ---

void AppViewModel::perform(Action action) {
  if (busy_) return;
  setBusy(true);
  setProgress(std::nullopt);
  setError(std::nullopt);
  setStatus(std::nullopt);
  diagnosticEvent_.reset();
  const uint64_t number = ++actionNumber_;
  const QPointer<AppViewModel> self(this);

  const bool started =
      work_
          .start([number, self, launcher = launcher_, action = std::move(action)](std::stop_token stop) {
            ActionContext context(number, self, launcher, std::move(stop));
            std::optional<basalt::FailureReport> failure;
            try {
              action(context);
            } catch (const std::exception& error) {
              failure = basalt::describeFailure(error);
            } catch (...) {
              failure = basalt::describeFailure(std::exception());
            }
            postToViewModel(self,
                            [number, failure](AppViewModel& viewModel) { viewModel.finishAction(number, failure); });
          })
          .has_value();
  if (!started) finishAction(number, basalt::describeFailure(std::exception()));
}

void AppViewModel::finishAction(uint64_t number, const std::optional<basalt::FailureReport>& failure) {
  if (!isRunningAction(number)) return;
  if (failure) {
    setError(failure->message);
    diagnosticEvent_ = failure->code;
  }
  setBusy(false);
  setProgress(std::nullopt);
  refreshReadiness();
}

void AppViewModel::applyStep(const basalt::WrapperStep& step) {
  if (!busy_) return;
  const bool downloading = step.kind == basalt::WrapperStep::Kind::downloading;
  setProgress(downloading ? std::optional<double>(step.progress) : std::nullopt);
  setStatus(texts::step(step.kind, launcher_->runtime()));
}

void AppViewModel::showLaunch(basalt::WrapperLaunchResult result, const texts::LaunchTexts& launchTexts) {
  setStatus(texts::launchResult(result, launchTexts));
}

// --- Readiness and the installation ---

void AppViewModel::refreshInstallation() {
  if (!manifest()) return;
  requestReadiness(false);
}

void AppViewModel::refreshReadiness() { requestReadiness(true); }

void AppViewModel::requestReadiness(bool evaluateMac) {
  const uint64_t request = ++readinessRequested_;
  work_.start([request, evaluateMac, self = QPointer<AppViewModel>(this), launcher = launcher_](std::stop_token) {
    std::optional<basalt::SystemReport> report;
    if (evaluateMac) report = launcher->evaluateSystem();
    std::optional<basalt::InstallationSnapshot> installation;
    if (const auto& manifest = launcher->manifest()) {
      installation = basalt::queryInstallation(launcher->wrapperManager().queries(), *manifest);
    }
    postToViewModel(self, [request, report, installation](AppViewModel& viewModel) {
      viewModel.applyReadiness(request, report, installation);
    });
  });
}

void AppViewModel::applyReadiness(uint64_t request, const std::optional<basalt::SystemReport>& report,
                                  const std::optional<basalt::InstallationSnapshot>& installation) {
  // Refreshes run side by side; an answer older than one already shown
  // would take the window back. The Mac and the installation are judged
  // apart: a newer refresh that did not ask about the Mac (a file check)
  // must not drop an older one's report.
  if (report && request > macApplied_) {
    macApplied_ = request;
    setSystemReport(*report);
  }
  if (installation && request > installationApplied_) {
    installationApplied_ = request;
    setInstallState(installation->installState);
    updateMods(installation->mods.game, installation->mods.most, installation->mods.expectedMostFolder);
  }
}

void AppViewModel::updateMods(const std::optional<basalt::GameInstallation>& game, basalt::MostAvailability most,
                              const std::optional<std::string>& expectedFolder) {
  if (game != mods_.game) {
    mods_.game = game;
    emit gameChanged();
  }
  if (expectedFolder != mods_.expectedMostFolder) {
    mods_.expectedMostFolder = expectedFolder;
    emit expectedMostFolderChanged();
  }
  if (most != mods_.most) {
    // The catalog's installer finished in its own window while nothing ran here.
    if (most == basalt::MostAvailability::installed && mods_.most == basalt::MostAvailability::installing && !busy_) {
      setStatus(std::string(texts::mostInstalled));
    }
    mods_.most = most;
    emit mostChanged();
  }
}

void AppViewModel::clearMessages() {
  if (busy_) return;
  setStatus(std::nullopt);
  setError(std::nullopt);
}

bool AppViewModel::shutdown(std::chrono::milliseconds bound) {
  stopWatchingMods();
  return work_.stopAll(bound);
}

// --- Setters: each notifies only a change ---

void AppViewModel::setSystemReport(const basalt::SystemReport& report) {
  if (report == systemReport_) return;
  systemReport_ = report;
  emit systemReportChanged();
}

void AppViewModel::setInstallState(const basalt::WrapperInstallState& state) {
  if (state == installState_) return;
  installState_ = state;
  emit installStateChanged();
}

void AppViewModel::setAvailableUpdate(std::optional<basalt::AppUpdateRelease> release) {
  if (!release && !availableUpdate_) return;
  availableUpdate_ = std::move(release);
  emit availableUpdateChanged();
}

void AppViewModel::setCheckingUpdates(bool checking) {
  if (checking == checkingUpdates_) return;
  checkingUpdates_ = checking;
  emit checkingUpdatesChanged();
}

void AppViewModel::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

void AppViewModel::setStatus(std::optional<std::string> status) {
  if (status == status_) return;
  status_ = std::move(status);
  emit statusChanged();
}

void AppViewModel::setProgress(std::optional<double> progress) {
  if (progress == progress_) return;
  progress_ = progress;
  emit progressChanged();
}

void AppViewModel::setError(std::optional<std::string> error) {
  if (error == error_) return;
  error_ = std::move(error);
  emit errorChanged();
}

}  // namespace treadbox::app
