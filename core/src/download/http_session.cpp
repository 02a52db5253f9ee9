/*
 * Sends GET and HEAD requests through libcurl and turns its results into NetworkError kinds with
 * Russian messages. send sets up one easy handle per request and runs it on a multi handle of its
 * own, so that a stop request can wake the wait and a deadline can be checked on a steady clock. A
 * Transfer on send's stack is shared by the two callbacks: receiveHeader keeps only the final
 * response's headers, and receiveBody reads the status once, checks the final URL and streams each
 * chunk to the caller's sink. get wraps send to gather a body in memory up to a fixed limit.
 */
#include "basalt/download/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "basalt/support/text.h"
#include "basalt/support/url.h"

namespace basalt {

namespace {

// The results that say a certificate was the problem: the server's did not
// verify (unknown authority, expired, another host's name), or the trusted
// ones could not be read.
std::string hostOf(const std::string& url) {
  // An unparsable URL or one without a host gives an empty string, which the messages below leave
  // out (certificate) or replace with a generic word (transfer).
  auto parsed = Url::parse(url);
  return parsed ? parsed->host().value_or("") : "";
}

// Decides the kind for the constructor that takes a libcurl code: these codes become
// Kind::certificate with their own message, and every other code counts as a plain transfer
// failure.
bool isCertificateFailure(int code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

}  // namespace

NetworkError::NetworkError(int code, const std::string& host, const std::string& detail)
    : NetworkError(code, isCertificateFailure(code) ? Kind::certificate : Kind::transfer, host, detail) {}

NetworkError::NetworkError(int code, Kind kind, const std::string& host, const std::string& detail)
    : Error(message(kind, host, detail)), code_(code), kind_(kind) {}

// A cancelled error has no host or detail, so its message is the fixed cancellation text; the
// downloader rethrows errors whose cancelled() is true instead of trying the next mirror.
NetworkError NetworkError::cancelledRequest() {
  return NetworkError(CURLE_ABORTED_BY_CALLBACK, Kind::cancelled, "", "");
}

// These factories pick the kind directly, with a libcurl code close to the cause, and put the
// offending URL in the message.
NetworkError NetworkError::insecureRedirect(const std::string& url) {
  return NetworkError(CURLE_UNSUPPORTED_PROTOCOL, Kind::insecureRedirect, hostOf(url), url);
}

NetworkError NetworkError::refusedAddress(const std::string& url) {
  return NetworkError(CURLE_REMOTE_ACCESS_DENIED, Kind::refusedAddress, hostOf(url), url);
}

// Kind::transfer leaves the switch and takes the generic message at the end, which names the host
// or, when it is empty, a word for "the server".
std::string NetworkError::message(Kind kind, const std::string& host, const std::string& detail) {
  switch (kind) {
    case Kind::certificate:
      return "Не удалось проверить сертификат сервера" + (host.empty() ? std::string() : " " + host) + ": " + detail;
    case Kind::insecureRedirect:
      return "Загрузка остановлена: сервер перенаправил её на незащищённый адрес " + detail;
    case Kind::refusedAddress:
      return "Загрузка отклонена: файл отдаёт недоверенный адрес " + detail;
    case Kind::cancelled:
      return "Загрузка отменена";
    case Kind::transfer:
      break;
  }
  return "Сетевая ошибка при обращении к " + (host.empty() ? std::string("серверу") : host) + ": " + detail;
}

// Names compare ignoring ASCII case, and the loop runs to the end, so when a header repeats, the
// last value wins; nullopt when the name is absent.
std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [key, value] : headers) {
    if (text::equalsIgnoringAsciiCase(key, name)) found = value;
  }
  return found;
}

namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr long kMaxRedirects = 10;
// The most that get keeps in memory for one response: 64 MiB.
constexpr size_t kMaxInMemoryBody = 64 * 1024 * 1024;

