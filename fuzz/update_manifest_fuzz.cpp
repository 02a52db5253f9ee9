// The update service's answer is outside input: decoding, checking and
// verifying a manifest must never crash, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "basalt/update/app_updater.h"
#include "basalt/update/base64.h"

namespace {

// The public key of the seed corpus's signer (the first Ed25519 test vector
// of RFC 8032), so that signed seeds reach the comparisons after the check.
const basalt::Ed25519PublicKey& seedKey() {
  static const auto key = basalt::Ed25519PublicKey::fromRaw(std::string(
      "\xd7\x5a\x98\x01\x82\xb1\x0a\xb7\xd5\x4b\xfe\xd3\xc9\x64\x07\x3a\x0e\xe1\x72\xf3\xda\xa6\x23\x25\xaf\x02\x1a"
      "\x68\xf7\x07\x51\x1a",
      32));
  return *key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    auto result = basalt::AppUpdater::evaluateManifestData(body, seedKey(), "1.4.1", 56, {14, 7, 0});
    if (result.kind == basalt::AppUpdateCheckResult::Kind::available && !result.release) __builtin_trap();
  } catch (const basalt::AppUpdaterError&) {
    // Refusing is the expected answer to most inputs.
  }
  basalt::base64::decodeStrict(body);
  (void)basalt::AppUpdater::compareVersions(body, "1.4.10");
  (void)basalt::AppUpdater::isOSAtLeast({14, 6, 0}, body);
  return 0;
}
