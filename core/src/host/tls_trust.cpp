/*
 * Picks where TLS trust comes from and turns DER certificates into PEM text. chooseTlsTrust
 * prefers the system roots given as PEM, then a bundled certificate file under the resources
 * directory, then the client's default trust.
 */
#include "basalt/host/tls_trust.h"

#include <openssl/evp.h>

#include <algorithm>
#include <system_error>

namespace basalt::host {
namespace fs = std::filesystem;

namespace {
constexpr size_t kPemLineLength = 64;
}  // namespace

TlsTrust chooseTlsTrust(std::string systemRootsPem, const fs::path& resources) {
  if (!systemRootsPem.empty()) return TlsTrust::fromPem(std::move(systemRootsPem));
  const fs::path bundled = resources / kBundledCertificatesFile;
  std::error_code error;
  // The error_code overload keeps a failed check from throwing; such a failure counts as no file
  // and falls through to the default.
  if (fs::is_regular_file(bundled, error)) return TlsTrust::fromFile(bundled);
  return TlsTrust::clientDefault();
}

std::string pemCertificates(const std::vector<std::string>& derCertificates) {
  std::string pem;
  for (const std::string& der : derCertificates) {
    // EVP_EncodeBlock writes 4 characters per 3 bytes and a terminating zero.
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                        reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()));
    // The returned length leaves out the terminating zero, so the resize drops it; a negative
    // return leaves an empty body.
    base64.resize(static_cast<size_t>(std::max(length, 0)));
    pem += "-----BEGIN CERTIFICATE-----\n";
    // Bodies are cut into 64-character lines: 1000 DER bytes give 4 * 334 = 1336 characters, so 20
    // full lines and one of 56.
    for (size_t at = 0; at < base64.size(); at += kPemLineLength) pem += base64.substr(at, kPemLineLength) + "\n";
    pem += "-----END CERTIFICATE-----\n";
  }
  return pem;
}

}  // namespace basalt::host
