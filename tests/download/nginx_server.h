#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/nginx_process.h"
#include "testkit/temp_dir.h"

namespace download_test {

// A real nginx on 127.0.0.1 that serves the files below `root()`, started
// with its own configuration in a temporary directory and stopped with the
// object. Its access log records the Range header of every request.
class NginxServer {
 public:
  // `limitRateBytesPerSecond` > 0 throttles every connection, as CDNs do.
  explicit NginxServer(long limitRateBytesPerSecond = 0);

  const std::filesystem::path& root() const { return root_; }
  std::string url(std::string_view path) const;
  // The Range headers of the GET requests to `path` ("" for none), in the
  // order nginx finished them.
  std::vector<std::string> rangesRequested(std::string_view path) const;
  // While held, a ranged request that does not start at byte 0 is served at
  // 1 KiB/s, so that a ranged download has its first part and little else.
  void holdLaterParts(bool held) const;

 private:
  testkit::TempDir dir_{"treadbox-nginx"};
  std::filesystem::path root_;
  std::filesystem::path holdFlag_;
  testkit::NginxProcess nginx_;
};

}  // namespace download_test
