#include "basalt/download/downloader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "basalt/support/sha256.h"
#include "basalt/support/url.h"
#include "transfer.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> sourcesOf(const std::string& url, const std::vector<std::string>& mirrors) {
  std::vector<std::string> sources{url};
  for (const auto& mirror : mirrors) {
    if (mirror != url) sources.push_back(mirror);
  }
  return sources;
}

// Fetches one source into place at the destination, checked against
// `wanted` unless it is empty. Throws the source's failure.
void fetchSource(const TransferContext& context, const std::string& source, const std::string& wanted,
                 int64_t concurrency, int64_t minRangeSizeBytes) {
  // A copied file never passes the HTTP client, so its URL is judged here.
  if (isFileUrl(source) && context.finalUrlRule && !context.finalUrlRule(*Url::parse(source))) {
    throw NetworkError::refusedAddress(source);
  }
  std::optional<Probe> probe = probeRangeSupport(context, source);
  const bool ranged = probe && probe->acceptsRanges && probe->totalSize >= minRangeSizeBytes;
  auto fetch = [&] {
    return ranged ? downloadParallelRanges(context, source, *probe, concurrency)
                  : StagedFile{downloadSingleStream(context, source)};
  };
  // Joining the same parts again would fail the same way forever, so a file
  // that fails its digest takes its parts with it.
  auto discard = [&] {
    removeQuietly(context.stagingFile());
    if (ranged) removeTreeQuietly(context.partsDirectory());
  };
  auto failsDigest = [&](const StagedFile& staged) { return !wanted.empty() && staged.digest != wanted; };

  StagedFile staged = fetch();
  // Parts kept from an earlier attempt may be what is wrong (the source
  // changed its file but not its validators, or a mirror's parts belong to
  // another file) while the source holds a good file: it is asked once more
  // from scratch before the mismatch counts.
  if (failsDigest(staged) && staged.reusedEarlierParts) {
    discard();
    staged = fetch();
  }
  // The file is checked before it takes the destination's name, so a file
  // that fails never appears there.
  if (failsDigest(staged)) {
    discard();
    throw DownloaderError::checksumMismatch(wanted, staged.digest.value_or(""));
  }
  fs::rename(context.stagingFile(), context.destination);
  if (ranged) removeTreeQuietly(context.partsDirectory());
}

}  // namespace

Downloader::Downloader(HttpSession session, int64_t concurrency, int64_t minRangeSizeBytes,
                       std::chrono::milliseconds partRetryPause)
    : session_(std::move(session)),
      concurrency_(std::max<int64_t>(1, concurrency)),
      minRangeSizeBytes_(minRangeSizeBytes),
      partRetryPause_(partRetryPause) {}

void Downloader::download(const std::string& url, const std::vector<std::string>& mirrors, const fs::path& destination,
                          const std::optional<std::string>& expectedSHA256, const ProgressFunction& progress,
                          std::stop_token stop) const {
  download(DownloadItem{.url = url, .mirrors = mirrors, .destination = destination, .expectedSHA256 = expectedSHA256},
           progress, std::move(stop));
}

void Downloader::download(const DownloadItem& item, const ProgressFunction& progress, std::stop_token stop) const {
  const fs::path& destination = item.destination;
  if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
  const std::string wanted = item.expectedSHA256 ? normalizedDigest(*item.expectedSHA256) : std::string();
  ProgressReporter reporter(progress);
  if (fileExistsWithDigest(destination, wanted)) {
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
                          .partRetryPause = partRetryPause_,
                          .finalUrlRule = item.finalUrlRule};
  std::exception_ptr lastFailure;
  for (const std::string& source : sourcesOf(item.url, item.mirrors)) {
    if (stop.stop_requested()) throw NetworkError::cancelledRequest();
    try {
      fetchSource(context, source, wanted, concurrency_, minRangeSizeBytes_);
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
        download(
            item, [&aggregate, index](double fraction) { aggregate.update(index, fraction); }, batchStop.get_token());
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

std::string Downloader::sha256Hex(const fs::path& file) { return fileSha256Hex(file); }

bool Downloader::verifySHA256(const fs::path& file, std::string_view expected) {
  return fileMatchesDigest(file, expected);
}

}  // namespace basalt
