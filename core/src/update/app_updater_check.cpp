// Asking the update service for its newest release.

#include <chrono>

#include "basalt/support/atomic_file.h"
#include "basalt/support/plist.h"
#include "basalt/update/app_updater.h"
#include "decimal_integer.h"

namespace basalt {
namespace {

constexpr std::chrono::seconds dataTimeout{12};
constexpr std::chrono::seconds exchangeTimeout{20};

struct RunningRelease {
  std::string version = "0.0.0";
  int64_t build = 0;
};

// The running launcher's version and build from its Info.plist.
RunningRelease runningRelease() {
  RunningRelease running;
  try {
    auto info = plist::parse(readFile(host::runningBundle().infoPlist));
    if (auto version = plist::stringForKey(info.get(), "CFBundleShortVersionString")) running.version = *version;
    if (auto build = plist::stringForKey(info.get(), "CFBundleVersion")) {
      running.build = update_detail::decimalInteger(*build).value_or(0);
    }
  } catch (const std::exception&) {
    // No readable Info.plist: the defaults above.
  }
  return running;
}

}  // namespace

AppUpdater::AppUpdater(std::optional<Configuration> configuration, Downloader downloader, HostTools tools)
    : configuration_(std::move(configuration)),
      downloader_(std::move(downloader)),
      tools_(std::move(tools)),
      session_(HttpSession::Options{.defaultTimeout = dataTimeout}) {}

AppUpdater::~AppUpdater() = default;

AppUpdateCheckResult AppUpdater::checkForUpdate(std::optional<std::string> currentVersion,
                                                std::optional<int64_t> currentBuild,
                                                std::optional<host::OSVersion> currentOS) {
  std::lock_guard serial(serial_);
  if (!configuration_) return AppUpdateCheckResult::unconfigured();
  if (!currentVersion || !currentBuild) {
    const RunningRelease running = runningRelease();
    if (!currentVersion) currentVersion = running.version;
    if (!currentBuild) currentBuild = running.build;
  }
  if (!currentOS) currentOS = host::osVersion();

  // No headers or query parameters are added, and nothing is cached: the
  // session keeps no cache.
  const HttpResponse response = session_.get(configuration_->endpointURL.text(), {}, std::nullopt, exchangeTimeout);
  // 204 means there is no newer release; it carries no body to read.
  if (response.head.status == 204) return AppUpdateCheckResult::upToDate();
  if (response.head.status != 200) throw AppUpdaterError::invalidManifest();
  return evaluateManifestData(response.body, configuration_->publicKey, *currentVersion, *currentBuild, *currentOS);
}

}  // namespace basalt
