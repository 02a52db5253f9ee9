/*
 * Builds the command line's own Russian texts: the wrapper's install state for support staff, the
 * note about a client mismatch, and three fixed messages for stopped waits and rebuilds.
 */
#include "command_texts.h"

#include <algorithm>

namespace treadbox::cli::texts {

using InstallKind = basalt::WrapperInstallState::Kind;

std::string installState(const basalt::WrapperInstallState& state) {
  switch (state.kind) {
    case InstallKind::notInstalled:
      return "обёртка не установлена";
    case InstallKind::wrapperReadyNeedsClient:
      return "префикс Wine готов, Lesta Game Center не установлен";
    case InstallKind::ready: {
      // Shown as Windows shows it, like the catalog's client folder.
      std::string windowsPath = "C:" + state.executableRelativePath;
      // The relative path keeps its leading slash, so "/Program Files/Lesta/GameCenter/lgc.exe"
      // becomes "C:\Program Files\Lesta\GameCenter\lgc.exe".
      std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
      return "Lesta Game Center установлен: " + windowsPath;
    }
  }
  // Reached only for a kind outside the three cases, which then shows as an empty text.
  return {};
}

std::string mismatchedClient(const std::string& expectedFolder) {
  return "в МОСТ выбран другой клиент, в Lesta Game Center — " + expectedFolder;
}

const char* const stoppedWaiting =
    "Ожидание прервано: Treadbox больше не ждёт окна, запущенная программа продолжает работу.";
const char* const rebuildNeedsWrapper =
    "Обёртка не установлена, пересобирать нечего. Сначала установите игру: treadbox-cli install.";
const char* const rebuilt = "Обёртка пересобрана, префикс Wine с игрой и настройками сохранён.";

}  // namespace treadbox::cli::texts
