#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/components_manifest.h"
#include "testkit/http_server.h"

namespace real_wine {

// The publisher's server on loopback, serving the stand-ins (programs/)
// under the names the launcher's manifest gives them: the publisher's
// installer, the two .NET installers and the mod catalog's installer, each
// with its digest. The manifest names the Mac's template, engine and DXMT
// too, which the server does not have: the Linux profile never asks for them.
class PublisherSite {
 public:
  // `installer`: the file served as the publisher's installer (a stand-in
  // such as standIn("nsis/LGC_Install.exe"), or a damaged copy of one).
  explicit PublisherSite(const std::filesystem::path& installer);

  const basalt::ComponentsManifest& manifest() const { return manifest_; }
  // Writes the manifest as components.json into a bundle's Resources folder.
  void writeManifest(const std::filesystem::path& resources) const;
  // The paths asked for so far, each once, in the order first asked.
  std::vector<std::string> requestedPaths() const;

 private:
  basalt::ComponentDescriptor served(const std::filesystem::path& program, std::string file);

  testkit::HttpServer server_;
  basalt::ComponentsManifest manifest_;
};

}  // namespace real_wine
