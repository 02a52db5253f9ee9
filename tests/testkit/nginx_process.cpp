/*
 * Starts a real nginx for tests, listening on loopback ports it picks on the fly. A port is found
 * by binding to port 0 and reading what the kernel chose. The caller's configure callback turns
 * the chosen ports into config text, usually built with nginxConfiguration. startNginx writes that
 * config, launches nginx and polls until every port accepts a connection. Each of up to five
 * attempts uses fresh ports.
 */
#include "testkit/nginx_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testkit/temp_dir.h"

namespace testkit {
namespace fs = std::filesystem;

namespace {

const fs::path kNginx = "/usr/sbin/nginx";

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The socket is closed before returning, so another process can grab the port before nginx binds
// it. This race is why startNginx retries.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// A port counts as ready once a TCP connect to it succeeds; the connection is closed at once.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// `httpBlock` is pasted inside the http braces, so the caller supplies the server blocks. The pid
// file, error log and temp paths all sit under `dir`.
std::string nginxConfiguration(const fs::path& dir, std::string_view httpBlock) {
  const std::string d = dir.string();
  std::ostringstream conf;
  // With daemon off and master_process off, nginx stays in the foreground as a single process.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  client_body_temp_path " << d << "/client_body;\n"
       << "  proxy_temp_path " << d << "/proxy;\n  fastcgi_temp_path " << d << "/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/uwsgi;\n  scgi_temp_path " << d << "/scgi;\n"
       << "  default_type application/octet-stream;\n  sendfile on;\n"
       << httpBlock << "}\n";
  return conf.str();
}

NginxProcess startNginx(const fs::path& dir, int portCount,
                        const std::function<std::string(const std::vector<int>& ports)>& configure) {
  const fs::path conf = dir / "nginx.conf";
  const fs::path log = dir / "error.log";
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<int> ports;
    // Duplicate ports are skipped. freePort can return the same port twice once its socket is
    // closed, and each listener needs its own port.
    while (static_cast<int>(ports.size()) < portCount) {
      const int port = freePort();
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    // The config file is written before the child starts, since nginx reads it from `-c` at
    // startup.
    writeFile(conf, configure(ports));
    auto child = basalt::ChildProcess::start(
        basalt::ProcessSpec{.executable = kNginx,
                            .arguments = {"-p", dir.string(), "-e", log.string(), "-c", conf.string()},
                            .standardOutput = basalt::OutputMode::discard,
                            .standardError = basalt::OutputMode::discard});
    auto allAccept = [&] { return std::all_of(ports.begin(), ports.end(), accepts); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits at most 10 seconds, checking every 10 ms. The loop stops early once the child reports
    // through poll() or once every port accepts.
    while (std::chrono::steady_clock::now() < deadline && !child.poll() && !allAccept()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Success needs both a running child and every port accepting. Otherwise the next attempt
    // picks new ports.
    if (!child.poll() && allAccept()) return NginxProcess{std::move(child), std::move(ports)};
  }
  std::error_code error;
  // The error_code overload stops exists() from throwing. The error log's contents, if any, go
  // into the message.
  throw std::runtime_error("nginx did not start: " + (fs::exists(log, error) ? readFile(log) : ""));
}

}  // namespace testkit
