#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/download/downloader_error.h"
#include "basalt/download/http_session.h"
#include "basalt/download/progress_tracker.h"

namespace basalt {

// One file of a batch.
struct DownloadItem {
  std::string url;
  std::vector<std::string> mirrors;  // tried in order after `url`
  std::filesystem::path destination;
  // Hexadecimal, any case, surrounding white space allowed; absent or empty:
  // the file is not verified.
  std::optional<std::string> expectedSHA256;
  // Weight in the combined progress; values below 1 count as 1.
  int64_t estimatedBytes = 1;
  // When set, every source's file is taken only from a URL that the rule
  // accepts after every redirect (a file: URL as it is); any other source
  // fails with a NetworkError of kind refusedAddress. For a file that no
  // digest checks, it is what says who may serve it.
  UrlRule finalUrlRule;
};

// Fetches files over HTTP(S) (or copies file: URLs), trying a primary URL and
// then its mirrors, and verifies them by SHA-256. Large files on servers that
// accept byte ranges come as `concurrency` ranged parts fetched at once into
// one file kept next to the destination ("<destination>.parts"), with a
// record of the finished parts, so that a later attempt fetches only the
// missing ones. Holds no mutable state: one
// downloader serves several threads, as long as no two calls share a
// destination.
class Downloader {
 public:
  static constexpr int64_t defaultConcurrency = 4;
  static constexpr int64_t defaultMinRangeSizeBytes = 20 * 1024 * 1024;
  // The wait between two attempts at one ranged part.
  static constexpr std::chrono::milliseconds defaultPartRetryPause{1500};

  explicit Downloader(HttpSession session, int64_t concurrency = defaultConcurrency,
                      int64_t minRangeSizeBytes = defaultMinRangeSizeBytes,
                      std::chrono::milliseconds partRetryPause = defaultPartRetryPause);

  // Fetches one file into `destination`. A destination that already matches
  // `expectedSHA256` is kept without any request. Throws the last source's
  // error when every source failed (DownloaderError, NetworkError or a
  // file-system error); a failed call never leaves a file at `destination`.
  // `progress` ends with exactly one 1.0 on success. A requested `stop`
  // aborts transfers and pauses at once and throws a cancelled NetworkError.
  void download(const std::string& url, const std::vector<std::string>& mirrors,
                const std::filesystem::path& destination, const std::optional<std::string>& expectedSHA256,
                const ProgressFunction& progress = {}, std::stop_token stop = {}) const;
  // The same for one item, with its rule on the sources' final URLs;
  // `estimatedBytes` plays no part.
  void download(const DownloadItem& item, const ProgressFunction& progress = {}, std::stop_token stop = {}) const;

  // Fetches a batch with at most max(1, maxConcurrentFiles) files in flight,
  // in list order. `progress` receives the combined fraction. The first
  // failure stops the other items at once and is thrown; files completed
  // before stay at their destinations.
  void downloadMany(const std::vector<DownloadItem>& items, int64_t maxConcurrentFiles,
                    const ProgressFunction& progress = {}, std::stop_token stop = {}) const;

  // The SHA-256 of a file's contents as 64 lower-case hexadecimal digits.
  // Throws std::filesystem::filesystem_error when the file cannot be read.
  static std::string sha256Hex(const std::filesystem::path& file);
  // Whether the file's digest equals `expected` after trimming white space
  // and lower-casing; an empty expected value matches without reading the
  // file. Read errors are thrown.
  static bool verifySHA256(const std::filesystem::path& file, std::string_view expected);

  int64_t concurrency() const { return concurrency_; }
  int64_t minRangeSizeBytes() const { return minRangeSizeBytes_; }
  std::chrono::milliseconds partRetryPause() const { return partRetryPause_; }
  const HttpSession& session() const { return session_; }

 private:
  HttpSession session_;
  int64_t concurrency_;
  int64_t minRangeSizeBytes_;
  std::chrono::milliseconds partRetryPause_;
};

}  // namespace basalt
