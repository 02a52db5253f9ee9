#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/game/game_installation.h"

namespace basalt {

// What the mod catalog (Tanki.Most.exe) needs in the Wine prefix and where it
// keeps its state, read and written directly in the prefix's files: the .NET
// Framework 4.8 runtime and its registration, the Windows version Wine
// reports (switched for the .NET installers and restored afterwards), the
// host drive Z:, the catalog's install folders and its active game client.
//
// Checks never fail: unreadable input counts as absent. Changing operations
// throw the first file-system error (std::filesystem::filesystem_error),
// encoding error (std::system_error) or JSON error (nlohmann::json's
// exceptions) unchanged; every file they write is replaced atomically and
// only when its content changes, and the files they did not reach stay as
// they were. Nothing here takes a lock: the caller runs these operations
// while no Windows program runs in the prefix.
class MostCompatibility {
 public:
  // clr.dll of .NET 4 in both Framework folders and a native mscoree.dll
  // (not Wine's placeholder) in system32 and syswow64.
  static bool hasRuntime(const AppPaths& paths);
  // hasRuntime and a .NET 4.8 or later release registered in system.reg.
  static bool hasRequiredVersion(const AppPaths& paths);
  // Clears the Install, Release and Version values under the .NET 4 setup
  // key when no clr.dll is left, so that the .NET installers do not take a
  // runtime for installed whose files are gone.
  static void removeMissingRuntimeRegistration(const AppPaths& paths);

  // Makes Wine report `version` (a Wine Windows-version name such as "win7",
  // letters and digits only; std::invalid_argument otherwise). The first
  // switch records the previous setting in a marker file; later switches
  // keep that record until restoreWindowsVersion.
  static void setInstallerWindowsVersion(std::string_view version, const AppPaths& paths);
  // Puts back the setting recorded by the first switch and removes the
  // marker; does nothing when there is no marker. On failure the marker
  // stays, so that the next call tries again. A marker that records no
  // setting (damaged, or not written by the switch) is removed and the
  // setting left as it is.
  static void restoreWindowsVersion(const AppPaths& paths);

  // Whether dosdevices/z: is a symbolic link to "/".
  static bool hasHostDrive(const AppPaths& paths);
  // Creates that link unless it is there; whatever else stands in its place
  // is left alone and the failure thrown.
  static void prepareHostDrive(const AppPaths& paths);

  // The catalog's install folders from its uninstall key: system.reg's
  // first, then user.reg's (possibly the same folder twice).
  static std::vector<std::filesystem::path> registeredDirectories(const AppPaths& paths);
  // The `Path` of the first active client in the catalog's configuration.
  static std::optional<std::string> activeClientPath(const AppPaths& paths);
  // Makes the client registered for `game` the catalog's only active client.
  // Does nothing when the configuration is missing or unreadable, when no
  // client's Path leads to the game's folder, when that client has no
  // IsActive attribute, or when it already is the only active one.
  static void selectGameIfRegistered(const GameInstallation& game, const AppPaths& paths);
};

}  // namespace basalt
