#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace basalt {

// One downloadable file of the manifest.
struct ComponentDescriptor {
  std::string name;
  std::string file;
  std::string url;
  std::string sha256;  // empty: no verification
  std::vector<std::string> mirrors;
  std::optional<int64_t> sizeBytes;

  bool operator==(const ComponentDescriptor&) const = default;
};

// What the launcher knows about the game.
struct GameProfile {
  std::string title;
  std::string installerURL;
  std::string installerFileName;
  std::string executableSearchName;
  std::string gameProcessPattern;
  std::string gameLogRelativePath;
  int64_t requiredDiskSpaceGB = 0;

  bool operator==(const GameProfile&) const = default;
};

// The records of "components.json": what to download and how to recognise
// the game. An immutable value, copied by its users.
struct ComponentsManifest {
  int64_t schemaVersion = 0;
  ComponentDescriptor templateArchive;  // JSON member "template"
  ComponentDescriptor engine;
  std::optional<ComponentDescriptor> dxmt;
  std::optional<std::string> mostConfigURL;
  std::optional<ComponentDescriptor> most;
  std::optional<ComponentDescriptor> dotnet40;
  std::optional<ComponentDescriptor> dotnet48;
  GameProfile game;

  // Reads and decodes a manifest. Throws std::filesystem::filesystem_error
  // when the file cannot be read and ManifestDecodingError when its content
  // is not a valid manifest; no partial manifest is ever produced.
  static ComponentsManifest load(const std::filesystem::path& file);
  // Decodes manifest JSON text. Throws ManifestDecodingError.
  static ComponentsManifest decode(std::string_view json);

  bool operator==(const ComponentsManifest&) const = default;
};

// Why a manifest did not decode, naming the member: `game.installerURL: not a valid URL`.
class ManifestDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace basalt

namespace basalt {

// The manifest the application ships: "components.json" in the bundle's
// resources directory, else "Resources/components.json" below the current
// working directory. The first candidate that loads wins; nullopt when none
// does, and then `failure` (when given) receives one line per candidate:
// its path and why it did not load.
std::optional<ComponentsManifest> loadApplicationManifest(const std::filesystem::path& resourcesDir,
                                                          std::string* failure = nullptr);

}  // namespace basalt
