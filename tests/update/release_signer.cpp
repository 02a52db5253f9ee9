/*
 * Implements the test signer on OpenSSL. The constructor makes a fresh Ed25519 key held in an
 * EVP_PKEY that Key frees, publicKey() exports its 32 raw bytes, and sign() returns the 64-byte
 * signature. canonicalText() joins the signed members with newlines, and withSignature() signs
 * that text and stores it as Base64, so tests can alter members before or after signing.
 */
#include "release_signer.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace updatetest {

struct ReleaseSigner::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

ReleaseSigner::ReleaseSigner() : key_(std::make_unique<Key>()) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  // The context is freed on both paths. On a throw, key_ is already built, so Key's destructor
  // still runs.
  if (context == nullptr || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_->pkey) != 1) {
    EVP_PKEY_CTX_free(context);
    throw std::runtime_error("cannot make an Ed25519 key");
  }
  EVP_PKEY_CTX_free(context);
}

// Defaulted here, where Key is a complete type, so unique_ptr can delete it.
ReleaseSigner::~ReleaseSigner() = default;

basalt::Ed25519PublicKey ReleaseSigner::publicKey() const {
  std::string raw(32, '\0');
  size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key_->pkey, reinterpret_cast<unsigned char*>(raw.data()), &length) != 1) {
    throw std::runtime_error("cannot read the public key");
  }
  return basalt::Ed25519PublicKey::fromRaw(raw).value();
}

std::string ReleaseSigner::publicKeyBase64() const {
  const auto raw = publicKey().raw();
  return base64(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

std::string ReleaseSigner::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::string signature(64, '\0');
  size_t length = signature.size();
  // Ed25519 takes no separate digest, hence the null md, and signs the whole message in one
  // EVP_DigestSign call.
  const bool ok = context != nullptr && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
                  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!ok || length != 64) throw std::runtime_error("cannot sign");
  return signature;
}

std::string ReleaseSigner::canonicalText(const nlohmann::json& manifest) {
  // Order: the tag line, version, build, minOS, sha256, size, url, then 1 or 0 for mandatory;
  // notes and signature are left out. Numbers go through dump(), so build 57 becomes "57", while
  // strings are used as stored.
  return "treadbox-app-update-v1\n" + manifest.at("version").get<std::string>() + "\n" + manifest.at("build").dump() +
         "\n" + manifest.at("minOS").get<std::string>() + "\n" + manifest.at("sha256").get<std::string>() + "\n" +
         manifest.at("size").dump() + "\n" + manifest.at("url").get<std::string>() + "\n" +
         (manifest.at("mandatory").get<bool>() ? "1" : "0");
}

nlohmann::json ReleaseSigner::withSignature(nlohmann::json manifest) const {
  manifest["signature"] = base64(sign(canonicalText(manifest)));
  return manifest;
}

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 padded characters per 3 bytes, plus a NUL; 64 bytes need 88 + 1. The
  // returned length excludes the NUL.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int length =
      EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(length));
}

nlohmann::json sampleManifest() {
  return {
      {"version", "1.4.2"},     {"build", 57},
      {"minOS", "14.6"},        {"sha256", std::string(64, 'a')},
      {"size", 123456},         {"url", "https://downloads.example.com/Treadbox-1.4.2.zip"},
      {"notes", "Исправления"}, {"mandatory", false},
  };
}

}  // namespace updatetest
