/*
 * Serves the files from the programs folder over a loopback HTTP server and rewrites the shipped
 * components manifest to point at them. The constructor reads each required file, pads it with
 * zeros to servedSize, registers it at "/" plus its name with a pause halfway through the body,
 * and keeps the bytes in files_. manifestJson then takes each digest and size from those same
 * bytes, so what the launcher downloads matches what the manifest promises. requestLog reports
 * what the server received, in arrival order.
 */
#include "loopback_publisher.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "basalt/support/atomic_file.h"
#include "basalt/support/sha256.h"

namespace demo {
namespace fs = std::filesystem;

namespace {

// The manifest's descriptors that the publisher serves here, by member, and
// the stand-in that plays each.
struct ServedComponent {
  // member is the manifest's key; standIn is the file name that is both served and written into
  // that descriptor.
  const char* member;
  const char* standIn;
};
constexpr ServedComponent servedComponents[] = {
    {"dotnet40", "dotNetFx40_Full_x86_x64.exe"},
    {"dotnet48", "ndp48-x86-x64-allos-enu.exe"},
    {"most", "Tanki.Most.Setup.exe"},
};
// The publisher's installer of the game (its own member of the game profile).
constexpr const char* installerStandIn = "LGC_Install.exe";
// Downloads of the Mac's runtime: named, never served.
constexpr const char* macComponents[] = {"template", "engine", "dxmt"};

// Returns a reference so callers edit the manifest in place; a missing or non-object member fails
// naming it.
nlohmann::json& member(nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_object()) {
    throw std::runtime_error(std::string("the shipped manifest has no object \"") + name + "\"");
  }
  return *found;
}

}  // namespace

LoopbackPublisher::LoopbackPublisher(const fs::path& programsDir) {
  // The game's installer is registered first, then every file of servedComponents.
  std::vector<std::string> standIns{installerStandIn};
  for (const ServedComponent& component : servedComponents) standIns.emplace_back(component.standIn);
  for (const std::string& name : standIns) {
    const fs::path standIn = programsDir / name;
    if (!fs::is_regular_file(standIn)) {
      throw std::runtime_error("the stand-in " + standIn.string() + " is missing: build the real_wine_programs target");
    }
    std::string bytes = basalt::readFile(standIn);
    // A short file is padded, e.g. a 300 KB file grows to 4 MiB of which the rest is zeros; a
    // longer file is served unchanged.
    if (bytes.size() < servedSize) bytes.resize(servedSize, '\0');
    // The same shared body goes to the reply and to files_, so manifestJson hashes the bytes
    // registered for serving.
    auto body = std::make_shared<const std::string>(std::move(bytes));
    testkit::Reply reply = testkit::Reply::shared(body);
    // The pause falls after half the body, e.g. after 2 MiB of a 4 MiB file, and lasts
    // halfwayPause.
    reply.stallAfter = body->size() / 2;
    reply.stall = halfwayPause;
    server_.serve("/" + name, std::move(reply));
    files_.push_back({name, body});
  }
}

std::string LoopbackPublisher::manifestJson(const std::string& shipped) const {
  // Parsing without exceptions turns bad JSON into a discarded value, which is_object rejects, so
  // bad text and a non-object end in the same runtime_error.
  nlohmann::json manifest = nlohmann::json::parse(shipped, nullptr, false);
  if (!manifest.is_object()) throw std::runtime_error("the shipped manifest is not a JSON object");
  auto served = [&](const std::string& name) {
    for (const PublishedFile& file : files_) {
      if (file.name == name) return file.bytes;
    }
    // Every servedComponents file was registered by the constructor, so reaching this means the
    // two lists disagree in the code itself.
    throw std::logic_error("nothing is served as " + name);
  };

  nlohmann::json& game = member(manifest, "game");
  game["installerURL"] = url(installerStandIn);
  game["installerFileName"] = installerStandIn;
  game["requiredDiskSpaceGB"] = 1;
  for (const ServedComponent& component : servedComponents) {
    nlohmann::json& descriptor = member(manifest, component.member);
    const std::shared_ptr<const std::string> bytes = served(component.standIn);
    descriptor["file"] = component.standIn;
    descriptor["url"] = url(component.standIn);
    descriptor["sha256"] = basalt::Sha256::hexDigestOf(*bytes);
    descriptor["sizeBytes"] = bytes->size();
    // Erasing mirrors leaves url, on this server, as the descriptor's only address.
    descriptor.erase("mirrors");
  }
  for (const char* name : macComponents) {
    nlohmann::json& descriptor = member(manifest, name);
    // These paths are never registered, so each request fails; the path uses the descriptor's
    // file, or the member name when file is absent, e.g. "not-served/engine".
    descriptor["url"] = url("not-served/" + descriptor.value("file", std::string(name)));
    descriptor.erase("mirrors");
  }
  manifest.erase("mostConfigURL");
  // Indented by two spaces and ended by a newline.
  return manifest.dump(2) + "\n";
}

std::string LoopbackPublisher::origin() const { return server_.url(""); }

std::vector<std::string> LoopbackPublisher::requestLog() const {
  std::vector<std::string> lines;
  // One line per recorded request: method and path joined by a space.
  for (const testkit::RecordedRequest& request : server_.requests())
    lines.push_back(request.method + " " + request.path);
  return lines;
}

}  // namespace demo
