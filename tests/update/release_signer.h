#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "basalt/update/ed25519_public_key.h"

namespace updatetest {

// An Ed25519 key pair made for one test with OpenSSL, standing in for the
// update service's signing key.
class ReleaseSigner {
 public:
  ReleaseSigner();
  ~ReleaseSigner();
  ReleaseSigner(const ReleaseSigner&) = delete;
  ReleaseSigner& operator=(const ReleaseSigner&) = delete;

  basalt::Ed25519PublicKey publicKey() const;
  std::string publicKeyBase64() const;
  // The raw 64-byte signature of `message`.
  std::string sign(std::string_view message) const;

  // The text the service signs, assembled from the manifest's members as
  // they are written in the JSON.
  static std::string canonicalText(const nlohmann::json& manifest);
  // `manifest` with "signature" set to the Base64 signature of its
  // canonical text.
  nlohmann::json withSignature(nlohmann::json manifest) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

std::string base64(std::string_view bytes);

// A manifest of build 57 / version 1.4.2 with every member set, unsigned.
nlohmann::json sampleManifest();

}  // namespace updatetest
