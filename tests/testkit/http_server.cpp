#include "testkit/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testkit/temp_dir.h"

namespace testkit {

Reply Reply::withStatus(int code, std::string body, std::string contentType) {
  Reply reply;
  reply.status = code;
  reply.body = std::make_shared<const std::string>(std::move(body));
  reply.contentType = std::move(contentType);
  return reply;
}

Reply Reply::bytes(std::string body, std::string contentType) {
  return withStatus(200, std::move(body), std::move(contentType));
}

Reply Reply::shared(std::shared_ptr<const std::string> body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

Reply Reply::file(const std::filesystem::path& path, std::string contentType) {
  return bytes(readFile(path), std::move(contentType));
}

namespace {

constexpr size_t kWriteChunk = 64 * 1024;

struct RouteState {
  Route route;
  int failuresLeft = 0;
};

// The part of the body an answer carries: [offset, offset + length).
struct Slice {
  std::shared_ptr<const std::string> body;
  size_t offset = 0;
  size_t length = 0;
  const char* data() const { return body->data() + offset; }
};

// Parses "bytes=a-b", "bytes=a-" and "bytes=-n" against a body of `size`.
// Nullopt for anything else (several ranges, other units, garbage), which a
// server may answer with the whole body. An unsatisfiable range gives an
// empty slice.
std::optional<std::pair<size_t, size_t>> parseSingleRange(const std::string& header, size_t size) {
  constexpr std::string_view prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string spec = header.substr(prefix.size());
  if (spec.find(',') != std::string::npos) return std::nullopt;
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string first = spec.substr(0, dash);
  std::string last = spec.substr(dash + 1);
  auto number = [](const std::string& digits) -> std::optional<unsigned long long> {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    return std::stoull(digits);
  };
  if (first.empty()) {  // suffix range: the last n bytes
    auto count = number(last);
    if (!count) return std::nullopt;
    size_t n = std::min<size_t>(*count, size);
    return std::make_pair(size - n, n);
  }
  auto start = number(first);
  if (!start) return std::nullopt;
  if (*start >= size) return std::make_pair(size_t{0}, size_t{0});
  size_t end = size - 1;
  if (!last.empty()) {
    auto stop = number(last);
    if (!stop || *stop < *start) return std::nullopt;
    end = std::min<size_t>(*stop, size - 1);
  }
  return std::make_pair(static_cast<size_t>(*start), end - *start + 1);
}

}  // namespace

struct HttpServer::State {
  httplib::Server server;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, RouteState> routes;
  std::vector<RecordedRequest> log;

  // Sleeps for `duration` unless the server stops first; false when stopping.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, duration, [this] { return stopping; });
  }

  // Logs the request and picks its reply under one lock, so that counted
  // failures go to exactly the first requests that arrive.
  std::optional<Reply> admit(const RecordedRequest& request) {
    ReplyPicker picker;
    {
      std::lock_guard lock(mutex);
      log.push_back(request);
      auto found = routes.find(request.path);
      if (found == routes.end()) return std::nullopt;
      picker = found->second.route.pick;
    }
    if (picker) {
      if (auto picked = picker(request)) return picked;
    }
    std::lock_guard lock(mutex);
    auto found = routes.find(request.path);
    if (found == routes.end()) return std::nullopt;
    RouteState& state = found->second;
    const Route& route = state.route;
    if (state.failuresLeft > 0 && (route.failMethod.empty() || route.failMethod == request.method)) {
      --state.failuresLeft;
      return route.failure;
    }
    if (request.method == "HEAD" && route.head) return *route.head;
    return route.reply;
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded = record(request);
    // The library would slice the body for a Range request on its own; the
    // script decides about ranges instead. The request object is the
    // library's own mutable local, handed to handlers as const.
    const_cast<httplib::Request&>(request).ranges.clear();

    std::optional<Reply> reply = admit(recorded);
    if (!reply) {
      response.status = 404;
      return;
    }
    if (reply->delay.count() > 0 && !pause(reply->delay)) {
      response.status = 503;
      return;
    }
    respond(*reply, recorded, response);
  }

  static RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    if (size_t mark = request.target.find('?'); mark != std::string::npos) {
      recorded.query = request.target.substr(mark + 1);
    }
    if (request.has_header("Range")) recorded.range = request.get_header_value("Range");
    for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
    recorded.body = request.body;
    recorded.arrivedAt = std::chrono::steady_clock::now();
    return recorded;
  }

