#pragma once

// Components manifests as a launcher reads them from components.json, for
// tests and benchmarks that hand one to a launcher.

#include <string>

#include "basalt/foundation/components_manifest.h"

namespace testkit {

// The publisher's game as the tests know it: "Мир танков", installed by
// "LGC_Install.exe" from `installerURL`, its launcher "lgc.exe".
basalt::GameProfile publisherGame(std::string installerURL);

// `manifest` as components.json text; absent members are left out.
std::string manifestText(const basalt::ComponentsManifest& manifest);

}  // namespace testkit
