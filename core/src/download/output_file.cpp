#include "output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "basalt/host/host.h"

namespace basalt {
namespace fs = std::filesystem;

void throwFileError(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeFullyAt(int fd, uint64_t offset, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      throwFileError("cannot write file", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(done));
    offset += static_cast<uint64_t>(done);
  }
}

void closeAndRename(int fd, const fs::path& path, const fs::path& target) {
  if (::close(fd) != 0) throwFileError("cannot close file", path, errno);
  if (::rename(path.c_str(), target.c_str()) != 0) throwFileError("cannot move file into place", target, errno);
}

OutputFile OutputFile::create(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throwFileError("cannot create file", path, errno);
  return OutputFile(fd, path);
}

OutputFile OutputFile::temporaryFor(const fs::path& target) {
  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string pattern = (directory / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throwFileError("cannot create temporary file", target, errno);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fchmod(fd, 0644);  // mkstemp's 0600 would differ from every other downloaded file
  return OutputFile(fd, pattern);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), written_(other.written_), kept_(other.kept_) {
  other.fd_ = -1;
  other.kept_ = true;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!kept_) ::unlink(path_.c_str());
}

void OutputFile::write(std::string_view bytes) {
  writeFullyAt(fd_, written_, bytes, path_);
  written_ += bytes.size();
}

void OutputFile::sync() {
  if (const int error = host::flushFileToDrive(fd_); error != 0) throwFileError("cannot flush file", path_, error);
}

void OutputFile::close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throwFileError("cannot close file", path_, errno);
  kept_ = true;
}

void OutputFile::moveTo(const fs::path& target) {
  int fd = fd_;
  fd_ = -1;
  closeAndRename(fd, path_, target);
  kept_ = true;
  path_ = target;
}

}  // namespace basalt
