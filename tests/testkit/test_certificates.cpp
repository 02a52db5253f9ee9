/*
 * Makes real certificates for tests by running the openssl tool. The constructor creates a
 * self-signed authority key and certificate. issue() creates a server key and a signing request,
 * then signs the request with that authority. Every file lives in the authority's own TempDir.
 */
#include "testkit/test_certificates.h"

#include <arpa/inet.h>

#include <atomic>
#include <stdexcept>

#include "basalt/host/process.h"

namespace testkit {
namespace fs = std::filesystem;

namespace {

const fs::path kOpenssl = "/usr/bin/openssl";

std::string openssl(std::vector<std::string> arguments) {
  // Throws with openssl's error output on failure. Otherwise returns its standard output, which
  // certificateDer() passes on as the DER bytes.
  auto result = basalt::runToCompletion(basalt::ProcessSpec{.executable = kOpenssl, .arguments = std::move(arguments)});
  if (!result.succeeded()) throw std::runtime_error("openssl failed: " + result.standardError);
  return result.standardOutput;
}

// "req" arguments that make a fresh P-256 key without a pass phrase.
std::vector<std::string> newKeyRequest(const fs::path& key, std::string_view commonName) {
  // -nodes leaves the private key unencrypted, so servers can load it without a pass phrase.
  return {"req",    "-newkey", "ec",         "-pkeyopt", "ec_paramgen_curve:prime256v1",
          "-nodes", "-keyout", key.string(), "-subj",    "/CN=" + std::string(commonName)};
}

bool isIPv4Address(const std::string& name) {
  in_addr address{};
  // Under AF_INET, inet_pton returns 1 only for dotted IPv4 text, so an IPv6 address such as ::1
  // becomes a DNS entry.
  return ::inet_pton(AF_INET, name.c_str(), &address) == 1;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(std::string_view commonName)
    : key_(dir_ / "authority.key"), certificate_(dir_ / "authority.pem") {
  std::vector<std::string> arguments = newKeyRequest(key_, commonName);
  arguments.insert(arguments.end(),
                   {"-x509", "-days", "2", "-out", certificate_.string(), "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  openssl(arguments);
}

std::string TestCertificateAuthority::certificatePem() const { return readFile(certificate_); }

std::string TestCertificateAuthority::certificateDer() const {
  return openssl({"x509", "-in", certificate_.string(), "-outform", "DER"});
}

ServerCertificate TestCertificateAuthority::issue(const std::vector<std::string>& names) const {
  if (names.empty()) throw std::invalid_argument("a server certificate needs a name");
  // The counter is shared by every authority, so successive issues get distinct stems: server-1,
  // server-2.
  static std::atomic<int> issued{0};
  const std::string stem = "server-" + std::to_string(++issued);
  const ServerCertificate server{dir_ / (stem + ".pem"), dir_ / (stem + ".key")};
  const fs::path request = dir_ / (stem + ".csr");
  const fs::path extensions = dir_ / (stem + ".ext");

  std::string alternativeNames;
  for (const std::string& name : names) {
    alternativeNames +=
        (alternativeNames.empty() ? "" : ",") + std::string(isIPv4Address(name) ? "IP:" : "DNS:") + name;
  }
  writeFile(extensions,
            "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
            "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                alternativeNames + "\n");

  // The first name also becomes the request's common name.
  std::vector<std::string> arguments = newKeyRequest(server.key, names.front());
  arguments.insert(arguments.end(), {"-out", request.string()});
  openssl(arguments);
  // -CAcreateserial creates authority.srl on the first issue, and later issues reuse it for fresh
  // serial numbers.
  openssl({"x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey", key_.string(),
           "-CAcreateserial", "-CAserial", (dir_ / "authority.srl").string(), "-days", "2", "-extfile",
           extensions.string(), "-out", server.certificate.string()});
  return server;
}

}  // namespace testkit
