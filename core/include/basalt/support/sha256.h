#pragma once

#include <filesystem>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace basalt {

// Incremental SHA-256 on OpenSSL's EVP interface.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  // A copy continues from the same point independently, so a computation
  // can be taken back to where the copy was made.
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);

  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; ends the computation.
  std::string hexDigest();

  // The digest of `bytes` in one call.
  static std::string hexDigestOf(std::string_view bytes);

 private:
  evp_md_ctx_st* context_;
};

// An expected digest as it is compared: white space and line breaks trimmed
// from both ends, lower-cased.
std::string normalizedDigest(std::string_view expected);

// The SHA-256 of a file's contents as 64 lower-case hexadecimal digits.
// Throws std::filesystem::filesystem_error when the file cannot be read.
std::string fileSha256Hex(const std::filesystem::path& file);

// Whether the file's digest equals `expected` after normalizing it; an
// empty expected value matches without reading the file. Read errors are
// thrown.
bool fileMatchesDigest(const std::filesystem::path& file, std::string_view expected);

// Whether `file` exists and has the digest `expected`, which must not be
// empty after normalizing: the test for "this file is already in place".
// Never throws: a file that cannot be read counts as not in place.
bool fileExistsWithDigest(const std::filesystem::path& file, std::string_view expected) noexcept;

}  // namespace basalt
