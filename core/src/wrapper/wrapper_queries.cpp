// The read-only questions about what the wrapper holds. They answer from the
// files and the process list as they are at the call, and never throw: what
// cannot be read counts as not there.

#include "basalt/wrapper/wrapper_queries.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "basalt/game/most_compatibility.h"
#include "basalt/wrapper/publisher_programs.h"
#include "drive_c_path.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// The publisher's launcher as findExecutable finds it, counted only when it
// lies inside drive_c: the launch starts it by that path.
struct InstalledClient {
  fs::path file;
  std::string pathBelowDriveC;
};

std::optional<InstalledClient> findInstalledClient(const AppPaths& paths, const GameProfile& game) {
  auto file = findExecutable(game.executableSearchName, paths.driveCDir());
  if (!file) return std::nullopt;
  auto below = pathBelowDriveC(paths, *file);
  if (!below) return std::nullopt;
  return InstalledClient{std::move(*file), std::move(*below)};
}

}  // namespace

WrapperInstallState WrapperQueries::inspectState(const ComponentsManifest& manifest) const {
  // Anything but a folder (a file, a dangling link) is no prefix to install into.
  std::error_code error;
  if (!fs::is_directory(context_.paths().driveCDir(), error)) return WrapperInstallState::notInstalled();
  if (auto client = findInstalledClient(context_.paths(), manifest.game)) {
    return WrapperInstallState::ready(std::move(client->pathBelowDriveC));
  }
  return WrapperInstallState::wrapperReadyNeedsClient();
}

std::optional<GameInstallation> WrapperQueries::gameInstallation(const ComponentsManifest& manifest) const {
  const fs::path driveC = context_.paths().driveCDir();
  if (auto client = findInstalledClient(context_.paths(), manifest.game)) {
    const fs::path preferences = client->file.parent_path() / "preferences.xml";
    for (const fs::path& directory : GameInstallation::registeredDirectories(preferences, driveC)) {
      if (auto game = GameInstallation::inspect(directory)) return game;
    }
  }
  // The folder of the game's log, where the game goes by default: a game
  // whose launcher registered nothing usable is still found there.
  const fs::path log = driveC / fs::path(manifest.game.gameLogRelativePath).relative_path();
  return GameInstallation::inspect(log.parent_path());
}

MostAvailability WrapperQueries::inspectMost(const ComponentsManifest& manifest) const {
  return inspectMost(manifest, gameInstallation(manifest));
}

MostAvailability WrapperQueries::inspectMost(const ComponentsManifest& manifest,
                                             const std::optional<GameInstallation>& game) const {
  if (!game) return MostAvailability::needsGame;
  return inspectMost(manifest, game, context_.processMonitor().wrapperPIDs(context_.paths()));
}

MostAvailability WrapperQueries::inspectMost(const ComponentsManifest& manifest,
                                             const std::optional<GameInstallation>& game,
                                             const std::vector<int32_t>& wrapperPIDs) const {
  if (!game) return MostAvailability::needsGame;
  if (mostInstallerIsRunning(manifest, wrapperPIDs)) return MostAvailability::installing;
  if (!MostCompatibility::hasRequiredVersion(context_.paths()) || !MostCompatibility::hasHostDrive(context_.paths())) {
    return MostAvailability::needsCompatibility;
  }
  if (!findMostExecutable()) return MostAvailability::needsInstaller;
  return MostAvailability::installed;
}

std::optional<std::string> WrapperQueries::mismatchedMostGame(const GameInstallation& game) const {
  auto gameBelowDriveC = pathBelowDriveC(context_.paths(), game.directory);
  if (!gameBelowDriveC) return std::nullopt;
  auto activeClient = MostCompatibility::activeClientPath(context_.paths());
  if (!activeClient) return std::nullopt;
  // Compared by the same rule as the game, so a client path spelled
  // differently or through a link inside drive_c still matches.
  auto configured = GameInstallation::directoryOnC(*activeClient, context_.paths().driveCDir());
  if (configured && pathBelowDriveC(context_.paths(), *configured) == gameBelowDriveC) return std::nullopt;

  std::string windowsPath = "C:" + *gameBelowDriveC;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  return windowsPath;
}

std::optional<fs::path> WrapperQueries::findMostExecutable() const {
  const fs::path driveC = context_.paths().driveCDir();
  std::vector<fs::path> directories{driveC / "Program Files/Lesta/Most Tanki",
                                    driveC / "Program Files (x86)/Lesta/Most Tanki"};
  for (fs::path& registered : MostCompatibility::registeredDirectories(context_.paths())) {
    directories.push_back(std::move(registered));
  }
  for (const fs::path& directory : directories) {
    fs::path candidate = directory / kMostExecutableName;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && pathBelowDriveC(context_.paths(), candidate)) return candidate;
  }
  return std::nullopt;
}

bool WrapperQueries::mostInstallerIsRunning(const ComponentsManifest& manifest,
                                            const std::vector<int32_t>& pids) const {
  for (const auto* installer : {&manifest.most, &manifest.dotnet40, &manifest.dotnet48}) {
    if (*installer && context_.processMonitor().isRunning((*installer)->file, pids)) return true;
  }
  return false;
}

}  // namespace basalt