// If the global set-up throws, std::call_once does not count the call as done, so the next session
// to be built tries again.
void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl cannot be initialised");
  });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct StringListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, StringListDeleter>;

// curl_slist_append returns the list's head, and ownership moves to it by release then reset, so
// that the list is never freed twice; on failure the old list stays owned and is freed as the
// exception unwinds. No items give a null list, which send then does not set.
StringList stringList(const std::vector<std::string>& items) {
  StringList list;
  for (const std::string& item : items) {
    curl_slist* extended = curl_slist_append(list.get(), item.c_str());
    if (extended == nullptr) throw std::bad_alloc();
    list.release();
    list.reset(extended);
  }
  return list;
}

// What the callbacks of one transfer share.
struct Transfer {
  CURL* easy = nullptr;
  const HttpBodySink* sink = nullptr;
  const UrlRule* finalUrlRule = nullptr;
  HttpResponseHead head;
  bool statusKnown = false;
  std::exception_ptr sinkFailure;

  // Reads the final response's status once its body starts or the transfer
  // ends, and refuses it when it came from a URL the request does not accept.
  void readStatus() {
    // An empty rule accepts any final URL; with a rule, a final URL that cannot be parsed is
    // refused as well.
    if (finalUrlRule != nullptr && *finalUrlRule) {
      const char* effective = nullptr;
      curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
      const std::string url = effective != nullptr ? effective : "";
      auto parsed = Url::parse(url);
      if (!parsed || !(*finalUrlRule)(*parsed)) throw NetworkError::refusedAddress(url);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Stays -1 when the response gives no length.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    head.status = static_cast<int>(status);
    head.contentLength = length;
    statusKnown = true;
  }
};

size_t receiveHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  std::string_view line(data, bytes);
  // A status line starts a new response (after a redirect or a 1xx): only
  // the final response's headers count.
  if (line.substr(0, 5) == "HTTP/") {
    transfer.head.headers.clear();
    return bytes;
  }
  size_t colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the headers, are skipped; others are
  // stored trimmed as name and value.
  if (colon == std::string_view::npos) return bytes;
  transfer.head.headers.emplace_back(text::trim(line.substr(0, colon)), text::trim(line.substr(colon + 1)));
  return bytes;
}

size_t receiveBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  try {
    // The status is read on the first body chunk, when redirects are over, so it belongs to the
    // final response; a refused final URL throws here and ends the transfer through
    // CURL_WRITEFUNC_ERROR.
    if (!transfer.statusKnown) transfer.readStatus();
    if (transfer.sink != nullptr && *transfer.sink) (*transfer.sink)(transfer.head, std::string_view(data, bytes));
  } catch (...) {
    // Exceptions must not cross the C library; send() rethrows this one.
    transfer.sinkFailure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// Any option that libcurl rejects stops the request at once with a runtime_error naming libcurl's
// reason.
void setOption(CURL* easy, CURLoption option, auto value) {
  CURLcode result = curl_easy_setopt(easy, option, value);
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl refused an option: ") + curl_easy_strerror(result));
  }
}

// Given trust replaces libcurl's default store entirely, the folder of
// certificates included, so that nothing else is trusted beside it.
void applyTrust(CURL* easy, const host::TlsTrust& trust) {
  // A null CAPATH switches off libcurl's certificate folder, so that only the given file or PEM
  // text is trusted.
  const char* noFolder = nullptr;
  switch (trust.source) {
    case host::TlsTrust::Source::clientDefault:
      return;
    case host::TlsTrust::Source::file:
      setOption(easy, CURLOPT_CAINFO, trust.file.c_str());
      setOption(easy, CURLOPT_CAPATH, noFolder);
      return;
    case host::TlsTrust::Source::certificates: {
      // CURL_BLOB_COPY makes libcurl copy the PEM text, so the blob may be a local that ends with
      // this function.
      curl_blob blob{const_cast<char*>(trust.pem.data()), trust.pem.size(), CURL_BLOB_COPY};
      setOption(easy, CURLOPT_CAINFO_BLOB, &blob);
      setOption(easy, CURLOPT_CAPATH, noFolder);
      return;
    }
  }
}

