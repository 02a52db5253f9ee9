#pragma once

// Small Wine prefixes made of real files, shaped as the publisher's launcher,
// the game, the .NET installers and the mod catalog leave them, with a
// wrapper manager on them and a manifest naming the publisher's programs.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "basalt/foundation/components_manifest.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"

namespace wrapper_queries {
namespace fs = std::filesystem;

// A game folder as the game's installer leaves it: the client and its
// version file.
inline void writeGame(const fs::path& directory, const std::string& version = "1.36.0.123") {
  testkit::writeFile(directory / "win64/Tanki.exe", "MZ");
  testkit::writeFile(directory / "version.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<version.xml>\n  <version> v." + version +
                         " #4567</version>\n</version.xml>\n");
}

// The publisher launcher's preferences.xml with its registered game folders.
inline std::string launcherPreferences(const std::vector<std::string>& workingDirs, const std::string& currentGame) {
  std::string games;
  for (const auto& dir : workingDirs) games += "        <game><working_dir>" + dir + "</working_dir></game>\n";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<protocol name=\"lgc\" version=\"1.0\">\n  <application>\n"
         "    <games_manager>\n      <current_game>" +
         currentGame + "</current_game>\n      <games>\n" + games +
         "      </games>\n    </games_manager>\n  </application>\n</protocol>\n";
}

// The mod catalog's Tanki.Most.config: one client per path, the one at
// `active` (if any) marked active.
inline std::string mostConfig(const std::vector<std::string>& clientPaths, std::optional<size_t> active) {
  std::string clients;
  for (size_t i = 0; i < clientPaths.size(); ++i) {
    clients += "    <Client Path=\"" + clientPaths[i] + "\" IsActive=\"" + (active == i ? "true" : "false") + "\" />\n";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Model>\n  <Clients>\n" + clients + "  </Clients>\n</Model>\n";
}

// A Wine registry file of the given key blocks.
inline std::string registryFile(const std::vector<std::string>& blocks) {
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
  for (const auto& block : blocks) text += "\n" + block;
  return text;
}

// The mod catalog's uninstall key; `installLocation` as Wine writes it,
// each backslash doubled.
inline std::string mostUninstallKey(const std::string& installLocation) {
  return "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
         "{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1] 1700000000\n#time=1da\n\"DisplayName\"=\"MOST\"\n"
         "\"InstallLocation\"=\"" +
         installLocation + "\"\n";
}

class PrefixTest : public ::testing::Test {
 protected:
  fs::path driveC() const { return paths.driveCDir(); }
  fs::path prefix() const { return paths.winePrefixDir(); }
  fs::path launcherFolder() const { return driveC() / "Program Files/Lesta/GameCenter"; }
  // A folder beside the support root, outside every prefix.
  fs::path outside() const { return environment.root() / "elsewhere"; }

  void clearPrefix() {
    fs::remove_all(prefix());
    fs::remove_all(outside());
  }

  // The .NET 4.8 runtime as its installer leaves it: the runtime files, a
  // native mscoree.dll and the release number in system.reg.
  void installDotNet48() {
    for (const char* framework : {"Framework", "Framework64"}) {
      testkit::writeFile(driveC() / "windows/Microsoft.NET" / framework / "v4.0.30319/clr.dll", "clr");
    }
    for (const char* system : {"system32", "syswow64"}) {
      testkit::writeFile(driveC() / "windows" / system / "mscoree.dll", "MZ" + std::string(200, '\x90'));
    }
    testkit::writeFile(prefix() / "system.reg",
                       registryFile({"[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Full] 1700000000\n"
                                     "#time=1da\n\"Install\"=dword:00000001\n\"Release\"=dword:00080ff4\n"}));
  }

  void prepareHostDrive() {
    fs::create_directories(prefix() / "dosdevices");
    fs::create_symlink("/", prefix() / "dosdevices/z:");
  }

  testkit::TestEnvironment environment;
  const basalt::AppPaths& paths = environment.paths();
  basalt::WrapperManager manager =
      environment.wrapperManager(paths, std::nullopt, std::nullopt, environment.environment().tools);
  const basalt::ComponentsManifest manifest = queriedManifest();

 private:
  // What the queries read of the manifest, with the names of a real release.
  static basalt::ComponentsManifest queriedManifest() {
    basalt::ComponentsManifest manifest;
    manifest.game.executableSearchName = "lgc.exe";
    manifest.game.gameLogRelativePath = "Games/Tanki/python.log";
    manifest.most = basalt::ComponentDescriptor{.name = "МОСТ", .file = "Tanki.Most.Setup.exe"};
    manifest.dotnet40 = basalt::ComponentDescriptor{.name = ".NET 4.0", .file = "dotNetFx40_Full_x86_x64.exe"};
    manifest.dotnet48 = basalt::ComponentDescriptor{.name = ".NET 4.8", .file = "ndp48-x86-x64-allos-enu.exe"};
    return manifest;
  }
};

}  // namespace wrapper_queries
