#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "background_work.h"
#include "basalt/foundation/app_paths.h"
#include "basalt/foundation/bundle_version.h"
#include "basalt/frontend/failure_report.h"
#include "basalt/frontend/installation_snapshot.h"
#include "basalt/frontend/launcher_texts.h"
#include "basalt/launcher/launcher.h"
#include "basalt/update/app_update_release.h"
#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::app {

class ActionContext;

// The window's one object: it owns the launcher's services for the life of
// the process, holds everything the window shows, turns the wrapper
// manager's steps into Russian status lines and runs the user's actions one
// at a time.
//
// Threading: the view model lives on the GUI thread, and every member is
// called there. Actions, update checks, readiness refreshes and the mods
// polling run on threads of their own (the services are synchronous); what
// they report comes back as queued calls that are dropped when the view
// model is gone, and the steps, status lines and progress of an action also
// when that action is no longer the one running. The services themselves
// live as long as the last worker that uses them, so a worker never outlives
// what it works on.
//
// Optional texts are empty strings in the properties when there is none;
// optional records (game, update, progress) are null.
class AppViewModel : public QObject {
  Q_OBJECT

  // --- Observed fields, each with its change signal ---

  // The Mac: architecture, isAppleSilicon, osVersionString, isSupportedOS,
  // freeDiskSpaceGB, requiredDiskSpaceGB, hasEnoughDiskSpace,
  // isRosettaInstalled.
  Q_PROPERTY(QVariantMap systemReport READ systemReportValue NOTIFY systemReportChanged)
  // "notInstalled", "wrapperReadyNeedsClient" or "ready".
  Q_PROPERTY(QString installState READ installStateName NOTIFY installStateChanged)
  // The detected game: version, modPackageCount (absent when unknown),
  // hasLooseModFiles, directory; null when none is detected.
  Q_PROPERTY(QVariant game READ gameValue NOTIFY gameChanged)
  Q_PROPERTY(bool hasGame READ hasGame NOTIFY gameChanged)
  // "needsGame", "needsCompatibility", "needsInstaller", "installing" or
  // "installed".
  Q_PROPERTY(QString most READ mostName NOTIFY mostChanged)
  // The game's Windows path when the mod catalog is set to another client.
  Q_PROPERTY(QString expectedMostFolder READ expectedMostFolderText NOTIFY expectedMostFolderChanged)
  // A newer launcher: version, build, minOS, notes (absent when none),
  // mandatory; null when there is none.
  Q_PROPERTY(QVariant availableUpdate READ availableUpdateValue NOTIFY availableUpdateChanged)
  // The same release's version and notes; empty without a release.
  Q_PROPERTY(QString availableUpdateVersion READ availableUpdateVersion NOTIFY availableUpdateChanged)
  Q_PROPERTY(QString availableUpdateNotes READ availableUpdateNotes NOTIFY availableUpdateChanged)
  Q_PROPERTY(bool checkingUpdates READ checkingUpdates NOTIFY checkingUpdatesChanged)
  // An action runs; the window disables its action buttons.
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
  // 0.0 to 1.0; null while the running action's progress is indeterminate.
  Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
  Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

  // --- Derived texts, recomputed on every read ---

  Q_PROPERTY(QString systemIssue READ systemIssue NOTIFY derivedTextsChanged)
  Q_PROPERTY(QString diskSpaceWarning READ diskSpaceWarning NOTIFY derivedTextsChanged)
  Q_PROPERTY(QString playTitle READ playTitle NOTIFY derivedTextsChanged)
  // The hero block's caption, the game card, the mod files line and the mod
  // catalog's description.
  Q_PROPERTY(QString gameCaption READ gameCaption NOTIFY derivedTextsChanged)
  Q_PROPERTY(QString gameState READ gameState NOTIFY derivedTextsChanged)
  Q_PROPERTY(QString onDiskMods READ onDiskMods NOTIFY derivedTextsChanged)
  Q_PROPERTY(QString mostDescription READ mostDescription NOTIFY derivedTextsChanged)
  // "1.4.0 (37)".
  Q_PROPERTY(QString appVersionLabel READ appVersionLabel CONSTANT)

