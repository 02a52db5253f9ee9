#pragma once

#include <string>

#include "basalt/support/error.h"

namespace basalt {

// The downloader's own failures. Failures of the file system and of the HTTP
// client pass through as their own types.
class DownloaderError : public Error {
 public:
  enum class Kind { httpError, checksumMismatch, invalidResponse, chunkAssemblyFailed };

  static DownloaderError httpError(int status);
  // `expected` is the normalised expected digest, `actual` the computed one.
  static DownloaderError checksumMismatch(std::string expected, std::string actual);
  static DownloaderError invalidResponse();
  static DownloaderError chunkAssemblyFailed();

  Kind kind() const { return kind_; }
  int status() const { return status_; }  // httpError only
  const std::string& expected() const { return expected_; }
  const std::string& actual() const { return actual_; }

 private:
  DownloaderError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
  Kind kind_;
  int status_ = 0;
  std::string expected_;
  std::string actual_;
};

}  // namespace basalt
