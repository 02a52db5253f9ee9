#include "transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>

#include "basalt/support/text.h"
#include "basalt/support/url.h"
#include "output_file.h"
#include "sha256.h"

namespace basalt {
namespace fs = std::filesystem;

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
    head = context.session.send(HttpRequest{.url = url, .method = "HEAD", .timeout = kProbeTimeout}, {}, context.stop);
  } catch (const NetworkError& error) {
    if (error.cancelled()) throw;
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (head.status == 0 || !head.isSuccess()) return std::nullopt;
  Probe probe{.totalSize = head.contentLength, .etag = head.header("ETag"), .lastModified = head.header("Last-Modified")};
  if (probe.totalSize < 1) return probe;
  probe.acceptsRanges = text::toLowerAscii(head.header("Accept-Ranges").value_or("")).find("bytes") != std::string::npos;
  return probe;
}

uint64_t appendFile(const fs::path& source, OutputFile& out, Sha256* hasher, std::stop_token stop) {
  constexpr size_t kChunk = 1024 * 1024;
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("cannot open file", source, std::error_code(errno, std::generic_category()));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* descriptor) { ::close(*descriptor); });
  auto buffer = std::make_unique<char[]>(kChunk);
  uint64_t copied = 0;
  for (;;) {
    if (stop.stop_requested()) throw NetworkError::cancelledRequest();
    ssize_t got = ::read(fd, buffer.get(), kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fs::filesystem_error("cannot read file", source, std::error_code(errno, std::generic_category()));
    }
    if (got == 0) return copied;
    std::string_view chunk(buffer.get(), static_cast<size_t>(got));
    if (hasher != nullptr) hasher->update(chunk);
    out.write(chunk);
    copied += chunk.size();
  }
}

bool sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace basalt
