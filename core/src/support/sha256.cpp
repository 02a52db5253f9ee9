/*
 * Computes SHA-256 through OpenSSL's EVP interface: a Sha256 owns one digest context that update
 * feeds and hexDigest finishes, and the free functions hash strings or chunked files and compare
 * the result with an expected digest after trimming and lowercasing it.
 */
#include "basalt/support/sha256.h"

#include <openssl/evp.h>

#include <exception>
#include <new>
#include <stdexcept>

#include "basalt/support/atomic_file.h"
#include "basalt/support/text.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {
// Files are hashed one mebibyte at a time, so memory use does not grow with file size.
constexpr size_t kReadChunk = 1024 * 1024;
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  // A throwing constructor never runs the destructor, so the context is freed here before
  // throwing.
  if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::Sha256(const Sha256& other) : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  if (EVP_MD_CTX_copy_ex(context_, other.context_) != 1) {
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("SHA-256 copy failed");
  }
}

Sha256& Sha256::operator=(const Sha256& other) {
  // Self-assignment is skipped; otherwise the other object's running state is copied into this
  // object's existing context.
  if (this != &other && EVP_MD_CTX_copy_ex(context_, other.context_) != 1) {
    throw std::runtime_error("SHA-256 copy failed");
  }
  return *this;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Finalizing ends the digest: the context has to be reinitialized before it can take more
  // updates.
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1) throw std::runtime_error("SHA-256 final failed");
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first, so a byte 0xAB becomes "ab".
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 0x0f]);
  }
  return hex;
}

std::string normalizedDigest(std::string_view expected) { return text::toLowerAscii(text::trim(expected)); }

std::string Sha256::hexDigestOf(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.hexDigest();
}

std::string fileSha256Hex(const fs::path& file) {
  Sha256 hasher;
  readFileInChunks(file, kReadChunk, [&hasher](std::string_view chunk) { hasher.update(chunk); });
  return hasher.hexDigest();
}

bool fileMatchesDigest(const fs::path& file, std::string_view expected) {
  std::string wanted = normalizedDigest(expected);
  // An empty expected digest means nothing to check and counts as a match, whereas
  // fileExistsWithDigest below treats it as no match.
  if (wanted.empty()) return true;
  return fileSha256Hex(file) == wanted;
}

bool fileExistsWithDigest(const fs::path& file, std::string_view expected) noexcept {
  try {
    std::string wanted = normalizedDigest(expected);
    std::error_code error;
    if (wanted.empty() || !fs::exists(file, error)) return false;
    return fileSha256Hex(file) == wanted;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace basalt
