// Asking the update service for its newest release.

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "basalt/support/atomic_file.h"
#include "basalt/support/plist.h"
#include "basalt/update/app_updater.h"
#include "decimal_integer.h"

namespace basalt {
namespace {

constexpr std::chrono::seconds dataTimeout{12};
constexpr std::chrono::seconds exchangeTimeout{20};

// The GET of the update endpoint, limited to `exchangeTimeout` as a whole on
// top of the session's time-out for a silent peer. No headers or query
// parameters are added, and nothing is cached: the session keeps no cache.
HttpResponse fetchWithinDeadline(const HttpSession& session, const Url& endpoint) {
  std::stop_source deadline;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::jthread timer([&](std::stop_token finished) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, finished, exchangeTimeout, [] { return false; });
    if (!finished.stop_requested()) deadline.request_stop();
  });
  try {
    return session.get(endpoint.text(), deadline.get_token());
  } catch (const NetworkError& error) {
    // The session reports an interrupted request as cancelled; here it was
    // the deadline that interrupted it.
    if (error.cancelled() && deadline.stop_requested()) {
      throw NetworkError(CURLE_OPERATION_TIMEDOUT, endpoint.host().value_or(""),
                         "сервер не ответил за " + std::to_string(exchangeTimeout.count()) + " с");
    }
    throw;
  }
}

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

  const HttpResponse response = fetchWithinDeadline(session_, configuration_->endpointURL);
  // 204 means there is no newer release; it carries no body to read.
  if (response.head.status == 204) return AppUpdateCheckResult::upToDate();
  if (response.head.status != 200) throw AppUpdaterError::invalidManifest();
  return evaluateManifestData(response.body, configuration_->publicKey, *currentVersion, *currentBuild, *currentOS);
}

}  // namespace basalt
