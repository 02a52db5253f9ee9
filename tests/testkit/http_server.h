#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit {

// One request as the server saw it, logged when it arrived (before any delay).
struct RecordedRequest {
  std::string method;                // "GET", "HEAD", "POST", ...
  std::string path;                  // without the query
  std::string query;                 // raw, without "?"; empty when none
  std::optional<std::string> range;  // the Range header as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::steady_clock::time_point arrivedAt;
};

// How a reply treats a request that carries a Range header.
enum class RangeMode {
  honour,  // one satisfiable range: 206 with the slice; unsatisfiable: 416
  ignore,  // 200 with the whole body, as servers that do not support ranges do
};

// A scripted answer. The defaults serve `body` like a well-behaved file
// server: 200, exact Content-Length, "Accept-Ranges: bytes", ranges honoured.
// HEAD gets the same status and headers without the body.
struct Reply {
  int status = 200;
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // added as given

  // Accept-Ranges value on 2xx answers; nullopt leaves the header out (HEAD
  // answers then carry it empty, since the HTTP library would add "bytes").
  std::optional<std::string> acceptRanges = "bytes";
  RangeMode ranges = RangeMode::honour;

  // Content-Length announced instead of the true length of the answer. A GET
  // sends at most the announced number of bytes; when the body is shorter the
  // connection is cut after it (a truncated transfer).
  std::optional<std::uint64_t> contentLength;
  // No Content-Length at all: the body goes out with chunked encoding.
  bool chunked = false;

  // Waits before the answer is sent.
  std::chrono::milliseconds delay{0};
  // Pauses the body once after this many bytes for `stall` (a stalled peer).
  std::optional<std::uint64_t> stallAfter;
  std::chrono::milliseconds stall{0};

  // Shorthands.
  static Reply withStatus(int code, std::string body = {}, std::string contentType = "text/plain");
  static Reply bytes(std::string body, std::string contentType = "application/octet-stream");
  static Reply shared(std::shared_ptr<const std::string> body);
  static Reply file(const std::filesystem::path& path, std::string contentType = "application/octet-stream");
};

// Picks a reply for one request ahead of the route's other rules; nullopt
// passes the request on. Called concurrently from the server's threads.
using ReplyPicker = std::function<std::optional<Reply>(const RecordedRequest&)>;

// What one path answers. Order of the rules: `pick`, then the first
// `failFirst` requests of `failMethod` get `failure`, then HEAD requests get
// `head` when set, then everything gets `reply`.
struct Route {
  Reply reply;
  std::optional<Reply> head;
  int failFirst = 0;
  std::string failMethod = "GET";  // empty: any method
  Reply failure = Reply::withStatus(500);
  ReplyPicker pick;
};

// A scripted HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests
// that need a peer which misbehaves on purpose. Paths without a route answer
// 404. Every request is logged. Stopping (the destructor) interrupts delays
// and stalls, so a test never waits for a scripted pause to run out.
class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" followed by `path` (which starts with "/").
  std::string url(std::string_view path) const;

  // Sets (or replaces) the script of an exact path.
  void route(const std::string& path, Route route);
  void serve(const std::string& path, Reply reply) { route(path, Route{.reply = std::move(reply)}); }
  void remove(const std::string& path);

  // The log, in arrival order; optionally only one path and/or method.
  std::vector<RecordedRequest> requests(std::string_view path = {}, std::string_view method = {}) const;
  // The Range headers of the GET requests to `path`, in arrival order
  // ("" for a GET without one).
  std::vector<std::string> rangesRequested(std::string_view path) const;
  void clearLog();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace testkit