bool isHttps(const std::string& url) {
  auto parsed = Url::parse(url);
  return parsed && text::toLowerAscii(parsed->scheme()) == "https";
}

}  // namespace

HttpSession::HttpSession() : HttpSession(Options{}) {}

HttpSession::HttpSession(Options options) : options_(std::move(options)) {
  initialiseLibraryOnce();
  // A session given no user agent sends the program's name with its version.
  if (options_.userAgent.empty()) options_.userAgent = std::string("Treadbox/") + TREADBOX_VERSION;
}

const HttpSession& HttpSession::shared() {
  // A function-local static: built on the first call, once, even when several threads call at the
  // same time.
  static const HttpSession session;
  return session;
}

HttpResponseHead HttpSession::send(const HttpRequest& request, const HttpBodySink& sink, std::stop_token stop) const {
  // Only these two methods are accepted, checked before any handle is created.
  if (request.method != "GET" && request.method != "HEAD") {
    throw std::invalid_argument("unsupported HTTP method " + request.method);
  }
  if (stop.stop_requested()) throw NetworkError::cancelledRequest();

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw std::bad_alloc();
  Transfer transfer;
  transfer.easy = easy.get();
  transfer.sink = &sink;
  // libcurl writes its detail text here; zeroed, so an empty first byte means that it wrote none.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  transfer.finalUrlRule = &request.finalUrlRule;
  std::vector<std::string> headerLines;
  for (const auto& [name, value] : request.headers) headerLines.push_back(name + ": " + value);
  StringList headerList = stringList(headerLines);
  StringList resolveList = stringList(options_.resolveOverrides);

  // The same number of seconds limits the connection phase and, below, the idle time.
  const long timeout = static_cast<long>(request.timeout.value_or(options_.defaultTimeout).count());
  CURL* handle = easy.get();
  setOption(handle, CURLOPT_URL, request.url.c_str());
  // Only http and https are allowed, so a file or other URL fails before anything is sent.
  setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // A transfer begun over https stays on https through every redirect.
  const bool startsSecure = isHttps(request.url);
  setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, startsSecure ? "https" : "http,https");
  setOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
  setOption(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps libcurl from using signals for its time-outs, which would not work when several threads
  // run transfers.
  setOption(handle, CURLOPT_NOSIGNAL, 1L);
  setOption(handle, CURLOPT_CONNECTTIMEOUT, timeout);
  // An idle time-out: fail when fewer than 1 byte per second arrive for
  // `timeout` seconds, so that slow but moving transfers go on.
  setOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  setOption(handle, CURLOPT_LOW_SPEED_TIME, timeout);
  setOption(handle, CURLOPT_USERAGENT, options_.userAgent.c_str());
  setOption(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  setOption(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  setOption(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
  setOption(handle, CURLOPT_HEADERDATA, &transfer);
  setOption(handle, CURLOPT_WRITEFUNCTION, receiveBody);
  setOption(handle, CURLOPT_WRITEDATA, &transfer);
  if (headerList) setOption(handle, CURLOPT_HTTPHEADER, headerList.get());
  if (resolveList) setOption(handle, CURLOPT_RESOLVE, resolveList.get());
  applyTrust(handle, options_.trust);
  // A HEAD transfer has no body, so receiveBody never runs; the status is then read after the
  // loop.
  if (request.method == "HEAD") setOption(handle, CURLOPT_NOBODY, 1L);

  // The transfer runs on a multi handle of its own so that a stop request
  // can wake the wait for the network and end the transfer at once.
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) throw std::bad_alloc();
  if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
    throw std::runtime_error("libcurl cannot start a transfer");

  // The deadline is kept here, on the clock that decides it, rather than
  // handed to libcurl: its own time-out error reads the same as the idle
  // time-out's, and its clock may disagree with this one by a moment.
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      request.deadline ? std::optional(Clock::now() + *request.deadline) : std::nullopt;
  bool cancelled = false;
  bool pastDeadline = false;
  CURLcode result = CURLE_OK;
  {
    CURLM* waker = multi.get();
    std::stop_callback wake(stop, [waker] { curl_multi_wakeup(waker); });
    int running = 1;
    while (running > 0) {
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
      // Each pass waits at most 1 s, or less when the deadline is nearer: with 400 ms left the
      // poll waits 400 ms, and the next pass finds nothing left and stops. Rounding up turns 0.2
      // ms into 1 ms rather than into a zero wait.
      std::chrono::milliseconds wait(1000);
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left <= left.zero()) {
          pastDeadline = true;
          break;
        }
        wait = std::min(wait, left);
      }
      CURLMcode code = curl_multi_perform(waker, &running);
      if (code == CURLM_OK && running > 0)
        code = curl_multi_poll(waker, nullptr, 0, static_cast<int>(wait.count()), nullptr);
      if (code != CURLM_OK) {
        // The handle leaves the multi handle before the throw; both handles are then freed by
        // their owners.
        curl_multi_remove_handle(waker, handle);
        throw NetworkError(CURLE_FAILED_INIT, hostOf(request.url), curl_multi_strerror(code));
      }
    }
    int queued = 0;
    // Reads the transfer's own result from its completion message; after an early break there is
    // none, and result stays CURLE_OK.
    while (CURLMsg* message = curl_multi_info_read(waker, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
    }
  }
  curl_multi_remove_handle(multi.get(), handle);

  // A sink failure is rethrown first, since libcurl then reports only a write error; a stop, then
  // a passed deadline, come before libcurl's own result for the same reason.
  if (transfer.sinkFailure) std::rethrow_exception(transfer.sinkFailure);
  if (cancelled) throw NetworkError::cancelledRequest();
  if (pastDeadline) {
    throw NetworkError(CURLE_OPERATION_TIMEDOUT, hostOf(request.url),
                       "сервер не ответил за " + std::to_string(request.deadline->count()) + " с");
  }
  // libcurl reports a redirect to a refused scheme as an unsupported
  // protocol, with the address it refused as the effective URL.
  if (result == CURLE_UNSUPPORTED_PROTOCOL && startsSecure) {
    const char* refused = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &refused);
    throw NetworkError::insecureRedirect(refused != nullptr ? refused : "");
  }
  if (result != CURLE_OK) {
    // libcurl's detail text is preferred to the generic text for its code.
    std::string detail = errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(result);
    throw NetworkError(static_cast<int>(result), hostOf(request.url), text::trim(detail));
  }
  // A body that never came (HEAD, or an empty body) leaves the status unread; reading it here
  // still applies the final-URL rule.
  if (!transfer.statusKnown) transfer.readStatus();
  return transfer.head;
}

HttpResponse HttpSession::get(const std::string& url, std::stop_token stop, std::optional<std::chrono::seconds> timeout,
                              std::optional<std::chrono::seconds> deadline) const {
  HttpResponse response;
  auto keep = [&response, &url](const HttpResponseHead&, std::string_view chunk) {
    // The size is checked before appending, so a body of exactly 64 MiB passes and one more byte
    // throws; the throw goes through receiveBody's catch and send rethrows it.
    if (response.body.size() + chunk.size() > kMaxInMemoryBody) {
      throw NetworkError(CURLE_FILESIZE_EXCEEDED, hostOf(url), "ответ сервера слишком велик");
    }
    response.body.append(chunk);
  };
  response.head = send(HttpRequest{.url = url, .timeout = timeout, .deadline = deadline}, keep, std::move(stop));
  return response;
}

}  // namespace basalt
