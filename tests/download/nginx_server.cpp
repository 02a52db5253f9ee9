/*
 * Runs a real nginx for the download tests, writing its configuration into a temporary directory
 * and reading its access log back. The log format records method, URI, Range header and status,
 * and rangesRequested parses exactly that layout. A flag file is tested on every request, so
 * holdLaterParts switches the rate limit without restarting nginx. The constructor relies on
 * member order: dir_, root_ and holdFlag_ are set up before the configuration callback reads them.
 */
#include "nginx_server.h"

#include <sstream>

namespace download_test {
namespace fs = std::filesystem;

namespace {

std::string configuration(const fs::path& dir, const fs::path& root, const fs::path& holdFlag, int port,
                          long limitRate) {
  const std::string d = dir.string();
  std::ostringstream http;
  // The map sends a Range whose first offset starts with a nonzero digit to 1k:
  // "bytes=1048576-2097151" matches, while "bytes=0-1048575" falls to the default limitRate, which
  // is 0 (no limit) unless the caller gives one.
  http << "  log_format ranges '$request_method $uri \"$http_range\" $status';\n"
       << "  access_log " << d << "/access.log ranges;\n"
       << "  map $http_range $held_rate { \"~^bytes=[1-9]\" 1k; default " << limitRate << "; }\n"
       << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string() << ";\n"
       << "    set $rate " << limitRate << ";\n"
       << "    if (-f " << holdFlag.string() << ") { set $rate $held_rate; }\n"
       << "    limit_rate $rate;\n"
       << "  }\n";
  return testkit::nginxConfiguration(dir, http.str());
}

fs::path createdFolder(fs::path folder) {
  fs::create_directories(folder);
  return folder;
}

}  // namespace

NginxServer::NginxServer(long limitRateBytesPerSecond)
    : root_(createdFolder(dir_ / "root")),
      holdFlag_(dir_ / "hold-later-parts"),
      nginx_(testkit::startNginx(dir_.path(), 1, [&](const std::vector<int>& ports) {
        // The callback is given the ports that were picked, and the listen line uses the first.
        return configuration(dir_.path(), root_, holdFlag_, ports[0], limitRateBytesPerSecond);
      })) {}

std::string NginxServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(nginx_.ports[0]) + std::string(path);
}

std::vector<std::string> NginxServer::rangesRequested(std::string_view path) const {
  std::vector<std::string> ranges;
  std::istringstream log(testkit::readFile(dir_ / "access.log"));
  // The space and opening quote after the path keep "/file" from matching lines for "/file2" or
  // "/file/x".
  const std::string prefix = "GET " + std::string(path) + " \"";
  for (std::string line; std::getline(log, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t close = line.find('"', prefix.size());
    std::string range = line.substr(prefix.size(), close - prefix.size());
    // nginx logs a missing header as "-", which becomes "" here.
    ranges.push_back(range == "-" ? "" : range);
  }
  return ranges;
}

void NginxServer::holdLaterParts(bool held) const {
  if (held) {
    // Only the file's existence is tested by nginx, so an empty file is enough.
    testkit::writeFile(holdFlag_, "");
  } else {
    fs::remove(holdFlag_);
  }
}

}  // namespace download_test
