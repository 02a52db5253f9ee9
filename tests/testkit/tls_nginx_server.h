#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/nginx_process.h"
#include "testkit/temp_dir.h"
#include "testkit/test_certificates.h"

namespace testkit {

// A path that the server answers with "302 Found" and `location`, in which
// "{https}" and "{http}" stand for the server's own two ports.
struct RedirectRule {
  std::string path;
  std::string location;
};

// A real nginx on 127.0.0.1 that serves the files below `root()` over TLS,
// with a certificate that `authority` issued for `names` (an address such as
// 127.0.0.1, "localhost", and host names that the client resolves to the
// loopback), and the same files and redirects over plain HTTP on a second
// port. Started by the constructor, stopped with the object. Its access log
// records the scheme, host and path of every request.
class TlsNginxServer {
 public:
  TlsNginxServer(const TestCertificateAuthority& authority, const std::vector<std::string>& names,
                 const std::vector<RedirectRule>& redirects = {});

  const std::filesystem::path& root() const { return root_; }
  int httpsPort() const { return nginx_.ports[0]; }
  int httpPort() const { return nginx_.ports[1]; }
  // "https://<host>:<https port><path>" and "http://<host>:<http port><path>".
  std::string httpsUrl(std::string_view path, std::string_view host = "127.0.0.1") const;
  std::string httpUrl(std::string_view path, std::string_view host = "127.0.0.1") const;
  // libcurl's resolve entries ("<host>:<port>:127.0.0.1") that send each of
  // `hosts` to this server on both of its ports.
  std::vector<std::string> resolving(const std::vector<std::string>& hosts) const;
  // The requests answered so far, as "<scheme>://<host><path> <status>", in
  // the order nginx finished them.
  std::vector<std::string> requests() const;

 private:
  TempDir dir_{"treadbox-tls-nginx"};
  std::filesystem::path root_;
  NginxProcess nginx_;
};

}  // namespace testkit
