#include "basalt/update/ed25519_public_key.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace basalt {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using OwnedKey = std::unique_ptr<EVP_PKEY, KeyDeleter>;

OwnedKey makeKey(const unsigned char* raw, size_t size) {
  return OwnedKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, size));
}

}  // namespace

std::optional<Ed25519PublicKey> Ed25519PublicKey::fromRaw(std::string_view bytes) {
  if (bytes.size() != rawSize) return std::nullopt;
  std::array<unsigned char, rawSize> raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  if (!makeKey(raw.data(), raw.size())) {
    ERR_clear_error();
    return std::nullopt;
  }
  return Ed25519PublicKey(raw);
}

bool Ed25519PublicKey::isValidSignature(std::string_view signature, std::string_view message) const {
  if (signature.size() != signatureSize) return false;
  OwnedKey key = makeKey(raw_.data(), raw_.size());
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 signs the message itself, so no digest is named.
  const bool valid =
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // A rejected signature leaves entries in this thread's OpenSSL error queue;
  // clear them so that they are not blamed on a later TLS exchange.
  if (!valid) ERR_clear_error();
  return valid;
}

}  // namespace basalt
