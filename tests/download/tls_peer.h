#pragma once

#include <memory>
#include <string>

#include "basalt/download/http_session.h"
#include "basalt/host/tls_trust.h"
#include "testkit/test_certificates.h"
#include "testkit/tls_nginx_server.h"

namespace download_test {

// The publisher's download host, and a host of somebody else; both reach
// the loopback server through the session's resolve overrides.
inline const std::string kPublisherHost = "cdn." + std::string(TREADBOX_PUBLISHER_DOMAIN);
inline const std::string kForeignHost = "downloads.example.net";
// A name that the server's certificate does not carry.
inline const std::string kUncertifiedHost = "unlisted.example.org";

// A real nginx speaking TLS with a certificate of a test authority for
// 127.0.0.1, "localhost", the publisher's host and the foreign host, made
// once per suite. It serves root()/file.txt and these redirects (302),
// on both its https and its plain port:
//   /to-plain          http://127.0.0.1:<plain>/file.txt (an https transfer's downgrade)
//   /to-localhost      https://localhost:<https>/file.txt (another host, still https)
//   /to-https          https://127.0.0.1:<https>/file.txt (a plain transfer's upgrade)
//   /to-publisher      https://<publisher>:<https>/file.txt
//   /to-foreign        https://<foreign>:<https>/file.txt
//   /publisher-to-plain  https://<publisher>:<https>/to-plain (a downgrade two hops on)
class TlsPeer {
 public:
  static const TlsPeer& shared();

  const testkit::TestCertificateAuthority& authority() const { return authority_; }
  const testkit::TlsNginxServer& server() const { return *server_; }
  const std::string& fileText() const { return fileText_; }

  // A session with `trust` whose resolver sends the publisher's, the
  // foreign and the uncertified host to the server.
  basalt::HttpSession session(basalt::host::TlsTrust trust) const;
  // The same, trusting the test authority.
  basalt::HttpSession trustingSession() const;

 private:
  TlsPeer();
  testkit::TestCertificateAuthority authority_;
  std::unique_ptr<testkit::TlsNginxServer> server_;
  std::string fileText_ = "served over TLS\n";
};

}  // namespace download_test
