#include "basalt/download/downloader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "sha256.h"
#include "transfer.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void removeDirectoryQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::vector<std::string> sourcesOf(const std::string& url, const std::vector<std::string>& mirrors) {
  std::vector<std::string> sources{url};
  for (const auto& mirror : mirrors) {
    if (mirror != url) sources.push_back(mirror);
  }
  return sources;
}

bool alreadyVerified(const fs::path& destination, const std::string& wanted) {
  std::error_code error;
  if (wanted.empty() || !fs::exists(destination, error)) return false;
  try {
    return Downloader::verifySHA256(destination, wanted);
  } catch (const std::exception&) {
    return false;  // unreadable: fetch it again
  }
}

}  // namespace

Downloader::Downloader(HttpSession session, int64_t concurrency, int64_t minRangeSizeBytes,
                       std::chrono::milliseconds partRetryPause)
    : session_(std::move(session)),
      concurrency_(std::max<int64_t>(1, concurrency)),
      minRangeSizeBytes_(minRangeSizeBytes),
      partRetryPause_(partRetryPause) {}

void Downloader::download(const std::string& url, const std::vector<std::string>& mirrors,
                          const fs::path& destination, const std::optional<std::string>& expectedSHA256,
                          const ProgressFunction& progress, std::stop_token stop) const {
  if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
  const std::string wanted = expectedSHA256 ? normalizedDigest(*expectedSHA256) : std::string();
  ProgressReporter reporter(progress);
  if (alreadyVerified(destination, wanted)) {
    reporter.finish();
    return;
  }
  removeQuietly(destination);

  TransferContext context{.session = session_,
                          .destination = destination,
                          .wantDigest = !wanted.empty(),
                          .verifiedByDigest = !wanted.empty(),
                          .progress = reporter,
                          .stop = stop,
                          .partRetryPause = partRetryPause_};
  std::exception_ptr lastFailure;
  for (const std::string& source : sourcesOf(url, mirrors)) {
    if (stop.stop_requested()) throw NetworkError::cancelledRequest();
    bool ranged = false;
    try {
      std::optional<Probe> probe = probeRangeSupport(context, source);
      ranged = probe && probe->acceptsRanges && probe->totalSize >= minRangeSizeBytes_;
      std::optional<std::string> digest =
          ranged ? downloadParallelRanges(context, source, *probe, concurrency_) : downloadSingleStream(context, source);
      // The file is checked before it takes the destination's name, so a
      // file that fails never appears there.
      if (!wanted.empty() && digest != wanted) {
        removeQuietly(context.stagingFile());
        // Joining the same parts again would fail the same way forever.
        if (ranged) removeDirectoryQuietly(context.partsDirectory());
        throw DownloaderError::checksumMismatch(wanted, digest.value_or(""));
      }
      fs::rename(context.stagingFile(), destination);
      if (ranged) removeDirectoryQuietly(context.partsDirectory());
      reporter.finish();
      return;
    } catch (const NetworkError& error) {
      if (error.cancelled()) throw;
      lastFailure = std::current_exception();
    } catch (...) {
      lastFailure = std::current_exception();
    }
    removeQuietly(destination);
  }
  std::rethrow_exception(lastFailure);
}

void Downloader::downloadMany(const std::vector<DownloadItem>& items, int64_t maxConcurrentFiles,
                              const ProgressFunction& progress, std::stop_token stop) const {
  ProgressReporter batchReporter(progress);
  if (items.empty()) {
    batchReporter.finish();
    return;
  }
  std::vector<int64_t> weights;
  for (const auto& item : items) weights.push_back(item.estimatedBytes);
  AggregateProgressTracker aggregate(weights, [&batchReporter](double fraction) { batchReporter.report(fraction); });

  // One stop for the whole batch: the caller's stop or the first failure
  // ends every transfer and pause of the other items at once.
  std::stop_source batchStop;
  std::stop_callback forwardStop(stop, [&batchStop] { batchStop.request_stop(); });
  std::atomic<size_t> nextItem{0};
  std::atomic<size_t> completed{0};
  std::mutex mutex;
  std::exception_ptr firstFailure;

  auto work = [&] {
    while (!batchStop.stop_requested()) {
      const size_t index = nextItem.fetch_add(1);
      if (index >= items.size()) return;
      const DownloadItem& item = items[index];
      try {
        download(item.url, item.mirrors, item.destination, item.expectedSHA256,
                 [&aggregate, index](double fraction) { aggregate.update(index, fraction); }, batchStop.get_token());
        completed.fetch_add(1);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!firstFailure) firstFailure = std::current_exception();
        batchStop.request_stop();
        return;
      }
    }
  };
  {
    const size_t limit = static_cast<size_t>(std::max<int64_t>(1, maxConcurrentFiles));
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < std::min(limit, items.size()); ++i) workers.emplace_back(work);
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
  if (completed.load() != items.size()) throw NetworkError::cancelledRequest();
  batchReporter.finish();
}

}  // namespace basalt
