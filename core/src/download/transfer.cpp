/*
 * Derives the staging and parts paths from the destination and probes a source with a HEAD request
 * for its size, validators and range support. StagingWriter writes into a freshly created staging
 * file and feeds an optional SHA-256 hasher on the way; finish syncs and closes the file and
 * yields the hex digest.
 */
#include "transfer.h"

#include "basalt/support/atomic_file.h"
#include "basalt/support/text.h"
#include "basalt/support/url.h"

namespace basalt {
namespace fs = std::filesystem;

// The suffix is appended to the whole name, so "game.zip" becomes "game.zip.part" and keeps its
// extension.
fs::path TransferContext::stagingFile() const { return fs::path(destination.string() + ".part"); }
fs::path TransferContext::partsDirectory() const { return fs::path(destination.string() + ".parts"); }

bool isFileUrl(const std::string& url) {
  auto parsed = Url::parse(url);
  return parsed && parsed->scheme() == "file";
}

std::optional<Probe> probeRangeSupport(const TransferContext& context, const std::string& url) {
  if (isFileUrl(url)) return std::nullopt;
  HttpResponseHead head;
  try {
    head = context.session.send(
        HttpRequest{.url = url, .method = "HEAD", .timeout = kProbeTimeout, .finalUrlRule = context.finalUrlRule}, {},
        context.stop);
  } catch (const NetworkError& error) {
    // Only a stop request is rethrown; any other failure means no probe.
    if (error.cancelled()) throw;
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (head.status == 0 || !head.isSuccess()) return std::nullopt;
  Probe probe{
      .totalSize = head.contentLength, .etag = head.header("ETag"), .lastModified = head.header("Last-Modified")};
  // With an unknown or zero size the probe is returned with acceptsRanges still false.
  if (probe.totalSize < 1) return probe;
  // Case-insensitive substring test: "Bytes" and "none, bytes" both count.
  probe.acceptsRanges =
      text::toLowerAscii(head.header("Accept-Ranges").value_or("")).find("bytes") != std::string::npos;
  return probe;
}

namespace {
OutputFile freshFile(const fs::path& path) {
  removeQuietly(path);
  return OutputFile::create(path);
}
}  // namespace

StagingWriter::StagingWriter(const TransferContext& context) : out_(freshFile(context.stagingFile())) {
  if (context.wantDigest) hasher_.emplace();
}

void StagingWriter::write(std::string_view bytes) {
  out_.write(bytes);
  if (hasher_) hasher_->update(bytes);
}

uint64_t StagingWriter::append(const fs::path& source, std::stop_token stop) {
  // The stop check runs before each 1 MiB chunk, so a stop takes effect at most one chunk late.
  return readFileInChunks(source, 1024 * 1024, [&](std::string_view chunk) {
    if (stop.stop_requested()) throw NetworkError::cancelledRequest();
    write(chunk);
  });
}

std::optional<std::string> StagingWriter::finish() {
  out_.sync();
  out_.close();
  if (!hasher_) return std::nullopt;
  return hasher_->hexDigest();
}

}  // namespace basalt
