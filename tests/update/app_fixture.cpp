/*
 * Builds throwaway application folders for the update tests and packs them with the system zip
 * tool. makeApp writes an Info.plist and an executable script whose content is the marker.
 * appMarker reads that script back, so a test can tell which copy ended up where.
 */
#include "app_fixture.h"

#include <stdexcept>

#include "basalt/host/process.h"
#include "testkit/temp_dir.h"

namespace updatetest {
namespace fs = std::filesystem;

void makeApp(const fs::path& app, const std::optional<std::string>& identifier, const std::string& marker) {
  std::string dict = "<key>CFBundleExecutable</key><string>treadbox</string>";
  // With no identifier, the plist has no CFBundleIdentifier key at all, which gives a bundle with
  // nothing to compare.
  if (identifier) dict += "<key>CFBundleIdentifier</key><string>" + *identifier + "</string>";
  testkit::writeFile(
      app / "Contents/Info.plist",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dict + "</dict></plist>\n");
  testkit::writeScript(app / "Contents/MacOS/treadbox", marker);
}

std::string appMarker(const fs::path& app) { return testkit::readFile(app / "Contents/MacOS/treadbox"); }

void zipFolder(const fs::path& folder, const fs::path& zip) {
  auto result = basalt::runToCompletion(basalt::ProcessSpec{
      .executable = "/usr/bin/zip", .arguments = {"-q", "-r", zip.string(), "."}, .workingDirectory = folder});
  if (!result.succeeded()) throw std::runtime_error("zip failed: " + result.standardError);
}

}  // namespace updatetest
