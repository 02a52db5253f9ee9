#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basalt/support/error.h"

namespace basalt {

// A failure of the HTTP client itself: no connection, a time-out, a TLS
// failure, a transfer cut short, or a request that was cancelled.
class NetworkError : public Error {
 public:
  // `code` is the client library's result code, `detail` its description.
  NetworkError(int code, const std::string& host, const std::string& detail);
  static NetworkError cancelledRequest();

  int code() const { return code_; }
  bool cancelled() const { return cancelled_; }

 private:
  NetworkError(int code, bool cancelled, const std::string& message);
  int code_;
  bool cancelled_;
};

struct HttpRequest {
  std::string url;
  std::string method = "GET";  // "GET" or "HEAD"
  std::vector<std::pair<std::string, std::string>> headers;
  // Longest wait for a connection and longest pause in the data before the
  // request fails; the session's default when absent. A slow transfer that
  // keeps moving never times out.
  std::optional<std::chrono::seconds> timeout;
  // When set, the whole exchange must end within it, however the data
  // moves; a request that runs longer fails with a time-out saying so.
  std::optional<std::chrono::seconds> deadline;
};

// Status line and headers of the final response (after redirects).
struct HttpResponseHead {
  int status = 0;              // 0 when the answer was not an HTTP response
  int64_t contentLength = -1;  // the announced length; -1 when unknown
  std::vector<std::pair<std::string, std::string>> headers;

  // The last value of a header, matched without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  bool isSuccess() const { return status >= 200 && status <= 299; }
};

struct HttpResponse {
  HttpResponseHead head;
  std::string body;
};

// Receives the body as it arrives, with the complete head of its response.
// It may throw: the transfer is then aborted and `send` rethrows the exception.
using HttpBodySink = std::function<void(const HttpResponseHead& head, std::string_view chunk)>;

// The launcher's HTTP(S) client. Every request uses its own connection
// handle, follows redirects, verifies TLS certificates and host names (there
// is no way to turn that off) and honours the usual proxy variables. Only
// http and https are spoken. Stateless after construction: one session
// serves any number of threads at once.
class HttpSession {
 public:
  struct Options {
    std::chrono::seconds defaultTimeout{60};
    std::string userAgent;  // empty: "Treadbox/<version>"
  };

  HttpSession();
  explicit HttpSession(Options options);

  // The session with default options, shared by the whole process.
  static const HttpSession& shared();

  // Sends one request and streams the body into `sink`. Throws NetworkError
  // when the transfer fails or `stop` is requested (the transfer is aborted
  // at once), and whatever `sink` threw. An HTTP error status is not a
  // failure here: the caller reads it from the returned head.
  HttpResponseHead send(const HttpRequest& request, const HttpBodySink& sink, std::stop_token stop = {}) const;

  // A GET whose body is kept in memory, for small documents, with the
  // request's `timeout` and `deadline`. Throws as `send`.
  HttpResponse get(const std::string& url, std::stop_token stop = {},
                   std::optional<std::chrono::seconds> timeout = std::nullopt,
                   std::optional<std::chrono::seconds> deadline = std::nullopt) const;

  const Options& options() const { return options_; }

 private:
  Options options_;
};

}  // namespace basalt
