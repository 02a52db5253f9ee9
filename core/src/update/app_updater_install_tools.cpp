// Small pieces of the update installation: where the update goes, which
// application an archive holds, and running the platform's tools.

#include "basalt/host/process.h"
#include "basalt/support/text.h"
#include "basalt/update/app_updater.h"

namespace basalt {
namespace fs = std::filesystem;

fs::path AppUpdater::targetApplicationURL(const fs::path& currentBundleURL) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(currentBundleURL, error);
  if (error) resolved = currentBundleURL.lexically_normal();
  if (resolved.has_parent_path() && resolved.filename().empty()) resolved = resolved.parent_path();
  // A launcher started from a disk image or an external volume installs
  // into the default location instead of replacing itself there.
  if (resolved.extension() != ".app" || resolved.string().starts_with("/Volumes/")) {
    return defaultInstallLocation;
  }
  return resolved;
}

std::optional<fs::path> AppUpdater::findAppBundle(const fs::path& folder) {
  std::error_code error;
  if (fs::exists(folder / "Treadbox.app", error)) return folder / "Treadbox.app";
  // One level only, in the order the file system lists the entries.
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (entries->path().extension() == ".app") return entries->path();
  }
  return std::nullopt;
}

std::string AppUpdater::runSync(const fs::path& executable, const std::vector<std::string>& arguments) {
  ProcessResult result = runToCompletion(ProcessSpec{.executable = executable, .arguments = arguments});
  if (result.succeeded()) {
    return text::isValidUtf8(result.standardOutput) ? std::move(result.standardOutput) : std::string();
  }
  std::string message = text::isValidUtf8(result.standardError) ? text::trim(result.standardError) : std::string();
  if (message.empty()) message = "exit " + std::to_string(result.status);
  throw AppUpdaterError::installFailed(std::move(message));
}

}  // namespace basalt
