/*
 * Holds the launcher's user-facing Russian texts and the functions that pick one from a wrapper
 * step, a launch result, a blocking system issue, the main action, or the state of the game, its
 * mods and the mod catalog. Launch messages come as LaunchTexts pairs that launchResult chooses
 * from, while status and update messages are plain constants. Some wording depends on the host
 * runtime profile, so Linux under Wine and the Mac read differently. Each switch is followed by an
 * empty-string return, reached only by a value that none of its cases name.
 */
#include "basalt/frontend/launcher_texts.h"

#include "basalt/support/shared_messages.h"

namespace basalt::launcher_texts {

using InstallKind = WrapperInstallState::Kind;

// Only the system check is worded per runtime; unpacking, DXMT and prefix creation share one
// message, since the user sees them as one preparation phase.
std::string step(WrapperStep::Kind kind, host::RuntimeProfile runtime) {
  switch (kind) {
    case WrapperStep::Kind::checkingSystem:
      return runtime == host::RuntimeProfile::linuxWine ? "Проверяем систему…" : "Проверяем готовность Mac…";
    case WrapperStep::Kind::unpackingWrapper:
    case WrapperStep::Kind::installingDXMT:
    case WrapperStep::Kind::creatingPrefix:
      return "Подготавливаем игру…";
    case WrapperStep::Kind::preparingMost:
      return "Устанавливаем компоненты Microsoft и МОСТ. Это займёт пару минут.";
    case WrapperStep::Kind::launchingInstaller:
      return "Открываем установку…";
    case WrapperStep::Kind::launchingClient:
      return "Открываем приложение…";
    case WrapperStep::Kind::downloading:
      return "Скачиваем файлы…";
  }
  return {};
}

// Each pair gives launchResult one text for a launch just requested and one for a window that is
// already open.
const LaunchTexts installerLaunch{"Завершите установку в открывшемся окне.",
                                  "Установщик Lesta Game Center уже открыт."};
const LaunchTexts clientLaunch{"Продолжите в окне Lesta Game Center.", "Игра или Lesta Game Center уже открыты."};
const LaunchTexts mostOpen{"Выберите и примените моды в окне МОСТ.", "МОСТ уже открыт."};
const LaunchTexts mostInstall{"Устанавливаем МОСТ. Окно каталога откроется автоматически.",
                              "Установщик МОСТ уже открыт."};

std::string launchResult(WrapperLaunchResult result, const LaunchTexts& texts) {
  switch (result) {
    case WrapperLaunchResult::requested:
      return texts.requested;
    case WrapperLaunchResult::alreadyRunning:
      return texts.alreadyRunning;
    // A launch that is still starting gets the same text whichever pair is passed.
    case WrapperLaunchResult::starting:
      return "Запуск продолжается. Окно может появиться чуть позже.";
  }
  return {};
}

const char* const preparingMac = "Подготовка Mac…";
const char* const macPrepared = "Mac готов. Теперь можно установить игру.";
const char* const mostInstalled = "МОСТ установлен.";
const char* const manifestMissing = "Не удалось загрузить настройки приложения. Переустановите лаунчер.";

// Returns nothing when the action is not blocked; otherwise the blocking issue picks the message,
// and the runtime decides the wording for an unsupported architecture.
std::optional<std::string> systemIssue(const MainAction& action, const SystemReport& report) {
  if (!action.blockedBy) return std::nullopt;
  switch (*action.blockedBy) {
    case SystemIssue::unsupportedArchitecture:
      if (report.runtime == host::RuntimeProfile::linuxWine) return "Для игры нужен компьютер с процессором x86-64.";
      return "Для игры нужен Mac с чипом Apple серии M.";
    case SystemIssue::unsupportedOS:
      return shared_messages::updateMacOS();
    case SystemIssue::wineMissing:
      return shared_messages::installWine();
    case SystemIssue::wineTooOld:
      return shared_messages::updateWine(report.wineVersion);
    case SystemIssue::no32BitWindowsPrograms:
      return shared_messages::enable32BitWindowsPrograms();
    case SystemIssue::insufficientDiskSpace:
      // Leaves the switch for the shortfall message below, which any issue value not named above
      // also reaches.
      break;
  }
  // Names the missing amount in whole GB: with 30 GB required and 12 free, it asks the user to
  // free 18 GB.
  return "Для установки освободите " + std::to_string(report.requiredDiskSpaceGB - report.freeDiskSpaceGB) + " ГБ.";
}

// Warns only before the game is installed, only when nothing blocks the main action, and only when
// the game's size is known.
std::optional<std::string> diskSpaceWarning(const SystemReport& report, const WrapperInstallState& state,
                                            const std::optional<GameInstallation>& game,
                                            std::optional<int64_t> gameRequiredGB) {
  // This is the same blockingIssue call that decideMainAction makes, so the warning never shows
  // beside a blocking-issue message.
  if (game || report.blockingIssue(state.kind != InstallKind::notInstalled) || !gameRequiredGB) return std::nullopt;
  // The margin keeps room for the wrapper and updates beside the game; the
  // text names the game's own figure.
  constexpr int64_t marginGB = 5;
  // With 60 GB required, the warning appears below 65 GB free, yet the message still names 60 GB.
  if (report.freeDiskSpaceGB >= *gameRequiredGB + marginGB) return std::nullopt;
  return "На системном диске свободно " + std::to_string(report.freeDiskSpaceGB) +
         " ГБ. Для установки «Мира танков» нужно около " + std::to_string(*gameRequiredGB) +
         " ГБ — освободите место или выберите внешний накопитель в Lesta Game Center.";
}

std::string mainActionTitle(MainAction::Kind kind) {
  switch (kind) {
    case MainAction::Kind::prepareMac:
      return "Подготовить Mac";
    case MainAction::Kind::install:
      return "Установить игру";
    case MainAction::Kind::continueInstallation:
      return "Продолжить установку";
    case MainAction::Kind::installInPublisherLauncher:
      return "Установить в Lesta";
    case MainAction::Kind::play:
      return "Играть";
  }
  return {};
}

std::string gameCaption(const std::optional<GameInstallation>& game) {
  if (game) return "Откройте Lesta Game Center, чтобы начать игру.";
  return "Установка через Lesta Game Center. Подготовьте около 80 ГБ для игры.";
}

// An installed game outranks the wrapper state, and a ready wrapper without a game points the user
// to the publisher launcher.
std::string gameState(const WrapperInstallState& state, const std::optional<GameInstallation>& game) {
  if (game) return "Установлена · " + game->version;
  if (state.kind == InstallKind::ready) return "Доступна в Lesta Game Center";
  return "Ожидает установки";
}

// An absent package count means the folder could not be checked; only a count of zero goes on to
// the loose-file check.
std::string onDiskMods(const std::optional<GameInstallation>& game) {
  if (!game) return "Сначала установите игру";
  if (!game->modPackageCount) return "Не удалось проверить файлы модов";
  if (*game->modPackageCount != 0) {
    return "Пакетов для версии " + game->version + " — " + std::to_string(*game->modPackageCount);
  }
  if (game->hasLooseModFiles) return "Найдены файлы модификаций";
  return "Моды не установлены";
}

// expectedFolder is set only when the catalog has chosen a different client, and that changes the
// installed-case text.
std::string mostDescription(MostAvailability most, const std::optional<std::string>& expectedFolder) {
  switch (most) {
    case MostAvailability::needsGame:
      return "Установите «Мир танков», чтобы открыть каталог.";
    case MostAvailability::needsCompatibility:
      return "Установите компоненты Microsoft и официальный каталог модификаций.";
    case MostAvailability::needsInstaller:
      return "Установите официальный каталог модификаций.";
    case MostAvailability::installing:
      return "Завершите установку в открытом окне. Кнопка открытия появится автоматически.";
    case MostAvailability::installed:
      if (!expectedFolder) return "Каталог доступен для установленной игры.";
      return "В МОСТ выбран другой клиент. Проверьте папку в разделе «Выбор клиента». В Lesta Game Center выбрана " +
             *expectedFolder + ".";
  }
  return {};
}

// A missing version or build falls back to fixed values, so with neither the label is "0.2.0 (2)",
// and version 1.4 with build 7 gives "1.4 (7)".
std::string appVersionLabel(const std::optional<std::string>& version, const std::optional<std::string>& build) {
  return version.value_or("0.2.0") + " (" + build.value_or("2") + ")";
}

// Status texts for the update check, the update download and restart, and saving a report.
std::string updateAvailable(const std::string& version) { return "Доступна версия " + version + "."; }
const char* const upToDate = "Установлена актуальная версия Treadbox.";
const char* const updatesNotConfigured = "В этой сборке Treadbox проверка обновлений не настроена.";
const char* const updateCheckFailed = "Не удалось проверить обновления. Проверьте интернет.";
std::string downloadingUpdate(const std::string& version) { return "Скачивание обновления Treadbox " + version + "…"; }
const char* const restartingForUpdate = "Перезапуск Treadbox для завершения обновления…";
const char* const reportSaved = "Отчёт сохранён.";
const char* const reportNotSaved = "Не удалось сохранить отчёт.";

}  // namespace basalt::launcher_texts
