#include "nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace download_test {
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

// A port that was free a moment ago; nginx may still lose it to another
// program, which the caller handles by trying again.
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

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string configuration(const fs::path& dir, const fs::path& root, const fs::path& holdFlag, int port,
                          long limitRate) {
  const std::string d = dir.string();
  std::ostringstream conf;
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  log_format ranges '$request_method $uri \"$http_range\" $status';\n"
       << "  access_log " << d << "/access.log ranges;\n"
       << "  client_body_temp_path " << d << "/client_body;\n"
       << "  proxy_temp_path " << d << "/proxy;\n  fastcgi_temp_path " << d << "/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/uwsgi;\n  scgi_temp_path " << d << "/scgi;\n"
       << "  default_type application/octet-stream;\n  sendfile on;\n"
       << "  map $http_range $held_rate { \"~^bytes=[1-9]\" 1k; default " << limitRate << "; }\n"
       << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string() << ";\n"
       << "    set $rate " << limitRate << ";\n"
       << "    if (-f " << holdFlag.string() << ") { set $rate $held_rate; }\n"
       << "    limit_rate $rate;\n"
       << "  }\n}\n";
  return conf.str();
}

}  // namespace

NginxServer::NginxServer(long limitRateBytesPerSecond) : root_(dir_ / "root"), holdFlag_(dir_ / "hold-later-parts") {
  fs::create_directories(root_);
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = freePort();
    const fs::path conf = dir_ / "nginx.conf";
    testkit::writeFile(conf, configuration(dir_.path(), root_, holdFlag_, port_, limitRateBytesPerSecond));
    auto child = basalt::ChildProcess::start(basalt::ProcessSpec{
        .executable = kNginx,
        .arguments = {"-p", dir_.path().string(), "-e", (dir_ / "error.log").string(), "-c", conf.string()},
        .standardOutput = basalt::OutputMode::discard,
        .standardError = basalt::OutputMode::discard});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !child.poll() && !accepts(port_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!child.poll() && accepts(port_)) process_.emplace(std::move(child));
  }
  if (!process_) {
    std::error_code error;
    const fs::path log = dir_ / "error.log";
    throw std::runtime_error("nginx did not start: " + (fs::exists(log, error) ? testkit::readFile(log) : ""));
  }
}

std::string NginxServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> NginxServer::rangesRequested(std::string_view path) const {
  std::vector<std::string> ranges;
  std::istringstream log(testkit::readFile(dir_ / "access.log"));
  const std::string prefix = "GET " + std::string(path) + " \"";
  for (std::string line; std::getline(log, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t close = line.find('"', prefix.size());
    std::string range = line.substr(prefix.size(), close - prefix.size());
    ranges.push_back(range == "-" ? "" : range);
  }
  return ranges;
}

void NginxServer::holdLaterParts(bool held) const {
  if (held) {
    testkit::writeFile(holdFlag_, "");
  } else {
    fs::remove(holdFlag_);
  }
}

}  // namespace download_test
