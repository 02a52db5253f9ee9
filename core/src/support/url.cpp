/*
 * Wraps a libcurl CURLU handle in a copyable Url value: parse and fromPath build one, the
 * accessors read single parts through libcurl, and resolve works on a duplicate, so copies never
 * share a handle.
 */
#include "basalt/support/url.h"

#include <curl/curl.h>

#include <stdexcept>

namespace basalt {

// Owns one CURLU and frees it on destruction; copying is deleted so the handle is freed exactly
// once.
struct Url::Handle {
  CURLU* url;
  explicit Handle(CURLU* u) : url(u) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { curl_url_cleanup(url); }
};

namespace {

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  // A libcurl error and an absent part both give nullopt; the returned string is copied, then
  // freed with curl_free.
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string result(value);
  curl_free(value);
  return result;
}

}  // namespace

std::unique_ptr<Url::Handle> Url::duplicate(const std::unique_ptr<Handle>& handle) {
  CURLU* copy = curl_url_dup(handle->url);
  if (copy == nullptr) throw std::bad_alloc();
  return std::make_unique<Handle>(copy);
}

Url::Url(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Url::Url(const Url& other) : handle_(duplicate(other.handle_)) {}
Url& Url::operator=(const Url& other) {
  if (this != &other) handle_ = duplicate(other.handle_);
  return *this;
}
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

std::optional<Url> Url::parse(std::string_view text) {
  CURLU* url = curl_url();
  if (url == nullptr) throw std::bad_alloc();
  // Wrapping the handle before any check frees it on every early return.
  auto handle = std::make_unique<Handle>(url);
  std::string owned(text);
  // curl_url_set reads a C string, so an embedded NUL would cut the text short; such text and
  // empty text are refused.
  if (owned.empty() || owned.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(url, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  return Url(std::move(handle));
}

Url Url::fromPath(const std::string& absolutePath) {
  CURLU* url = curl_url();
  if (url == nullptr) throw std::bad_alloc();
  auto handle = std::make_unique<Handle>(url);
  // CURLU_URLENCODE percent-encodes characters such as spaces in the path; a failure to set either
  // part is thrown as invalid_argument.
  if (curl_url_set(url, CURLUPART_SCHEME, "file", 0) != CURLUE_OK ||
      curl_url_set(url, CURLUPART_PATH, absolutePath.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    throw std::invalid_argument("not an absolute path: " + absolutePath);
  }
  return Url(std::move(handle));
}

// text and scheme fall back to empty strings, path and decodedPath to "/".
std::string Url::text() const { return part(handle_->url, CURLUPART_URL).value_or(""); }
std::string Url::scheme() const { return part(handle_->url, CURLUPART_SCHEME).value_or(""); }
std::optional<std::string> Url::host() const { return part(handle_->url, CURLUPART_HOST); }
std::optional<std::string> Url::user() const { return part(handle_->url, CURLUPART_USER); }
std::optional<std::string> Url::password() const { return part(handle_->url, CURLUPART_PASSWORD); }
std::optional<std::string> Url::query() const { return part(handle_->url, CURLUPART_QUERY); }
std::optional<std::string> Url::fragment() const { return part(handle_->url, CURLUPART_FRAGMENT); }
std::optional<std::string> Url::port() const { return part(handle_->url, CURLUPART_PORT); }
std::string Url::path() const { return part(handle_->url, CURLUPART_PATH).value_or("/"); }
std::string Url::decodedPath() const { return part(handle_->url, CURLUPART_PATH, CURLU_URLDECODE).value_or("/"); }

std::optional<Url> Url::resolve(std::string_view reference) const {
  // libcurl resolves the reference against the URL already in the handle, so working on a
  // duplicate leaves this Url unchanged; a reference "b" against the path /a/c gives /a/b.
  auto copy = duplicate(handle_);
  std::string owned(reference);
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(copy->url, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return Url(std::move(copy));
}

}  // namespace basalt
