#pragma once

// Which certificate authorities the launcher's TLS connections trust, and
// where the system keeps them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace basalt::host {

struct TlsTrust {
  enum class Source {
    clientDefault,  // the TLS library's own store: on Linux, the system's
    file,           // a file of PEM certificates
    certificates,   // PEM certificates held in memory
  };
  Source source = Source::clientDefault;
  std::filesystem::path file;  // Source::file
  std::string pem;             // Source::certificates

  static TlsTrust clientDefault() { return {}; }
  static TlsTrust fromFile(std::filesystem::path file) { return {.source = Source::file, .file = std::move(file)}; }
  static TlsTrust fromPem(std::string pem) { return {.source = Source::certificates, .pem = std::move(pem)}; }
};

// The certificate bundle that ships in the application's resources
// (Mozilla's roots as Debian packs them), for when the system's cannot be read.
inline constexpr std::string_view kBundledCertificatesFile = "ca-certificates.crt";

// The trust of the launcher's HTTP client on this system. macOS: the
// system's root certificates as the Security framework lists them now (the
// user's machine may trust more or fewer than any list shipped with the
// application), else the bundle in `resources`. Linux: the client's default,
// which is the system's store. Never fails.
TlsTrust platformTlsTrust(const std::filesystem::path& resources);

// The system's roots as PEM when there are any; otherwise the bundle in
// `resources` when it is there; otherwise the client's default.
TlsTrust chooseTlsTrust(std::string systemRootsPem, const std::filesystem::path& resources);

// Certificates in their DER encoding as one PEM text: each a "CERTIFICATE"
// block of Base64 in lines of 64 characters.
std::string pemCertificates(const std::vector<std::string>& derCertificates);

}  // namespace basalt::host
