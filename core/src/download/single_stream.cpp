/*
 * Fetches a source in one GET, or copies a file: URL, into the staging file, reporting progress as
 * bytes arrive and returning the digest when the context wants one.
 */
#include <optional>

#include "basalt/download/downloader_error.h"
#include "basalt/support/url.h"
#include "transfer.h"

namespace basalt {

std::optional<std::string> downloadSingleStream(const TransferContext& context, const std::string& url) {
  StagingWriter staging(context);
  if (isFileUrl(url)) {
    staging.append(Url::parse(url)->decodedPath(), context.stop);
    return staging.finish();
  }

  int64_t reported = 0;
  auto sink = [&](const HttpResponseHead& head, std::string_view chunk) {
    // Only a successful answer's bytes reach the staging file, so an error body never counts as
    // written.
    if (!head.isSuccess()) return;  // an error page is not the file
    staging.write(chunk);
    const auto received = static_cast<int64_t>(staging.written());
    // Progress moves only when the length is known, at most once per kProgressStep bytes.
    if (head.contentLength > 0 && received - reported >= kProgressStep) {
      reported = received;
      context.progress.report(static_cast<double>(received) / static_cast<double>(head.contentLength));
    }
  };
  HttpResponseHead head =
      context.session.send(HttpRequest{.url = url, .finalUrlRule = context.finalUrlRule}, sink, context.stop);
  // A throw here drops the writer unfinished, so the partial staging file is removed.
  if (head.status == 0) throw DownloaderError::invalidResponse();
  if (!head.isSuccess()) throw DownloaderError::httpError(head.status);
  if (head.contentLength >= 1 && staging.written() != static_cast<uint64_t>(head.contentLength)) {
    throw DownloaderError::chunkAssemblyFailed();
  }
  return staging.finish();
}

}  // namespace basalt