 public:
  // One user action: runs on a worker thread, reports through `context`,
  // and fails by throwing.
  using Action = std::function<void(ActionContext& context)>;
  // Asks the user where to save a file (a modal dialog in the product),
  // proposing `proposedName`; nullopt when the user cancels.
  using SaveLocationChooser = std::function<std::optional<std::filesystem::path>(const std::string& proposedName)>;

  // The pause between two looks of the mods polling.
  static constexpr std::chrono::seconds modsPollInterval{2};

  // Builds every service from `environment`, puts back what interrupted
  // wrapper builds left, evaluates the Mac and reads the installation, all
  // before it returns. Never fails: a missing manifest shows in `error`.
  explicit AppViewModel(basalt::LauncherEnvironment environment, QObject* parent = nullptr);
  // Stops every worker without waiting for it (see shutdown()).
  ~AppViewModel() override;

  // The directory layout: the support root that follows the first
  // "--support-root" among `arguments` (the program's path first) when
  // `allowOverride` and that value begins with "/", else the default one.
  // Throws std::runtime_error when the system names no default location.
  static basalt::AppPaths resolvePaths(const QStringList& arguments, bool allowOverride);

  // --- Operations of the window ---

  // The game tab's main button: prepares the Mac, installs or starts the
  // publisher's launcher, chosen by the state when the press comes.
  Q_INVOKABLE void play();
  // Installs or opens the mod catalog.
  Q_INVOKABLE void openMost();
  // Re-reads the wrapper state, the game and the mod catalog off the GUI
  // thread; the answers arrive a moment later.
  Q_INVOKABLE void refreshInstallation();
  // Re-evaluates the Mac, then refreshes the installation. The entry calls
  // it whenever the application becomes active.
  Q_INVOKABLE void refreshReadiness();
  // Asks the update service for a newer launcher. `manual` (the help tab's
  // button) reports the outcome; the automatic check when the window is
  // shown stays silent.
  Q_INVOKABLE void checkForUpdates(bool manual);
  // Downloads `availableUpdate`, schedules its installation and then asks
  // the application to quit (terminationRequested()).
  Q_INVOKABLE void installAvailableUpdate();
  // Writes the support report to the location the chooser gives.
  Q_INVOKABLE void exportDiagnostics();
  // Keeps the game and mod catalog state current every two seconds until
  // stopWatchingMods() (or another watchMods(), which starts afresh).
  Q_INVOKABLE void watchMods();
  Q_INVOKABLE void stopWatchingMods();
  // The mods tab shown (true: a new polling starts) or left.
  Q_INVOKABLE void setWatchingMods(bool watching);
  // Clears `status` and `error` unless an action runs (the window calls it
  // when the user switches tabs).
  Q_INVOKABLE void clearMessages();

  // --- The pieces the operations are made of ---

  // Runs `action` on a worker under `busy`; dropped while another runs.
  void perform(Action action);
  // Sets `status` and `progress` from a step of the running action.
  void applyStep(const basalt::WrapperStep& step);
  // `status` from how a start ended, in the words of the operation.
  void showLaunch(basalt::WrapperLaunchResult result, const basalt::launcher_texts::LaunchTexts& texts);
  // Stores the game and mod catalog state, each only when it changed.
  void updateMods(const std::optional<basalt::GameInstallation>& game, basalt::MostAvailability most,
                  const std::optional<std::string>& expectedFolder);

  void setSaveLocationChooser(SaveLocationChooser chooser);

  // For quitting: tells every worker to stop and waits until all have
  // returned or `bound` has passed. True when all returned; otherwise some
  // worker is still inside a step that does not stop (a wrapper swap, an
  // installer dialog, an update download) and the caller ends the process
  // without waiting further: the next start recovers an interrupted swap,
  // and programs started in the wrapper run on in their own sessions.
  bool shutdown(std::chrono::milliseconds bound);

  // --- Typed reads of the fields ---

