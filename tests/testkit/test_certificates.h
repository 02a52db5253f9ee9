#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/temp_dir.h"

namespace testkit {

// A server's certificate and its private key, as PEM files.
struct ServerCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// A certificate authority made for one test with the openssl tool (P-256
// keys, valid for two days), and the server certificates it issues. Real
// certificates, so that TLS clients verify them the way they verify any
// server's.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(std::string_view commonName = "Treadbox Test Authority");

  // The authority's own certificate, as a PEM file, its text, and its DER bytes.
  const std::filesystem::path& certificateFile() const { return certificate_; }
  std::string certificatePem() const;
  std::string certificateDer() const;

  // A certificate for a server known by `names`: an IPv4 address becomes an
  // IP entry of the subject alternative names, anything else a DNS entry.
  ServerCertificate issue(const std::vector<std::string>& names) const;

 private:
  TempDir dir_{"treadbox-ca"};
  std::filesystem::path key_;
  std::filesystem::path certificate_;
};

}  // namespace testkit
