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

#include "basalt/host/tls_trust.h"
#include "basalt/support/error.h"
#include "basalt/support/url.h"

namespace basalt {

// A failure of the HTTP client itself: no connection, a time-out, a
// certificate that fails verification, a refused redirect, a transfer cut
// short, or a request that was cancelled.
class NetworkError : public Error {
 public:
  enum class Kind {
    transfer,          // no connection, a time-out, a transfer cut short, ...
    certificate,       // the server's certificate was not verified, or the trusted ones could not be read
    insecureRedirect,  // a transfer begun over https was redirected to plain http
    refusedAddress,    // the answer came from an address that the request does not accept
    cancelled,
  };

  // `code` is the client library's result code, `detail` its description;
  // the kind follows from the code.
  NetworkError(int code, const std::string& host, const std::string& detail);
  static NetworkError cancelledRequest();
  // `url` is the plain address that the redirect led to.
  static NetworkError insecureRedirect(const std::string& url);
  // `url` is where the answer came from, after every redirect.
  static NetworkError refusedAddress(const std::string& url);

  // The Russian text of a failure of `kind` at `host`.
  static std::string message(Kind kind, const std::string& host, const std::string& detail);

  int code() const { return code_; }
  Kind kind() const { return kind_; }
  bool cancelled() const { return kind_ == Kind::cancelled; }

 private:
  NetworkError(int code, Kind kind, const std::string& host, const std::string& detail);
  int code_;
  Kind kind_;
};

// Decides whether an answer may be taken from a URL.
using UrlRule = std::function<bool(const Url& url)>;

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
  // When set, an answer is taken only from a URL that the rule accepts after
  // every redirect; from any other the request fails with a NetworkError of
  // kind refusedAddress before any of its body reaches the sink.
  UrlRule finalUrlRule;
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
// handle, follows redirects, verifies TLS certificates and host names against
// the session's trust (there is no way to turn that off) and honours the
// usual proxy variables. Only http and https are spoken, and a transfer begun
// over https never follows a redirect to plain http, so that nobody on the
// way can swap the file. Stateless after construction: one session serves
// any number of threads at once.
class HttpSession {
 public:
  struct Options {
    std::chrono::seconds defaultTimeout{60};
    std::string userAgent;  // empty: "Treadbox/<version>"
    // The certificate authorities that servers' certificates must lead to.
    host::TlsTrust trust;
    // Host names answered with fixed addresses instead of the resolver's, as
    // libcurl's "<host>:<port>:<address>" entries. The launcher sets none;
    // tests give a real host name (the publisher's) to a loopback server.
    std::vector<std::string> resolveOverrides;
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
