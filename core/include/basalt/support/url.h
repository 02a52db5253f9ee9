#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace basalt {

// An absolute URL, parsed by libcurl's URL API. Every rule about URLs in the
// launcher (is this a URL, which scheme, which host, user or query) asks this
// one type, so that all of them agree on what a URL means.
class Url {
 public:
  // Parses an absolute URL with any scheme. Nullopt for anything libcurl
  // rejects (no scheme, spaces, bad port, ...).
  static std::optional<Url> parse(std::string_view text);
  // A file URL for an absolute local path.
  static Url fromPath(const std::string& absolutePath);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept;
  Url& operator=(Url&&) noexcept;
  ~Url();

  std::string text() const;
  std::string scheme() const;               // lower case
  std::optional<std::string> host() const;  // as written; compare ignoring case
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;
  std::optional<std::string> port() const;
  std::string path() const;  // as written (percent-encoded), "/" at least
  std::string decodedPath() const;

  // Resolves a reference (absolute or relative) against this URL.
  std::optional<Url> resolve(std::string_view reference) const;

  bool operator==(const Url& other) const { return text() == other.text(); }

 private:
  struct Handle;
  explicit Url(std::unique_ptr<Handle> handle);
  static std::unique_ptr<Handle> duplicate(const std::unique_ptr<Handle>& handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace basalt
