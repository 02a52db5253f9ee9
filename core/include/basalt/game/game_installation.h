#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace basalt {

// One installation of the game that the publisher's launcher put somewhere
// inside the wrapper's drive C, with the static operations that find and
// inspect installations. Finding and inspecting never fail: unreadable or
// malformed input gives an empty list or no installation.
struct GameInstallation {
  // Client version as the game's version file writes it, e.g. "1.36.0.123".
  std::string version;
  // Modification packages (*.mtmod) in mods/<version>; absent when the game
  // does not declare that folder with the mask "*.mtmod" or when paths.xml
  // cannot be read.
  std::optional<int64_t> modPackageCount;
  // Whether res_mods/<version> holds at least one counted file.
  bool hasLooseModFiles = false;
  // The game folder, the one holding win64/Tanki.exe.
  std::filesystem::path directory;

  bool operator==(const GameInstallation&) const = default;

  // Game folders registered in the publisher launcher's preferences.xml, the
  // current game first when it is one of them, translated into `driveC` and
  // without duplicates (folders compared after resolving symbolic links).
  static std::vector<std::filesystem::path> registeredDirectories(const std::filesystem::path& preferences,
                                                                  const std::filesystem::path& driveC);

  // The one translation of a Windows path on drive C ("C:\Games\MT", any
  // slash direction, drive letter in any case) into a folder strictly inside
  // `driveC`, with symbolic links resolved. Nothing for other drives, for
  // drive C itself, for ".." pieces, and for anything that a symbolic link
  // inside the prefix would lead outside `driveC`.
  static std::optional<std::filesystem::path> directoryOnC(std::string_view windowsPath,
                                                           const std::filesystem::path& driveC);

  // The installation in `directory`, or nothing when win64/Tanki.exe is
  // missing or version.xml names no version.
  static std::optional<GameInstallation> inspect(const std::filesystem::path& directory);

  // The client version named by the text of a version.xml: the four numbers
  // after the first "<version>" that is followed, after optional white
  // space, by "v." and four dot-separated numbers.
  static std::optional<std::string> clientVersion(std::string_view versionFileText);

 private:
  // Regular files below `folder`, skipping hidden entries, symbolic links,
  // the mod catalog's bookkeeping file and a readme.txt at the top level;
  // with `extension` (lower case) only files with that extension. 0 when
  // the folder cannot be listed. The walk ends once `enough` are counted:
  // the mods tab asks every two seconds whether a folder of tens of
  // thousands of loose files holds any.
  static int64_t countFiles(const std::filesystem::path& folder, std::optional<std::string_view> extension,
                            int64_t enough = INT64_MAX);
};

}  // namespace basalt
