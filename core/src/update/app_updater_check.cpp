// Asking the update service for its newest release.

#include <chrono>

#include "basalt/update/app_updater.h"

namespace basalt {
namespace {

constexpr std::chrono::seconds dataTimeout{12};
constexpr std::chrono::seconds exchangeTimeout{20};

// The check's own client trusts what the downloads' client trusts, with
// the check's shorter time-out.
HttpSession::Options checkOptions(const HttpSession& downloads) {
  HttpSession::Options options = downloads.options();
  options.defaultTimeout = dataTimeout;
  return options;
}

}  // namespace

AppUpdater::AppUpdater(std::optional<Configuration> configuration, Downloader downloader, HostTools tools)
    : configuration_(std::move(configuration)),
      downloader_(std::move(downloader)),
      tools_(std::move(tools)),
      session_(checkOptions(downloader_.session())) {}

AppUpdater::~AppUpdater() = default;

AppUpdateCheckResult AppUpdater::checkForUpdate(const std::string& currentVersion, int64_t currentBuild,
                                                const host::OSVersion& currentOS) {
  std::lock_guard serial(serial_);
  if (!configuration_) return AppUpdateCheckResult::unconfigured();

  // No headers or query parameters are added, and nothing is cached: the
  // session keeps no cache.
  const HttpResponse response = session_.get(configuration_->endpointURL.text(), {}, std::nullopt, exchangeTimeout);
  // 204 means there is no newer release; it carries no body to read.
  if (response.head.status == 204) return AppUpdateCheckResult::upToDate();
  if (response.head.status != 200) throw AppUpdaterError::invalidManifest();
  return evaluateManifestData(response.body, configuration_->publicKey, currentVersion, currentBuild, currentOS);
}

}  // namespace basalt
