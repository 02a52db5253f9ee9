#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "basalt/support/url.h"

namespace basalt {

// A release of the launcher as the update service describes it in its signed
// manifest. Callers only ever receive releases whose signature verified.
struct AppUpdateRelease {
  std::string version;               // marketing version, "1.4.2"
  int64_t build = 0;                 // at least 1
  std::string minOS;                 // lowest macOS that may install it, "14.6"
  std::string sha256;                // of the release archive, 64 characters
  int64_t size = 0;                  // of the release archive in bytes, at least 1
  Url url;                           // where the archive is downloaded; always https
  std::optional<std::string> notes;  // not covered by the signature
  bool mandatory = false;
  std::string signature;  // Base64 of the Ed25519 signature
};

// The outcome of an update check.
struct AppUpdateCheckResult {
  enum class Kind { available, unconfigured, upToDate };

  Kind kind = Kind::upToDate;
  // Present exactly when `kind` is `available`: the verified, newer release.
  std::optional<AppUpdateRelease> release;

  static AppUpdateCheckResult available(AppUpdateRelease release) {
    return AppUpdateCheckResult{Kind::available, std::move(release)};
  }
  static AppUpdateCheckResult unconfigured() { return AppUpdateCheckResult{Kind::unconfigured, std::nullopt}; }
  static AppUpdateCheckResult upToDate() { return AppUpdateCheckResult{Kind::upToDate, std::nullopt}; }
};

}  // namespace basalt
