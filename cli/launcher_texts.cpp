/*
 * Maps the launcher's states, steps and results to the Russian texts that the command line prints.
 * Each function is a switch or a chain of checks over basalt types. A LaunchTexts pairs the words
 * for a fresh start with those for a program that is already open, and launchResult chooses
 * between them, with one shared text for a start that is still pending. systemIssue and playTitle
 * read a SystemReport together with the install state, and gameState and onDiskMods read the game
 * installation, which may be absent.
 */
#include "launcher_texts.h"

#include <algorithm>

namespace treadbox::cli::texts {

using basalt::GameInstallation;
using basalt::MostAvailability;
using basalt::SystemReport;
using basalt::WrapperInstallState;
using basalt::WrapperLaunchResult;
using basalt::WrapperStep;
using InstallKind = WrapperInstallState::Kind;

// Unpacking, installing DXMT and creating the prefix share one text, so the user sees them as a
// single step.
std::string step(WrapperStep::Kind kind) {
  switch (kind) {
    case WrapperStep::Kind::checkingSystem:
      return "Проверяем готовность Mac…";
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
  // Reached only for a kind outside the listed cases; the text is then empty.
  return {};
}

const LaunchTexts installerLaunch{"Завершите установку в открывшемся окне.",
                                  "Установщик Lesta Game Center уже открыт."};
const LaunchTexts clientLaunch{"Продолжите в окне Lesta Game Center.", "Игра или Lesta Game Center уже открыты."};

std::string launchResult(WrapperLaunchResult result, const LaunchTexts& texts) {
  switch (result) {
    case WrapperLaunchResult::requested:
      return texts.requested;
    case WrapperLaunchResult::alreadyRunning:
      return texts.alreadyRunning;
    // The same for every operation, and showLaunch maps it to exitStillStarting.
    case WrapperLaunchResult::starting:
      return "Запуск продолжается. Окно может появиться чуть позже.";
  }
  return {};
}

// The checks run in order and the first failure is returned, so a Mac without an M-series chip
// never gets to the OS or disk messages.
std::optional<std::string> systemIssue(const SystemReport& report, const WrapperInstallState& state) {
  if (!report.isAppleSilicon) return "Для игры нужен Mac с чипом Apple серии M.";
  if (!report.isSupportedOS) return "Обновите macOS до версии 14.6 или новее.";
  // Once the prefix exists, free space no longer blocks anything.
  if (state.kind == InstallKind::notInstalled && !report.hasEnoughDiskSpace) {
    // With 30 GB required and 12 GB free, the text asks the user to free 18 GB.
    return "Для установки освободите " + std::to_string(report.requiredDiskSpaceGB - report.freeDiskSpaceGB) + " ГБ.";
  }
  return std::nullopt;
}

std::string playTitle(const SystemReport& report, const WrapperInstallState& state,
                      const std::optional<GameInstallation>& game) {
  // A missing Rosetta outranks every install state.
  if (!report.isRosettaInstalled) return "Подготовить Mac";
  switch (state.kind) {
    case InstallKind::notInstalled:
      return "Установить игру";
    case InstallKind::wrapperReadyNeedsClient:
      return "Продолжить установку";
    case InstallKind::ready:
      // The wrapper is ready, but no game was found, so the title offers to install through the
      // launcher.
      return game ? "Играть" : "Установить в Lesta";
  }
  return {};
}

std::string gameState(const WrapperInstallState& state, const std::optional<GameInstallation>& game) {
  // A game that was found wins over the install state.
  if (game) return "Установлена · " + game->version;
  if (state.kind == InstallKind::ready) return "Доступна в Lesta Game Center";
  return "Ожидает установки";
}

std::string onDiskMods(const std::optional<GameInstallation>& game) {
  if (!game) return "Сначала установите игру";
  // An empty count means the check itself failed, which is told apart from a count of zero.
  if (!game->modPackageCount) return "Не удалось проверить файлы модов";
  if (*game->modPackageCount != 0) {
    // With 3 packages for version 1.2, the text reads "Пакетов для версии 1.2 — 3".
    return "Пакетов для версии " + game->version + " — " + std::to_string(*game->modPackageCount);
  }
  // Loose mod files are looked at only when no packages were counted.
  if (game->hasLooseModFiles) return "Найдены файлы модификаций";
  return "Моды не установлены";
}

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
      // Without an expected folder the catalog is simply available; with one, the text names that
      // folder as the launcher's choice.
      if (!expectedFolder) return "Каталог доступен для установленной игры.";
      return "В МОСТ выбран другой клиент. Проверьте папку в разделе «Выбор клиента». В Lesta Game Center выбрана " +
             *expectedFolder + ".";
  }
  return {};
}

const char* const manifestMissing = "Не удалось загрузить настройки приложения. Переустановите лаунчер.";

std::string installState(const WrapperInstallState& state) {
  switch (state.kind) {
    case InstallKind::notInstalled:
      return "обёртка не установлена";
    case InstallKind::wrapperReadyNeedsClient:
      return "префикс Wine готов, Lesta Game Center не установлен";
    case InstallKind::ready: {
      // Shown as Windows shows it, like the catalog's client folder.
      std::string windowsPath = "C:" + state.executableRelativePath;
      // "/Games/x.exe" is shown as "C:\Games\x.exe".
      std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
      return "Lesta Game Center установлен: " + windowsPath;
    }
  }
  // Reached only for a kind outside the three cases.
  return {};
}

std::string mismatchedClient(const std::string& expectedFolder) {
  return "в МОСТ выбран другой клиент, в Lesta Game Center — " + expectedFolder;
}

// Written when the wait for a window is stopped; the program that was started is left running.
const char* const stoppedWaiting =
    "Ожидание прервано: Treadbox больше не ждёт окна, запущенная программа продолжает работу.";
const char* const rebuildNeedsWrapper =
    "Обёртка не установлена, пересобирать нечего. Сначала установите игру: treadbox-cli install.";
const char* const rebuilt = "Обёртка пересобрана, префикс Wine с игрой и настройками сохранён.";

}  // namespace treadbox::cli::texts
