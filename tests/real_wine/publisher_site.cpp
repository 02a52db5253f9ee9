#include "real_wine/publisher_site.h"

#include <algorithm>

#include "basalt/support/sha256.h"
#include "real_wine/stand_in_record.h"
#include "testkit/manifest_text.h"
#include "testkit/temp_dir.h"

namespace real_wine {
namespace fs = std::filesystem;

namespace {

// A component of the Mac's runtime, named but never served.
basalt::ComponentDescriptor macOnly(const testkit::HttpServer& server, const std::string& file) {
  return {.name = file, .file = file, .url = server.url("/mac/" + file), .sha256 = ""};
}

}  // namespace

PublisherSite::PublisherSite(const fs::path& installer) {
  manifest_ = basalt::ComponentsManifest{
      .schemaVersion = 1,
      .templateArchive = macOnly(server_, "template.tar.gz"),
      .engine = macOnly(server_, "engine.tar.gz"),
      .dxmt = macOnly(server_, "dxmt.tar.gz"),
      .most = served(standIn("Tanki.Most.Setup.exe"), "Tanki.Most.Setup.exe"),
      .dotnet40 = served(standIn("dotNetFx40_Full_x86_x64.exe"), "dotNetFx40_Full_x86_x64.exe"),
      .dotnet48 = served(standIn("ndp48-x86-x64-allos-enu.exe"), "ndp48-x86-x64-allos-enu.exe"),
      .game = testkit::publisherGame(served(installer, "LGC_Install.exe").url),
  };
}

basalt::ComponentDescriptor PublisherSite::served(const fs::path& program, std::string file) {
  // Each file is routed at the server root under its file name, so the manifest's URL and the
  // route match.
  server_.serve("/" + file, testkit::Reply::file(program));
  return {.name = file, .file = file, .url = server_.url("/" + file), .sha256 = basalt::fileSha256Hex(program)};
}

void PublisherSite::writeManifest(const fs::path& resources) const {
  testkit::writeFile(resources / "components.json", testkit::manifestText(manifest_));
}

std::vector<std::string> PublisherSite::requestedPaths() const {
  std::vector<std::string> paths;
  for (const testkit::RecordedRequest& request : server_.requests()) {
    // A linear search keeps one entry per path, in the order first requested; repeated downloads
    // add nothing.
    if (std::find(paths.begin(), paths.end(), request.path) == paths.end()) paths.push_back(request.path);
  }
  return paths;
}

}  // namespace real_wine
