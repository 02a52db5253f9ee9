#pragma once

#include <array>
#include <filesystem>
#include <optional>

namespace basalt {

// Where the launcher keeps its files. One stored field, the support root;
// every other location is computed from it on each access, so an AppPaths on
// a staging directory reproduces the same layout there. Nothing is created.
class AppPaths {
 public:
  // With a root, that directory is used as is. Without one, the root is the
  // user's application-support directory + "Treadbox". Throws
  // std::runtime_error when the system names no application-support directory.
  explicit AppPaths(std::optional<std::filesystem::path> supportRoot = std::nullopt);

  const std::filesystem::path& supportRoot() const { return supportRoot_; }

  std::filesystem::path runtimeDir() const { return supportRoot_ / "Runtime.noindex"; }
  std::filesystem::path wrapperApp() const { return runtimeDir() / "Wrapper.app"; }
  std::filesystem::path wrapperMacOSDir() const { return wrapperApp() / "Contents/MacOS"; }
  std::filesystem::path wrapperInfoPlist() const { return wrapperApp() / "Contents/Info.plist"; }
  std::filesystem::path sharedSupportDir() const { return wrapperApp() / "Contents/SharedSupport"; }
  std::filesystem::path wineDir() const { return sharedSupportDir() / "wine"; }
  std::filesystem::path wineServerBinary() const { return wineDir() / "bin/wineserver"; }
  std::filesystem::path wineUnixBinary() const { return wineDir() / "lib/wine/x86_64-unix/wine"; }
  // The loader copies under which the publisher's programs run, in this order.
  std::array<std::filesystem::path, 3> namedWineLoaders() const;
  std::filesystem::path winePrefixDir() const { return sharedSupportDir() / "prefix"; }
  std::filesystem::path driveCDir() const { return winePrefixDir() / "drive_c"; }
  std::filesystem::path dxmtDir() const { return wrapperApp() / "Contents/Frameworks/renderer/dxmt/wine"; }
  std::filesystem::path wrapperLogsDir() const { return sharedSupportDir() / "Logs"; }
  std::filesystem::path lastRunWineLog() const { return wrapperLogsDir() / "LastRunWine.log"; }
  std::filesystem::path appLogsDir() const { return supportRoot_ / "logs"; }
  std::filesystem::path installedMarkerFile() const { return supportRoot_ / "installed"; }
  // Locked by the process that changes or starts the wrapper, so that two
  // launcher processes (the window and the command line) never do so at once.
  std::filesystem::path wrapperLockFile() const { return supportRoot_ / "wrapper.lock"; }

  bool operator==(const AppPaths&) const = default;

 private:
  std::filesystem::path supportRoot_;
};

}  // namespace basalt
