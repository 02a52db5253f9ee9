// Where the game is: the publisher launcher's registrations and the
// translation of Windows paths on drive C into the prefix.
#include <algorithm>

#include "basalt/game/game_installation.h"
#include "basalt/support/text.h"
#include "basalt/support/xml.h"
#include "game_files.h"
#include "resolved_path.h"

namespace basalt {
namespace fs = std::filesystem;

// Maps a Windows path on drive C to the real folder under driveC, or gives nothing; a NUL byte,
// another drive, the bare drive root or any ".." piece are all refused. For example,
// "C:\Games\Tanki" becomes driveC/Games/Tanki when it resolves inside driveC.
std::optional<fs::path> GameInstallation::directoryOnC(std::string_view windowsPath, const fs::path& driveC) {
  std::string path(windowsPath);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::replace(path.begin(), path.end(), '\\', '/');
  // The drive letter is compared without case, and backslashes have already become slashes, so
  // "c:\" and "C:/" both match.
  if (path.size() < 3 || !text::equalsIgnoringAsciiCase(std::string_view(path).substr(0, 3), "c:/")) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(path).substr(3);
  if (rest.empty()) return std::nullopt;

  fs::path relative;
  size_t start = 0;
  // The loop runs one step past the last slash so that the final piece is taken; empty pieces from
  // doubled or trailing slashes are dropped.
  while (start <= rest.size()) {
    size_t end = std::min(rest.find('/', start), rest.size());
    std::string_view piece = rest.substr(start, end - start);
    if (piece == "..") return std::nullopt;
    if (!piece.empty()) relative /= fs::path(piece);
    start = end + 1;
  }

  // Both the drive and the result are resolved through links, so a link that leads out of driveC,
  // or back to driveC itself, fails the strict containment check.
  auto base = game::resolveSymlinks(driveC);
  if (!base) return std::nullopt;
  auto result = game::resolveSymlinks(*base / relative);
  if (!result || !game::isStrictlyInside(*result, *base)) return std::nullopt;
  return result;
}

// Reads the publisher launcher's preferences XML; an unreadable or malformed file gives an empty
// list.
std::vector<fs::path> GameInstallation::registeredDirectories(const fs::path& preferences, const fs::path& driveC) {
  std::vector<fs::path> result;
  auto bytes = game::readFileIfPossible(preferences);
  if (!bytes) return result;
  xml::Document document = xml::parse(*bytes);
  if (!document) return result;

  std::vector<std::string> workingDirs;
  for (xmlNode* node : xml::select(document.get(), "/protocol/application/games_manager/games/game/working_dir")) {
    workingDirs.push_back(text::trim(xml::content(node)));
  }
  std::vector<std::string> candidates;
  auto current = xml::select(document.get(), "/protocol/application/games_manager/current_game");
  // The current game is put first only when it is also a listed working directory, so it appears
  // twice among the candidates; the duplicate is dropped after translation below.
  if (!current.empty()) {
    std::string currentGame = text::trim(xml::content(current.front()));
    if (std::find(workingDirs.begin(), workingDirs.end(), currentGame) != workingDirs.end()) {
      candidates.push_back(currentGame);
    }
  }
  candidates.insert(candidates.end(), workingDirs.begin(), workingDirs.end());

  for (const std::string& candidate : candidates) {
    auto folder = directoryOnC(candidate, driveC);
    if (folder && std::find(result.begin(), result.end(), *folder) == result.end()) result.push_back(*folder);
  }
  return result;
}

}  // namespace basalt
