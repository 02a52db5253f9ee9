#include <algorithm>
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "basalt/download/downloader_error.h"
#include "parts_file.h"
#include "parts_record.h"
#include "prefix_digest.h"
#include "transfer.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

struct PartPlan {
  int64_t start = 0;
  int64_t end = 0;  // inclusive
  int64_t length() const { return end - start + 1; }
  PartRange range() const { return {start, end}; }
};

std::vector<PartPlan> planParts(int64_t totalSize, int64_t concurrency) {
  const int64_t partSize = (totalSize + concurrency - 1) / concurrency;
  std::vector<PartPlan> parts;
  for (int64_t index = 0; index < concurrency; ++index) {
    const int64_t start = index * partSize;
    if (start >= totalSize) break;
    parts.push_back(PartPlan{start, std::min(start + partSize - 1, totalSize - 1)});
  }
  return parts;
}

// Keeps the finished parts of an earlier attempt that may go into this file
// and returns the record to go on with; the rule for each part is its
// origin's (`PartOrigin::reusableFor`). Only a file of the same size can use
// them at all, and only while the parts file still has that size: a parts
// file that is gone or was cut holds none of the parts its record lists.
// When nothing is kept the directory is emptied, so that no stale bytes
// occupy the disk.
PartsRecord prepareDirectory(const fs::path& directory, const PartOrigin& origin, int64_t totalSize,
                             bool verifiedByDigest) {
  fs::create_directories(directory);
  PartsRecord current{totalSize};
  const auto recorded = PartsRecord::load(directory);
  std::error_code error;
  const auto partsFileSize = fs::file_size(directory / PartsFile::fileName, error);
  if (recorded && recorded->totalSize == totalSize && !error && partsFileSize == static_cast<uintmax_t>(totalSize)) {
    std::copy_if(recorded->finished.begin(), recorded->finished.end(), std::back_inserter(current.finished),
                 [&](const FinishedPart& part) { return part.origin.reusableFor(origin, verifiedByDigest); });
  }
  const bool keepsNothing = current.finished.empty();
  if (keepsNothing) {
    for (const auto& entry : fs::directory_iterator(directory)) fs::remove_all(entry.path());
  }
  if (keepsNothing || recorded != current) current.save(directory);
  return current;
}

// The parts file with all of its size reserved on the disk. A file that
// cannot fit fails here, before any request, and takes the parts directory
// with it: a sparse remnant would only keep the disk full.
PartsFile openPartsFile(const fs::path& directory, int64_t totalSize) {
  try {
    return PartsFile(directory, static_cast<uint64_t>(totalSize));
  } catch (...) {
    removeTreeQuietly(directory);
    throw;
  }
}

// The record of one download's finished parts, shared by its part workers.
class FinishedParts {
 public:
  FinishedParts(fs::path directory, PartsRecord record, PartOrigin origin)
      : directory_(std::move(directory)), record_(std::move(record)), origin_(std::move(origin)) {}

  bool contains(const PartPlan& part) const {
    std::lock_guard lock(mutex_);
    return record_.hasFinished(part.range());
  }
  // Called once all of the part is in the parts file.
  void add(const PartPlan& part) {
    std::lock_guard lock(mutex_);
    record_.finished.push_back(FinishedPart{part.range(), origin_});
    record_.save(directory_);
  }

 private:
  mutable std::mutex mutex_;
  fs::path directory_;
  PartsRecord record_;
  PartOrigin origin_;
};

// What every part worker of one download shares.
struct PartJob {
  const TransferContext& context;
  const std::string& url;
  PartsFile& file;
  ProgressTracker& tracker;
  FinishedParts& finished;
  PrefixDigest* digest;  // null when no digest is wanted
};

// "bytes a-b/total": whether a and b are the requested bounds.
bool contentRangeMatches(const std::string& value, const PartPlan& part) {
  std::string_view rest(value);
  constexpr std::string_view unit = "bytes ";
  if (rest.substr(0, unit.size()) != unit) return false;
  rest.remove_prefix(unit.size());
  int64_t first = -1;
  int64_t last = -1;
  auto [afterFirst, firstError] = std::from_chars(rest.data(), rest.data() + rest.size(), first);
  if (firstError != std::errc() || afterFirst == rest.data() + rest.size() || *afterFirst != '-') return false;
  auto [afterLast, lastError] = std::from_chars(afterFirst + 1, rest.data() + rest.size(), last);
  return lastError == std::errc() && first == part.start && last == part.end;
}

// Rejects an answer that cannot be this part, before its body is received.
void checkPartHead(const HttpResponseHead& head, const PartPlan& part) {
  if (head.status == 0) throw DownloaderError::httpError(-1);
  if (head.status != 206 && head.status != 200) throw DownloaderError::httpError(head.status);
  if (head.contentLength >= 0 && head.contentLength != part.length()) throw DownloaderError::chunkAssemblyFailed();
  if (head.status == 206) {
    auto range = head.header("Content-Range");
    if (range && !contentRangeMatches(*range, part)) throw DownloaderError::chunkAssemblyFailed();
  }
}

