#pragma once

#include <sys/types.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/download/downloader.h"
#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"
#include "basalt/support/url.h"
#include "basalt/update/app_update_release.h"
#include "basalt/update/app_updater_error.h"
#include "basalt/update/ed25519_public_key.h"

namespace basalt {

class AppPaths;
class ProcessMonitor;

// The launcher's self-updater: finds a newer release in the update service's
// signed manifest and installs it. Nothing in a manifest is used before its
// Ed25519 signature has verified against the configured public key.
// Operations of one updater run one at a time (a check and an installation
// never overlap); the static rules can run anywhere.
class AppUpdater {
 public:
  // Where the update service lives and the key its manifests are signed with.
  struct Configuration {
    Url endpointURL;
    Ed25519PublicKey publicKey;
  };

  // Without a configuration updates are off. `downloader` fetches release
  // archives; `tools` names the command-line tools the installation runs.
  AppUpdater(std::optional<Configuration> configuration, Downloader downloader, HostTools tools);
  ~AppUpdater();
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;

  bool isConfigured() const { return configuration_.has_value(); }
  const std::optional<Configuration>& configuration() const { return configuration_; }

  // The shipped configuration: the bundle's "commerce.json" resource when it
  // is usable, else the Info.plist keys "AppUpdateURL" and
  // "AppUpdatePublicKey"; nullopt when neither gives one. Never throws.
  static std::optional<Configuration> loadDefaultConfiguration(const host::BundleLayout& bundle);

  // Asks the update service for its newest release, for the running
  // launcher's version and build (its Info.plist's, read by the caller) on
  // the system version `currentOS`. Without a configuration the answer is
  // `unconfigured` and nothing is sent. Throws NetworkError when the
  // exchange fails and AppUpdaterError for an answer that is not a valid
  // signed manifest.
  AppUpdateCheckResult checkForUpdate(const std::string& currentVersion, int64_t currentBuild,
                                      const host::OSVersion& currentOS);

  // Decides on a manifest body already fetched: decodes and checks it,
  // verifies its signature, then compares it with the running launcher.
  // Throws AppUpdaterError (invalidManifest, invalidSignature).
  static AppUpdateCheckResult evaluateManifestData(std::string_view body, const Ed25519PublicKey& publicKey,
                                                   std::string_view currentVersion, int64_t currentBuild,
                                                   const host::OSVersion& currentOS);

  // Downloads `release`, unpacks and checks the application in it, and
  // starts the script that swaps it in once this process has ended. Returns
  // with the script running in the background; the caller then quits the
  // launcher. `progress` receives fractions from 0 to 1 on any thread.
  void downloadAndScheduleInstall(const AppUpdateRelease& release, const AppPaths& paths,
                                  const ProcessMonitor& processMonitor, const host::BundleLayout& currentBundle,
                                  std::function<void(double)> progress = {});

  // --- The rules behind the operations, public so that they can be checked
  // --- one by one.

  // The endpoint from a "commerce.json" file; nullopt for any problem in it.
  static std::optional<Configuration> loadFromCommerceJSON(const std::filesystem::path& file);
  // https, a host, and neither user name nor password.
  static bool isSecureURL(const Url& url);
  // Whether `current` is at least the dot-separated `minimum` ("14.6");
  // pieces that are not numbers are skipped; no number at all passes.
  static bool isOSAtLeast(const host::OSVersion& current, std::string_view minimum);
  // Orders dot-separated versions piece by piece as numbers; a missing or
  // non-numeric piece counts as 0 ("1.10" > "1.9", "1.2" == "1.2.0").
  static std::strong_ordering compareVersions(std::string_view lhs, std::string_view rhs);

  // Where an update of the bundle at `currentBundleURL` is installed: the
  // bundle itself (symbolic links resolved), or the default location when it
  // is not an application folder or runs from a mounted volume.
  static std::filesystem::path targetApplicationURL(const std::filesystem::path& currentBundleURL);
  // "Treadbox.app" in `folder`, else its first entry named "*.app".
  static std::optional<std::filesystem::path> findAppBundle(const std::filesystem::path& folder);
  // How long one tool of the installation may run (unpacking or copying the
  // application, attaching an image, checking a signature: seconds to a
  // minute) before its process group is ended.
  static constexpr std::chrono::milliseconds toolTimeLimit{10 * 60 * 1000};
  // Runs a tool to its end within `limit`; its standard output on success.
  // A non-zero exit throws installFailed with the tool's error output (or
  // "exit <status>"), a tool still running at the limit installFailed with
  // the time-out's words, naming the tool.
  static std::string runSync(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                             std::chrono::milliseconds limit = toolTimeLimit);
  // The shell script that waits for process `pid` to end, swaps `stagedApp`
  // in at `targetApp` (through the administrator dialog when `needsAdmin`),
  // opens the new application after a successful swap and removes `stageDir`.
  std::string buildReplaceScript(pid_t pid, const std::filesystem::path& stagedApp,
                                 const std::filesystem::path& targetApp, const std::filesystem::path& stageDir,
                                 bool needsAdmin) const;

  static constexpr const char* defaultInstallLocation = "/Applications/Treadbox.app";

 private:
  std::optional<Configuration> configuration_;
  Downloader downloader_;
  HostTools tools_;
  // The updater's own client: no shared state with other requests, 12 s for
  // a connection or a pause in the data.
  HttpSession session_;
  // Keeps the updater's operations one at a time.
  std::mutex serial_;
};

}  // namespace basalt
