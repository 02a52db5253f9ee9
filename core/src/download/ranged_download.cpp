#include <algorithm>
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "basalt/download/downloader_error.h"
#include "output_file.h"
#include "parts_record.h"
#include "transfer.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

struct PartPlan {
  int64_t start = 0;
  int64_t end = 0;  // inclusive
  fs::path file;
  int64_t length() const { return end - start + 1; }
};

std::vector<PartPlan> planParts(const fs::path& directory, int64_t totalSize, int64_t concurrency) {
  const int64_t partSize = (totalSize + concurrency - 1) / concurrency;
  std::vector<PartPlan> parts;
  for (int64_t index = 0; index < concurrency; ++index) {
    const int64_t start = index * partSize;
    if (start >= totalSize) break;
    parts.push_back(PartPlan{start, std::min(start + partSize - 1, totalSize - 1),
                             directory / ("p" + std::to_string(index))});
  }
  return parts;
}

// Empties the parts directory unless its parts were fetched for this file.
// Without an expected digest nothing else would notice parts of another
// version of the file, so they are kept only when the record matches. With a
// digest, parts from any server (a mirror has other validators) are kept and
// the digest judges the joined file; only a different size starts afresh.
void prepareDirectory(const fs::path& directory, const Probe& probe, bool verifiedByDigest) {
  fs::create_directories(directory);
  const PartsRecord current{probe.totalSize, probe.etag, probe.lastModified};
  const auto recorded = PartsRecord::load(directory);
  const bool reuse = verifiedByDigest ? (!recorded || recorded->totalSize == current.totalSize)
                                      : (recorded && recorded->describesSameFile(current));
  if (!reuse) {
    for (const auto& entry : fs::directory_iterator(directory)) fs::remove_all(entry.path());
  }
  if (!reuse || recorded != current) current.save(directory);
}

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

// One GET of one part, streamed into a temporary file that becomes the part
// file only when it holds exactly the part's length. `onBytes` learns how
// many bytes this attempt has received so far.
void fetchPartOnce(const TransferContext& context, const std::string& url, const PartPlan& part,
                   const std::function<void(int64_t)>& onBytes) {
  OutputFile out = OutputFile::temporaryFor(part.file);
  bool headChecked = false;
  auto sink = [&](const HttpResponseHead& head, std::string_view chunk) {
    if (!headChecked) {
      checkPartHead(head, part);
      headChecked = true;
    }
    // A server that ignores the range would send far more: stop at once.
    if (out.written() + chunk.size() > static_cast<uint64_t>(part.length())) {
      throw DownloaderError::chunkAssemblyFailed();
    }
    out.write(chunk);
    onBytes(static_cast<int64_t>(out.written()));
  };
  const std::string range = "bytes=" + std::to_string(part.start) + "-" + std::to_string(part.end);
  HttpRequest request{.url = url, .headers = {{"Range", range}}, .timeout = kPartTimeout};
  HttpResponseHead head = context.session.send(request, sink, context.stop);
  checkPartHead(head, part);
  if (out.written() != static_cast<uint64_t>(part.length())) throw DownloaderError::chunkAssemblyFailed();
  out.moveTo(part.file);
}

// A finished part on disk is reused; otherwise up to four attempts, 1.5 s
// apart. Progress counts the furthest any attempt got, so it never goes back.
void fetchPart(const TransferContext& context, const std::string& url, const PartPlan& part,
               ProgressTracker& tracker) {
  std::error_code error;
  if (fs::is_regular_file(part.file, error) && fs::file_size(part.file, error) == static_cast<uintmax_t>(part.length()) &&
      !error) {
    tracker.add(part.length());
    return;
  }
  int64_t credited = 0;
  auto credit = [&](int64_t reached, bool force) {
    if (reached > credited && (force || reached - credited >= kProgressStep)) {
      tracker.add(reached - credited);
      credited = reached;
    }
  };
  for (int attempt = 0;; ++attempt) {
    try {
      fetchPartOnce(context, url, part, [&](int64_t received) { credit(received, false); });
      credit(part.length(), true);
      return;
    } catch (const NetworkError& failure) {
      if (failure.cancelled() || attempt == kPartAttempts - 1) throw;
    } catch (...) {
      if (attempt == kPartAttempts - 1) throw;
    }
    if (!sleepUnlessStopped(context.partRetryPause, context.stop)) throw NetworkError::cancelledRequest();
  }
}

// Concatenates the parts into the staging file, hashing on the way when asked.
std::optional<std::string> joinParts(const TransferContext& context, const std::vector<PartPlan>& parts) {
  StagingWriter joined(context);
  for (const PartPlan& part : parts) {
    // A part changed on disk since it was fetched.
    if (joined.append(part.file, context.stop) != static_cast<uint64_t>(part.length())) {
      throw DownloaderError::chunkAssemblyFailed();
    }
  }
  return joined.finish();
}

}  // namespace

std::optional<std::string> downloadParallelRanges(const TransferContext& context, const std::string& url,
                                                  const Probe& probe, int64_t concurrency) {
  const fs::path directory = context.partsDirectory();
  prepareDirectory(directory, probe, context.verifiedByDigest);
  const std::vector<PartPlan> parts = planParts(directory, probe.totalSize, concurrency);
  ProgressTracker tracker(probe.totalSize, [&context](double fraction) { context.progress.report(fraction); });

  // Every part runs to its end even when another fails, so that its work is
  // kept for the next attempt; the first failure is thrown afterwards.
  std::mutex mutex;
  std::exception_ptr firstFailure;
  {
    std::vector<std::jthread> workers;
    workers.reserve(parts.size());
    for (const PartPlan& part : parts) {
      workers.emplace_back([&, &part = part] {
        try {
          fetchPart(context, url, part, tracker);
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!firstFailure) firstFailure = std::current_exception();
        }
      });
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
  return joinParts(context, parts);
}

}  // namespace basalt