  void respond(const Reply& reply, const RecordedRequest& request, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    const bool success = reply.status >= 200 && reply.status < 300;
    if (success && reply.acceptRanges) response.set_header("Accept-Ranges", *reply.acceptRanges);
    // The library announces "bytes" on every HEAD answer that lacks the
    // header; an empty value is the nearest to leaving it out.
    if (success && !reply.acceptRanges && request.method == "HEAD") response.set_header("Accept-Ranges", "");

    Slice slice{reply.body, 0, reply.body->size()};
    if (success && request.range && reply.ranges == RangeMode::honour) {
      if (auto range = parseSingleRange(*request.range, reply.body->size())) {
        const std::string total = std::to_string(reply.body->size());
        if (range->second == 0) {
          response.status = 416;
          response.set_header("Content-Range", "bytes */" + total);
          slice.length = 0;
        } else {
          response.status = 206;
          slice.offset = range->first;
          slice.length = range->second;
          response.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                   std::to_string(range->first + range->second - 1) + "/" + total);
        }
      }
    }
    sendBody(reply, slice, response);
  }

  void sendBody(const Reply& reply, const Slice& slice, httplib::Response& response) {
    // The library calls the provider after the handler has returned, so the
    // lambdas own what they use. The flag is shared by the library's copies
    // of a provider: the stall happens once per answer.
    auto stalled = std::make_shared<bool>(false);
    const std::optional<std::uint64_t> stallAfter = reply.stallAfter;
    const std::chrono::milliseconds stall = reply.stall;
    auto maybeStall = [this, stallAfter, stall, stalled](size_t offset) -> bool {
      if (!stallAfter || *stalled || offset < *stallAfter) return true;
      *stalled = true;
      return pause(stall);
    };
    auto chunkAt = [stallAfter, stalled](size_t offset, size_t end) {
      size_t chunk = std::min(kWriteChunk, end - offset);
      if (stallAfter && !*stalled && offset < *stallAfter) chunk = std::min<size_t>(chunk, *stallAfter - offset);
      return chunk;
    };

    if (reply.chunked) {
      response.set_chunked_content_provider(reply.contentType,
                                            [slice, maybeStall, chunkAt](size_t offset, httplib::DataSink& sink) {
                                              if (offset >= slice.length) {
                                                sink.done();
                                                return true;
                                              }
                                              if (!maybeStall(offset)) return false;
                                              return sink.write(slice.data() + offset, chunkAt(offset, slice.length));
                                            });
      return;
    }
    const size_t announced = reply.contentLength ? static_cast<size_t>(*reply.contentLength) : slice.length;
    if (announced == 0) {
      if (reply.status != 204 && reply.status != 304) response.set_content(std::string(), reply.contentType);
      return;
    }
    const size_t end = std::min(announced, slice.length);
    response.set_content_provider(announced, reply.contentType,
                                  [slice, end, maybeStall, chunkAt](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset >= end)
                                      return false;  // the body ran out before the announced length: cut
                                    if (!maybeStall(offset)) return false;
                                    return sink.write(slice.data() + offset, chunkAt(offset, end));
                                  });
  }
};

HttpServer::HttpServer() : state_(std::make_shared<State>()) {
  State& state = *state_;
  // Enough workers for a batch of ranged downloads at once (3 files x 4 parts)
  // plus slow peers, so that no request queues behind a stalled one.
  state.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  state.server.set_keep_alive_timeout(1);
  auto handler = [&state](const httplib::Request& request, httplib::Response& response) {
    state.handle(request, response);
  };
  state.server.Get(".*", handler);  // also answers HEAD
  state.server.Post(".*", handler);
  state.server.Put(".*", handler);
  state.server.Patch(".*", handler);
  state.server.Delete(".*", handler);
  state.server.Options(".*", handler);

  state.port = state.server.bind_to_any_port("127.0.0.1");
  if (state.port <= 0) throw std::runtime_error("scripted HTTP server: cannot bind to 127.0.0.1");
  // The socket already listens, so requests made before the thread runs wait
  // in the backlog.
  state.listener = std::thread([&state] { state.server.listen_after_bind(); });
  // A stop request that comes before the accept loop runs is ignored by the
  // server, so a server dropped right away would never be joined.
  while (!state.server.is_running()) std::this_thread::yield();
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->server.stop();
  if (state_->listener.joinable()) state_->listener.join();
}

int HttpServer::port() const { return state_->port; }

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void HttpServer::route(const std::string& path, Route route) {
  std::lock_guard lock(state_->mutex);
  int failures = route.failFirst;
  state_->routes[path] = RouteState{std::move(route), failures};
}

void HttpServer::remove(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->routes.erase(path);
}

std::vector<RecordedRequest> HttpServer::requests(std::string_view path, std::string_view method) const {
  std::lock_guard lock(state_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : state_->log) {
    if ((path.empty() || request.path == path) && (method.empty() || request.method == method)) {
      matching.push_back(request);
    }
  }
  return matching;
}

std::vector<std::string> HttpServer::rangesRequested(std::string_view path) const {
  std::vector<std::string> ranges;
  for (const auto& request : requests(path, "GET")) ranges.push_back(request.range.value_or(""));
  return ranges;
}

void HttpServer::clearLog() {
  std::lock_guard lock(state_->mutex);
  state_->log.clear();
}

}  // namespace testkit
