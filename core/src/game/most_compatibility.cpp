// The host drive, the mod catalog's install folders and its game clients.
#include "basalt/game/most_compatibility.h"

#include <algorithm>

#include "basalt/game/most_client_config.h"
#include "basalt/game/most_registry.h"
#include "game_files.h"
#include "resolved_path.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// Wine's z: drive entry in the prefix; it counts as present only when the link points at exactly
// "/".
fs::path hostDriveLink(const AppPaths& paths) { return paths.winePrefixDir() / "dosdevices" / "z:"; }

fs::path clientConfigFile(const AppPaths& paths) {
  return paths.driveCDir() / "ProgramData/Lesta/Most Tanki/Tanki.Most.config";
}

// The catalog's configuration, or nothing when it cannot be read or parsed.
std::optional<MostClientConfig> clientConfig(const AppPaths& paths) {
  auto bytes = game::readFileIfPossible(clientConfigFile(paths));
  return bytes ? MostClientConfig::parse(*bytes) : std::nullopt;
}

}  // namespace

bool MostCompatibility::hasHostDrive(const AppPaths& paths) {
  std::error_code error;
  fs::path target = fs::read_symlink(hostDriveLink(paths), error);
  return !error && target.native() == "/";
}

// When a z: entry already exists but points elsewhere, create_symlink throws filesystem_error
// because the name is taken.
void MostCompatibility::prepareHostDrive(const AppPaths& paths) {
  if (hasHostDrive(paths)) return;
  fs::create_symlink("/", hostDriveLink(paths));
}

// Reads system.reg and then user.reg, and each gives at most one folder, so the list holds up to
// two, which may be the same folder.
std::vector<fs::path> MostCompatibility::registeredDirectories(const AppPaths& paths) {
  std::vector<fs::path> folders;
  for (const char* file : {"system.reg", "user.reg"}) {
    auto text = game::readUtf8FileIfPossible(paths.winePrefixDir() / file);
    if (!text) continue;
    auto location = most_registry::mostInstallLocation(*text);
    if (!location) continue;
    if (auto folder = GameInstallation::directoryOnC(*location, paths.driveCDir())) folders.push_back(*folder);
  }
  return folders;
}

// Path of the first client marked active, which can itself be empty; gives nothing when the
// configuration cannot be read or parsed, or no client is active.
std::optional<std::string> MostCompatibility::activeClientPath(const AppPaths& paths) {
  auto config = clientConfig(paths);
  if (!config) return std::nullopt;
  for (const MostClientConfig::Client& client : config->clients()) {
    if (client.active()) return client.path;
  }
  return std::nullopt;
}

// Makes the first catalog client whose Path leads to the game the only active one.
void MostCompatibility::selectGameIfRegistered(const GameInstallation& game, const AppPaths& paths) {
  auto config = clientConfig(paths);
  if (!config) return;
  auto gameFolder = game::resolveSymlinks(game.directory);
  if (!gameFolder) return;

  const auto& clients = config->clients();
  auto leadsToGame = [&](const MostClientConfig::Client& client) {
    // Both sides are compared after resolving links, so different spellings of the same folder
    // still match.
    return client.path && GameInstallation::directoryOnC(*client.path, paths.driveCDir()) == gameFolder;
  };
  size_t match = static_cast<size_t>(std::find_if(clients.begin(), clients.end(), leadsToGame) - clients.begin());
  // Leaves the file alone when no client leads to the game, or when the matching client has no
  // IsActive value to rewrite.
  if (match == clients.size() || !clients[match].isActive) return;
  bool othersActive = false;
  for (size_t i = 0; i < clients.size(); ++i) othersActive = othersActive || (i != match && clients[i].active());
  // The game is already the only active client, so there is nothing to write.
  if (clients[match].active() && !othersActive) return;

  // selectingClient throws when it cannot place or verify the IsActive edits, and the file is
  // rewritten only if the bytes actually changed.
  std::string updated = config->selectingClient(match);
  if (updated != config->bytes()) game::rewriteFile(clientConfigFile(paths), updated);
}

}  // namespace basalt
