/*
 * Runs an nginx on two loopback ports, one with TLS and one plain, whose configuration can only be
 * written once those ports are known. The constructor builds members in their declared order: the
 * temporary directory, then its "root" folder, then the nginx process. startNginx receives a
 * callback that turns the chosen ports into configuration text that serves the root, adds the
 * exact-path redirects and points the access log into the directory. Later, the URL and resolve
 * helpers read the ports back from nginx_, and requests() reads back the log that the
 * configuration asked nginx to keep.
 */
#include "testkit/tls_nginx_server.h"

#include <sstream>

#include "basalt/support/text.h"

namespace testkit {
namespace fs = std::filesystem;

namespace {

// Returns the folder after creating it, so that root_ can be set from one expression in the
// initializer list.
fs::path createdFolder(fs::path folder) {
  fs::create_directories(folder);
  return folder;
}

std::string withPorts(const std::string& location, const std::vector<int>& ports) {
  return basalt::text::replacingAll(basalt::text::replacingAll(location, "{https}", std::to_string(ports[0])), "{http}",
                                    std::to_string(ports[1]));
}

std::string configuration(const fs::path& dir, const fs::path& root, const ServerCertificate& certificate,
                          const std::vector<RedirectRule>& redirects, const std::vector<int>& ports) {
  // The log format writes one line per request as scheme, host, path and status, which is the
  // format that requests() hands back.
  std::ostringstream http;
  http << "  log_format origins '$scheme://$host$uri $status';\n"
       << "  access_log " << dir.string() << "/access.log origins;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << ports[0] << " ssl;\n"
       << "    listen 127.0.0.1:" << ports[1] << ";\n"
       << "    ssl_certificate " << certificate.certificate.string() << ";\n"
       << "    ssl_certificate_key " << certificate.key.string() << ";\n"
       << "    root " << root.string() << ";\n";
  for (const RedirectRule& redirect : redirects) {
    // "location =" matches only this exact path, and nginx prefers an exact match to the prefix
    // matches that serve files from root.
    http << "    location = " << redirect.path << " { return 302 " << withPorts(redirect.location, ports) << "; }\n";
  }
  http << "  }\n";
  return nginxConfiguration(dir, http.str());
}

}  // namespace

TlsNginxServer::TlsNginxServer(const TestCertificateAuthority& authority, const std::vector<std::string>& names,
                               const std::vector<RedirectRule>& redirects)
    : root_(createdFolder(dir_ / "root")),
      nginx_(startNginx(dir_.path(), 2, [&, certificate = authority.issue(names)](const std::vector<int>& ports) {
        return configuration(dir_.path(), root_, certificate, redirects, ports);
      })) {}

std::string TlsNginxServer::httpsUrl(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(httpsPort()) + std::string(path);
}

std::string TlsNginxServer::httpUrl(std::string_view path, std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(httpPort()) + std::string(path);
}

std::vector<std::string> TlsNginxServer::resolving(const std::vector<std::string>& hosts) const {
  std::vector<std::string> entries;
  for (const std::string& host : hosts) {
    for (int port : nginx_.ports) entries.push_back(host + ":" + std::to_string(port) + ":127.0.0.1");
  }
  return entries;
}

std::vector<std::string> TlsNginxServer::requests() const {
  std::vector<std::string> lines;
  std::error_code error;
  // Before nginx has logged any request there may be no log file, and the result is then an empty
  // list. The error_code overload keeps exists() from throwing.
  if (!fs::exists(dir_ / "access.log", error)) return lines;
  std::istringstream log(readFile(dir_ / "access.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace testkit
