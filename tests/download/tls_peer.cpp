/*
 * Builds the single shared TLS test server, whose certificate covers four names and which has six
 * redirect rules; {http} and {https} in a target stand for its plain and https ports. It writes
 * file.txt with fileText_. Sessions made from it send the publisher's, foreign and uncertified
 * host names to that server, and the trusting one accepts the test authority's certificate file.
 */
#include "tls_peer.h"

#include "testkit/temp_dir.h"

namespace download_test {

TlsPeer::TlsPeer() {
  server_ = std::make_unique<testkit::TlsNginxServer>(
      authority_, std::vector<std::string>{"127.0.0.1", "localhost", kPublisherHost, kForeignHost},
      std::vector<testkit::RedirectRule>{
          {"/to-plain", "http://127.0.0.1:{http}/file.txt"},
          {"/to-localhost", "https://localhost:{https}/file.txt"},
          {"/to-https", "https://127.0.0.1:{https}/file.txt"},
          {"/to-publisher", "https://" + kPublisherHost + ":{https}/file.txt"},
          {"/to-foreign", "https://" + kForeignHost + ":{https}/file.txt"},
          {"/publisher-to-plain", "https://" + kPublisherHost + ":{https}/to-plain"},
      });
  testkit::writeFile(server_->root() / "file.txt", fileText_);
}

const TlsPeer& TlsPeer::shared() {
  // A function-local static: built on first call and shared by every test afterwards.
  static const TlsPeer peer;
  return peer;
}

basalt::HttpSession TlsPeer::session(basalt::host::TlsTrust trust) const {
  return basalt::HttpSession(basalt::HttpSession::Options{
      .trust = std::move(trust),
      .resolveOverrides = server_->resolving({kPublisherHost, kForeignHost, kUncertifiedHost})});
}

basalt::HttpSession TlsPeer::trustingSession() const {
  return session(basalt::host::TlsTrust::fromFile(authority_.certificateFile()));
}

}  // namespace download_test