// One GET of one part, written into the parts file at the part's offset.
// The part counts as whole only when exactly its length arrived. `onBytes`
// learns how many bytes this attempt has written so far.
void fetchPartOnce(const PartJob& job, const PartPlan& part, const std::function<void(int64_t)>& onBytes) {
  int64_t received = 0;
  auto sink = [&](const HttpResponseHead& head, std::string_view chunk) {
    if (received == 0) checkPartHead(head, part);
    // A server that ignores the range would send far more: stop at once.
    const auto size = static_cast<int64_t>(chunk.size());
    if (received + size > part.length()) throw DownloaderError::chunkAssemblyFailed();
    job.file.writeAt(static_cast<uint64_t>(part.start + received), chunk);
    received += size;
    onBytes(received);
  };
  const std::string range = "bytes=" + std::to_string(part.start) + "-" + std::to_string(part.end);
  HttpRequest request{
      .url = job.url, .headers = {{"Range", range}}, .timeout = kPartTimeout, .finalUrlRule = job.context.finalUrlRule};
  HttpResponseHead head = job.context.session.send(request, sink, job.context.stop);
  checkPartHead(head, part);
  if (received != part.length()) throw DownloaderError::chunkAssemblyFailed();
}

// A part recorded as finished is reused; otherwise up to four attempts, 1.5 s
// apart. Progress counts the furthest any attempt got, so it never goes back.
void fetchPart(const PartJob& job, size_t index, const PartPlan& part) {
  if (job.finished.contains(part)) {
    job.tracker.add(part.length());
    if (job.digest) job.digest->partFinished(index);
    return;
  }
  int64_t credited = 0;
  auto credit = [&](int64_t reached, bool force) {
    if (reached > credited && (force || reached - credited >= kProgressStep)) {
      job.tracker.add(reached - credited);
      credited = reached;
    }
  };
  auto onBytes = [&](int64_t written) {
    if (job.digest) job.digest->partWritten(index, written);
    credit(written, false);
  };
  for (int attempt = 0;; ++attempt) {
    if (job.digest) job.digest->restartPart(index);
    try {
      fetchPartOnce(job, part, onBytes);
      break;
    } catch (const NetworkError& failure) {
      if (failure.cancelled() || attempt == kPartAttempts - 1) throw;
    } catch (...) {
      if (attempt == kPartAttempts - 1) throw;
    }
    if (!sleepUnlessStopped(job.context.partRetryPause, job.context.stop)) throw NetworkError::cancelledRequest();
  }
  credit(part.length(), true);
  if (job.digest) job.digest->partFinished(index);
  // On the disk before the record says so, so that a part reused after a
  // crash is the part and not what the disk held before.
  job.file.flush();
  job.finished.add(part);
}

}  // namespace

StagedFile downloadParallelRanges(const TransferContext& context, const std::string& url, const Probe& probe,
                                  int64_t concurrency) {
  const fs::path directory = context.partsDirectory();
  const PartOrigin origin{url, probe.etag, probe.lastModified};
  FinishedParts finished(directory, prepareDirectory(directory, origin, probe.totalSize, context.verifiedByDigest),
                         origin);
  PartsFile file = openPartsFile(directory, probe.totalSize);
  const std::vector<PartPlan> parts = planParts(probe.totalSize, concurrency);
  const bool reusedEarlierParts =
      std::any_of(parts.begin(), parts.end(), [&](const PartPlan& part) { return finished.contains(part); });
  ProgressTracker tracker(probe.totalSize, [&context](double fraction) { context.progress.report(fraction); });
  std::optional<PrefixDigest> digest;
  if (context.wantDigest) {
    std::vector<int64_t> lengths;
    for (const PartPlan& part : parts) lengths.push_back(part.length());
    digest.emplace(file, std::move(lengths));
  }
  const PartJob job{context, url, file, tracker, finished, digest ? &*digest : nullptr};

  // Every part runs to its end even when another fails, so that its work is
  // kept for the next attempt; the first failure is thrown afterwards.
  std::mutex mutex;
  std::exception_ptr firstFailure;
  {
    std::vector<std::jthread> workers;
    workers.reserve(parts.size());
    for (size_t index = 0; index < parts.size(); ++index) {
      workers.emplace_back([&, index] {
        try {
          fetchPart(job, index, parts[index]);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!firstFailure) firstFailure = std::current_exception();
        }
      });
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
  StagedFile staged{.reusedEarlierParts = reusedEarlierParts};
  if (digest) staged.digest = digest->finish();
  try {
    file.finishAs(context.stagingFile());
  } catch (...) {
    // A failed flush may have lost parts that the record calls finished.
    removeTreeQuietly(directory);
    throw;
  }
  return staged;
}

}  // namespace basalt