  const basalt::SystemReport& systemReport() const { return systemReport_; }
  const basalt::WrapperInstallState& installState() const { return installState_; }
  // The main button's action as the state stands now.
  basalt::MainAction mainAction() const;
  const std::optional<basalt::GameInstallation>& game() const { return mods_.game; }
  basalt::MostAvailability most() const { return mods_.most; }
  const std::optional<std::string>& expectedMostFolder() const { return mods_.expectedMostFolder; }
  const std::optional<basalt::AppUpdateRelease>& availableUpdate() const { return availableUpdate_; }
  bool checkingUpdates() const { return checkingUpdates_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& status() const { return status_; }
  std::optional<double> progress() const { return progress_; }
  const std::optional<std::string>& error() const { return error_; }
  // The report code of the last failed action; none after a success.
  const std::optional<std::string>& diagnosticEvent() const { return diagnosticEvent_; }
  const std::optional<basalt::ComponentsManifest>& manifest() const { return launcher_->manifest(); }
  const basalt::AppPaths& paths() const { return launcher_->paths(); }

  // --- Property reads ---

  QVariantMap systemReportValue() const;
  QString installStateName() const;
  QVariant gameValue() const;
  bool hasGame() const { return mods_.game.has_value(); }
  QString mostName() const;
  QString expectedMostFolderText() const;
  QVariant availableUpdateValue() const;
  QString availableUpdateVersion() const;
  QString availableUpdateNotes() const;
  QString statusText() const;
  QVariant progressValue() const;
  QString errorText() const;
  QString systemIssue() const;
  QString diskSpaceWarning() const;
  QString playTitle() const;
  QString gameCaption() const;
  QString gameState() const;
  QString onDiskMods() const;
  QString mostDescription() const;
  QString appVersionLabel() const;

 signals:
  void systemReportChanged();
  void installStateChanged();
  void gameChanged();
  void mostChanged();
  void expectedMostFolderChanged();
  void availableUpdateChanged();
  void checkingUpdatesChanged();
  void busyChanged();
  void statusChanged();
  void progressChanged();
  void errorChanged();
  // Any input of the derived texts changed.
  void derivedTextsChanged();
  // An update is scheduled: the application should quit so that it can be
  // replaced.
  void terminationRequested();

 private:
  friend class ActionContext;

  void applyReadiness(uint64_t request, const std::optional<basalt::SystemReport>& report,
                      const std::optional<basalt::InstallationSnapshot>& installation);
  void requestReadiness(bool evaluateMac);
  void finishAction(uint64_t number, const std::optional<basalt::FailureReport>& failure);
  void applyPolledMods(uint64_t generation, const basalt::ModsSnapshot& mods);
  void applyUpdateCheck(bool manual, const basalt::AppUpdateCheckResult& result);
  void failUpdateCheck(bool manual);
  // Whether `number` is the action that runs now.
  bool isRunningAction(uint64_t number) const { return busy_ && number == actionNumber_; }

  void setSystemReport(const basalt::SystemReport& report);
  void setInstallState(const basalt::WrapperInstallState& state);
  void setAvailableUpdate(std::optional<basalt::AppUpdateRelease> release);
  void setCheckingUpdates(bool checking);
  void setBusy(bool busy);
  void setStatus(std::optional<std::string> status);
  void setProgress(std::optional<double> progress);
  void setError(std::optional<std::string> error);

  std::shared_ptr<basalt::Launcher> launcher_;
  basalt::BundleVersion bundleVersion_;
  BackgroundWork work_;
  SaveLocationChooser saveLocationChooser_;

  basalt::SystemReport systemReport_;
  basalt::WrapperInstallState installState_;
  basalt::ModsSnapshot mods_;
  std::optional<basalt::AppUpdateRelease> availableUpdate_;
  bool checkingUpdates_ = false;
  bool busy_ = false;
  std::optional<std::string> status_;
  std::optional<double> progress_;
  std::optional<std::string> error_;
  std::optional<std::string> diagnosticEvent_;

  // Numbers of the current action, the newest readiness request (and the
  // requests whose Mac report and installation were applied last) and the
  // current mods polling.
  uint64_t actionNumber_ = 0;
  uint64_t readinessRequested_ = 0;
  uint64_t macApplied_ = 0;
  uint64_t installationApplied_ = 0;
  uint64_t watchGeneration_ = 0;
  std::optional<std::stop_source> watching_;
};

}  // namespace treadbox::app
