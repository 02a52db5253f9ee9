// The view model's fields and derived texts as the window reads them.

#include "app_view_model.h"
#include "state_names.h"

namespace treadbox::app {

namespace texts = basalt::launcher_texts;

namespace {

// A missing text becomes an empty QString, which is how these properties show "none"; an empty
// text and no text therefore look the same to the window.
QString shown(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or(std::string())); }

}  // namespace

QVariantMap AppViewModel::systemReportValue() const {
  const basalt::SystemReport& report = systemReport_;
  // The two disk sizes are cast to qint64 so the map holds them as that type whatever their
  // declared type is.
  return {
      {"architecture", QString::fromStdString(report.architecture)},
      {"isAppleSilicon", report.isAppleSilicon},
      {"osVersionString", QString::fromStdString(report.osVersionString)},
      {"isSupportedOS", report.isSupportedOS},
      {"freeDiskSpaceGB", static_cast<qint64>(report.freeDiskSpaceGB)},
      {"requiredDiskSpaceGB", static_cast<qint64>(report.requiredDiskSpaceGB)},
      {"hasEnoughDiskSpace", report.hasEnoughDiskSpace},
      {"isRosettaInstalled", report.isRosettaInstalled},
  };
}

QString AppViewModel::installStateName() const {
  return QString::fromLatin1(app::installStateName(installState_.kind));
}

QVariant AppViewModel::gameValue() const {
  // A default QVariant is null, which the window reads as no detected game.
  if (!mods_.game) return {};
  const basalt::GameInstallation& game = *mods_.game;
  QVariantMap value{
      {"version", QString::fromStdString(game.version)},
      {"hasLooseModFiles", game.hasLooseModFiles},
      {"directory", QString::fromStdString(game.directory.string())},
  };
  // The key is left out rather than set when the count is unknown, so readers must test whether it
  // is present.
  if (game.modPackageCount) value.insert("modPackageCount", static_cast<qint64>(*game.modPackageCount));
  return value;
}

QString AppViewModel::mostName() const { return QString::fromLatin1(app::mostName(mods_.most)); }

QString AppViewModel::expectedMostFolderText() const { return shown(mods_.expectedMostFolder); }

QVariant AppViewModel::availableUpdateValue() const {
  if (!availableUpdate_) return {};
  const basalt::AppUpdateRelease& release = *availableUpdate_;
  QVariantMap value{
      {"version", QString::fromStdString(release.version)},
      {"build", static_cast<qint64>(release.build)},
      {"minOS", QString::fromStdString(release.minOS)},
      {"mandatory", release.mandatory},
  };
  // As with the game's package count, the notes key is present only when the release has notes.
  if (release.notes) value.insert("notes", QString::fromStdString(*release.notes));
  return value;
}

QString AppViewModel::availableUpdateVersion() const {
  // Empty without a release, the same way an absent text is shown.
  return availableUpdate_ ? QString::fromStdString(availableUpdate_->version) : QString();
}

QString AppViewModel::availableUpdateNotes() const {
  return availableUpdate_ ? shown(availableUpdate_->notes) : QString();
}

QString AppViewModel::statusText() const { return shown(status_); }

// Null while progress is indeterminate; otherwise the stored fraction, such as 0.25 for a quarter
// done.
QVariant AppViewModel::progressValue() const { return progress_ ? QVariant(*progress_) : QVariant(); }

QString AppViewModel::errorText() const { return shown(error_); }

// Recomputed from the current report, install state and game on every call; several derived texts
// call it, and nothing caches the result.
basalt::MainAction AppViewModel::mainAction() const {
  return basalt::decideMainAction(systemReport_, installState_, mods_.game);
}

QString AppViewModel::systemIssue() const { return shown(texts::systemIssue(mainAction(), systemReport_)); }

// The manifest's game size is passed only when a manifest was loaded; otherwise the warning is
// decided without a game requirement.
QString AppViewModel::diskSpaceWarning() const {
  const auto& manifest = launcher_->manifest();
  const std::optional<int64_t> gameRequiredGB =
      manifest ? std::optional<int64_t>(manifest->game.requiredDiskSpaceGB) : std::nullopt;
  return shown(texts::diskSpaceWarning(systemReport_, installState_, mods_.game, gameRequiredGB));
}

QString AppViewModel::playTitle() const { return QString::fromStdString(texts::mainActionTitle(mainAction().kind)); }

QString AppViewModel::gameCaption() const { return QString::fromStdString(texts::gameCaption(mods_.game)); }

QString AppViewModel::gameState() const { return QString::fromStdString(texts::gameState(installState_, mods_.game)); }

QString AppViewModel::onDiskMods() const { return QString::fromStdString(texts::onDiskMods(mods_.game)); }

QString AppViewModel::mostDescription() const {
  return QString::fromStdString(texts::mostDescription(mods_.most, mods_.expectedMostFolder));
}

// Built from the bundle version read once in the constructor, which matches the property being
// CONSTANT.
QString AppViewModel::appVersionLabel() const {
  return QString::fromStdString(texts::appVersionLabel(bundleVersion_.shortVersion, bundleVersion_.build));
}

}  // namespace treadbox::app
