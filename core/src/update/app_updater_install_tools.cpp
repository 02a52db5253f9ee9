// Small pieces of the update installation: where the update goes, which
// application an archive holds, and running the platform's tools.

#include "basalt/host/tool_runner.h"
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

std::string AppUpdater::runSync(const fs::path& executable, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds limit) {
  try {
    return runTool(ToolRun{.spec = {.executable = executable, .arguments = arguments},
                           .purpose = "установка обновления Treadbox",
                           .limit = limit});
  } catch (const ToolTimedOut& timedOut) {
    throw AppUpdaterError::installFailed(timedOut.what());
  } catch (const ToolFailure& failure) {
    std::string message = failure.standardError();
    if (message.empty()) message = "exit " + std::to_string(failure.status());
    throw AppUpdaterError::installFailed(std::move(message));
  }
}

}  // namespace basalt
