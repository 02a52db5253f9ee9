/*
 * Builds a random version 4 UUID from 16 OpenSSL random bytes, written as 36 uppercase characters:
 * 32 hex digits split 8-4-4-4-12 by dashes added before bytes 4, 6, 8 and 10.
 */
#include "basalt/support/uuid.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace basalt {

std::string makeUUIDString() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random bytes for a UUID");
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace basalt
