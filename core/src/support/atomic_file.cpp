#include "basalt/support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

namespace basalt {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Closes a descriptor and removes the temporary file unless released.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void commit() { committed_ = true; }

 private:
  int fd_;
  std::string path_;
  bool committed_ = false;
};

}  // namespace

void writeFileAtomically(const fs::path& destination, std::string_view bytes,
                         std::optional<fs::perms> permissions) {
  fs::path directory = destination.parent_path();
  if (directory.empty()) directory = ".";
  std::string pattern = (directory / ("." + destination.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail("cannot create temporary file", destination, errno);
  TemporaryFile temporary(fd, pattern);

  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(temporary.fd(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("cannot write temporary file", destination, errno);
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  auto mode = static_cast<mode_t>(permissions.value_or(fs::perms(0644)) & fs::perms::mask);
  if (::fchmod(temporary.fd(), mode) != 0) fail("cannot set permissions", destination, errno);
  if (::fsync(temporary.fd()) != 0) fail("cannot flush temporary file", destination, errno);
  if (temporary.close() != 0) fail("cannot close temporary file", destination, errno);
  if (::rename(temporary.path().c_str(), destination.c_str()) != 0) fail("cannot replace file", destination, errno);
  temporary.commit();
}

std::uint64_t readFileInChunks(const fs::path& path, std::size_t chunkSize,
                               const std::function<void(std::string_view)>& consume) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open file", path, errno);
  // Closed on every way out; a failed close changes nothing for a reader.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* descriptor) { ::close(*descriptor); });
  auto buffer = std::make_unique<char[]>(chunkSize);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(fd, buffer.get(), chunkSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read file", path, errno);
    }
    if (got == 0) return total;
    consume(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    total += static_cast<std::uint64_t>(got);
  }
}

std::string readFile(const fs::path& path) {
  std::string contents;
  readFileInChunks(path, 1 << 16, [&contents](std::string_view chunk) { contents.append(chunk); });
  return contents;
}

}  // namespace basalt
