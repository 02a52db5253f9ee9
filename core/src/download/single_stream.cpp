#include <optional>

#include "basalt/download/downloader_error.h"
#include "basalt/support/url.h"
#include "output_file.h"
#include "sha256.h"
#include "transfer.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> copyLocalFile(const TransferContext& context, const std::string& url,
                                         OutputFile& out, std::optional<Sha256>& hasher) {
  const fs::path source = Url::parse(url)->decodedPath();
  appendFile(source, out, hasher ? &*hasher : nullptr, context.stop);
  out.sync();
  out.close();
  if (!hasher) return std::nullopt;
  return hasher->hexDigest();
}

}  // namespace

std::optional<std::string> downloadSingleStream(const TransferContext& context, const std::string& url) {
  const fs::path staging = context.stagingFile();
  std::error_code ignored;
  fs::remove(staging, ignored);
  OutputFile out = OutputFile::create(staging);
  std::optional<Sha256> hasher;
  if (context.wantDigest) hasher.emplace();
  if (isFileUrl(url)) return copyLocalFile(context, url, out, hasher);

  int64_t reported = 0;
  auto sink = [&](const HttpResponseHead& head, std::string_view chunk) {
    if (!head.isSuccess()) return;  // an error page is not the file
    out.write(chunk);
    if (hasher) hasher->update(chunk);
    const auto received = static_cast<int64_t>(out.written());
    if (head.contentLength > 0 && received - reported >= kProgressStep) {
      reported = received;
      context.progress.report(static_cast<double>(received) / static_cast<double>(head.contentLength));
    }
  };
  HttpResponseHead head = context.session.send(HttpRequest{.url = url}, sink, context.stop);
  if (head.status == 0) throw DownloaderError::invalidResponse();
  if (!head.isSuccess()) throw DownloaderError::httpError(head.status);
  if (head.contentLength >= 1 && out.written() != static_cast<uint64_t>(head.contentLength)) {
    throw DownloaderError::chunkAssemblyFailed();
  }
  out.sync();
  out.close();
  if (!hasher) return std::nullopt;
  return hasher->hexDigest();
}

}  // namespace basalt
