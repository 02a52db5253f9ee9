/*
 * Implements the downloader's output file over a raw descriptor. Writes land at the running
 * written_ offset. close or moveTo marks the file kept, and otherwise the destructor unlinks it.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "basalt/host/host.h"
#include "basalt/support/file_io.h"

namespace basalt {
namespace fs = std::filesystem;

OutputFile OutputFile::create(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throwFileError("cannot create file", path, errno);
  return OutputFile(fd, path);
}

OutputFile OutputFile::temporaryFor(const fs::path& target) {
  auto temporary = createTemporaryBeside(target);
  ::fchmod(temporary.fd, 0644);  // mkstemp's 0600 would differ from every other downloaded file
  return OutputFile(temporary.fd, std::move(temporary.path));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), written_(other.written_), kept_(other.kept_) {
  other.fd_ = -1;
  // Marking the moved-from object kept stops its destructor from unlinking a path that now belongs
  // to this one.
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
  // Clearing fd_ first keeps the destructor from closing it again; kept_ is set only after
  // success, so a failed close still removes the file.
  fd_ = -1;
  if (::close(fd) != 0) throwFileError("cannot close file", path_, errno);
  kept_ = true;
}

void OutputFile::moveTo(const fs::path& target) {
  int fd = fd_;
  fd_ = -1;
  closeAndRename(fd, path_, target);
  // If closeAndRename throws, kept_ stays false and the destructor unlinks the temporary path.
  kept_ = true;
  path_ = target;
}

}  // namespace basalt
