#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "basalt/download/http_session.h"
#include "basalt/download/progress_tracker.h"
#include "basalt/support/cancellation.h"
#include "basalt/support/file_io.h"
#include "basalt/support/sha256.h"
#include "output_file.h"

namespace basalt {

// What one source's transfer needs besides its URL. The strategies below
// leave the complete file at `stagingFile()`; the caller verifies it and
// moves it into place.
struct TransferContext {
  const HttpSession& session;
  std::filesystem::path destination;
  // Compute the digest of the staged file while writing it.
  bool wantDigest = false;
  // An expected digest will judge the joined file, so parts fetched from
  // another source (a mirror) may be reused.
  bool verifiedByDigest = false;
  ProgressReporter& progress;
  std::stop_token stop;
  // The wait between two attempts at one ranged part.
  std::chrono::milliseconds partRetryPause;
  // Every request of the transfer takes its answer only from a final URL
  // that this accepts, when set.
  UrlRule finalUrlRule;

  // "<destination>.part": the assembled or streamed file before it is moved into place.
  std::filesystem::path stagingFile() const;
  // "<destination>.parts": the parts file that ranged parts are written
  // into and the record of which of them are finished.
  std::filesystem::path partsDirectory() const;
};

// What a HEAD request told about a source.
struct Probe {
  int64_t totalSize = -1;  // the announced length; 0 or less when unknown
  bool acceptsRanges = false;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
};

// What a transfer left at the staging file.
struct StagedFile {
  std::optional<std::string> digest;  // when the context wants one
  // Some of the file's bytes are parts fetched by an earlier attempt.
  bool reusedEarlierParts = false;
};

inline constexpr std::chrono::seconds kProbeTimeout{20};
inline constexpr std::chrono::seconds kPartTimeout{60};
inline constexpr int kPartAttempts = 4;
// Progress moves at most once per this many bytes of a transfer.
inline constexpr int64_t kProgressStep = 1024 * 1024;

bool isFileUrl(const std::string& url);

// Nullopt for file: URLs and when the HEAD request fails or does not succeed.
// Only a stop request is thrown.
std::optional<Probe> probeRangeSupport(const TransferContext& context, const std::string& url);

// Fetches `probe.totalSize` bytes as up to `concurrency` parallel ranged
// parts, each written at its offset into the parts file, which becomes the
// staging file once all are in and it is flushed. The parts file gets its
// full size on the disk before the first request, so a file that cannot fit
// fails at once; the parts directory is then removed. Parts that an earlier
// attempt finished are not fetched again when their origin allows
// (`PartOrigin::reusableFor`). The digest, when asked for, is computed while
// the parts arrive.
StagedFile downloadParallelRanges(const TransferContext& context, const std::string& url, const Probe& probe,
                                  int64_t concurrency);

// Fetches the whole file in one GET (or copies a file: URL) into the staging
// file. Returns the digest when asked for.
std::optional<std::string> downloadSingleStream(const TransferContext& context, const std::string& url);

// The staging file of one transfer: made afresh (a leftover from an earlier
// attempt is removed first), fed to the digest on the way when the context
// wants it, flushed and kept by `finish`. Removed when dropped unfinished.
class StagingWriter {
 public:
  explicit StagingWriter(const TransferContext& context);

  void write(std::string_view bytes);
  // Appends a whole file, 1 MiB at a time, stopping when `stop` is
  // requested; returns the number of bytes copied.
  uint64_t append(const std::filesystem::path& source, std::stop_token stop);
  uint64_t written() const { return out_.written(); }
  // Flushes the file to disk and closes it; the digest when it was wanted.
  std::optional<std::string> finish();

 private:
  OutputFile out_;
  std::optional<Sha256> hasher_;
};

}  // namespace basalt
