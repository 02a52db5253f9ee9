#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace basalt {

// The public half of an Ed25519 signing key, kept as its 32 raw bytes.
class Ed25519PublicKey {
 public:
  static constexpr std::size_t rawSize = 32;
  static constexpr std::size_t signatureSize = 64;

  // Nullopt unless `bytes` are exactly 32 bytes that make an Ed25519 key.
  static std::optional<Ed25519PublicKey> fromRaw(std::string_view bytes);

  const std::array<unsigned char, rawSize>& raw() const { return raw_; }

  // Whether `signature` (64 raw bytes) is a valid Ed25519 signature of
  // `message` under this key. Never throws; any malformed input is false.
  bool isValidSignature(std::string_view signature, std::string_view message) const;

  bool operator==(const Ed25519PublicKey&) const = default;

 private:
  explicit Ed25519PublicKey(const std::array<unsigned char, rawSize>& raw) : raw_(raw) {}
  std::array<unsigned char, rawSize> raw_;
};

}  // namespace basalt
