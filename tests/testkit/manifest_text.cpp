/*
 * Writes a ComponentsManifest out as JSON text. It uses ordered_json, so the keys come out in the
 * order they are inserted here. Each component descriptor goes through one helper. publisherGame
 * supplies a fixed game profile that tests can put into a manifest.
 */
#include "testkit/manifest_text.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace testkit {
namespace {

using json = nlohmann::ordered_json;

// "name", "file", "url" and "sha256" are always written. "mirrors" is added only when the list is
// non-empty, and "sizeBytes" only when it is set.
json descriptorJson(const basalt::ComponentDescriptor& descriptor) {
  json result{
      {"name", descriptor.name}, {"file", descriptor.file}, {"url", descriptor.url}, {"sha256", descriptor.sha256}};
  if (!descriptor.mirrors.empty()) result["mirrors"] = descriptor.mirrors;
  if (descriptor.sizeBytes) result["sizeBytes"] = *descriptor.sizeBytes;
  return result;
}

}  // namespace

basalt::GameProfile publisherGame(std::string installerURL) {
  return basalt::GameProfile{.title = "Мир танков",
                             .installerURL = std::move(installerURL),
                             .installerFileName = "LGC_Install.exe",
                             .executableSearchName = "lgc.exe",
                             .gameProcessPattern = "Tanki.exe",
                             .gameLogRelativePath = "Games/Tanki/python.log",
                             .requiredDiskSpaceGB = 80};
}

std::string manifestText(const basalt::ComponentsManifest& manifest) {
  json document{
      {"schemaVersion", manifest.schemaVersion},
      {"template", descriptorJson(manifest.templateArchive)},
      {"engine", descriptorJson(manifest.engine)},
  };
  // Pairs each optional component's JSON key with a pointer to its member. One loop can then emit
  // the present components in this fixed order.
  const std::pair<const char*, const std::optional<basalt::ComponentDescriptor>*> optionalDescriptors[] = {
      {"dxmt", &manifest.dxmt},
      {"most", &manifest.most},
      {"dotnet40", &manifest.dotnet40},
      {"dotnet48", &manifest.dotnet48},
  };
  for (const auto& [name, descriptor] : optionalDescriptors) {
    // A component that is not set gets no key at all, rather than a null value.
    if (*descriptor) document[name] = descriptorJson(**descriptor);
  }
  // The game block always carries all seven fields, whatever their values.
  if (manifest.mostConfigURL) document["mostConfigURL"] = *manifest.mostConfigURL;
  const basalt::GameProfile& game = manifest.game;
  document["game"] = {{"title", game.title},
                      {"installerURL", game.installerURL},
                      {"installerFileName", game.installerFileName},
                      {"executableSearchName", game.executableSearchName},
                      {"gameProcessPattern", game.gameProcessPattern},
                      {"gameLogRelativePath", game.gameLogRelativePath},
                      {"requiredDiskSpaceGB", game.requiredDiskSpaceGB}};
  // Pretty-printed with a two-space indent.
  return document.dump(2);
}

}  // namespace testkit
