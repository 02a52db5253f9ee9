#pragma once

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

 private:
  evp_md_ctx_st* context_;
};

// An expected digest as it is compared: white space and line breaks trimmed
// from both ends, lower-cased.
std::string normalizedDigest(std::string_view expected);

}  // namespace basalt
