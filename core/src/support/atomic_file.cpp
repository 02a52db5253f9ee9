/*
 * Replaces files so readers see either the old contents or the complete new ones. Data goes into a
 * hidden temporary beside the destination, gets its permissions and an fsync, and is then renamed
 * over the destination. TemporaryFile ties closing and unlinking to scope, so a throw at any step
 * removes the temporary. Chunked reading underlies readFile and copyFileAtomically.
 */
#include "basalt/support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "basalt/support/file_io.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// Closes a descriptor and removes the temporary file unless released.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // After close() fd_ is -1, so the descriptor is not closed twice. A committed file is not
  // unlinked, since the rename has moved it.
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

// Fills a temporary file beside `destination` through `fill` and renames it
// over the destination once it is complete and flushed.
void replaceAtomically(const fs::path& destination, std::optional<fs::perms> permissions,
                       const std::function<void(int fd)>& fill) {
  auto created = createTemporaryBeside(destination);
  TemporaryFile temporary(created.fd, std::move(created.path));
  fill(temporary.fd());
  // Defaults to 0644. mkostemp creates the file as 0600, so fchmod sets the final mode whatever
  // the umask.
  auto mode = static_cast<mode_t>(permissions.value_or(fs::perms(0644)) & fs::perms::mask);
  if (::fchmod(temporary.fd(), mode) != 0) throwFileError("cannot set permissions", destination, errno);
  // The data reaches disk before the file takes the destination's name.
  if (::fsync(temporary.fd()) != 0) throwFileError("cannot flush temporary file", destination, errno);
  if (temporary.close() != 0) throwFileError("cannot close temporary file", destination, errno);
  if (::rename(temporary.path().c_str(), destination.c_str()) != 0) {
    throwFileError("cannot replace file", destination, errno);
  }
  // Marked only after the rename succeeds, so every failure before it removes the temporary.
  temporary.commit();
}

}  // namespace

void writeFileAtomically(const fs::path& destination, std::string_view bytes, std::optional<fs::perms> permissions) {
  replaceAtomically(destination, permissions, [&](int fd) { writeFullyAt(fd, 0, bytes, destination); });
}

void copyFileAtomically(const fs::path& source, const fs::path& destination) {
  replaceAtomically(destination, std::nullopt, [&](int fd) {
    std::uint64_t offset = 0;
    // Copies in 1 MiB chunks, each written at the running offset.
    readFileInChunks(source, 1 << 20, [&](std::string_view chunk) {
      writeFullyAt(fd, offset, chunk, destination);
      offset += chunk.size();
    });
  });
}

// Returns the total bytes read. A throw from consume still closes the descriptor.
std::uint64_t readFileInChunks(const fs::path& path, std::size_t chunkSize,
                               const std::function<void(std::string_view)>& consume) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwFileError("cannot open file", path, errno);
  // Closed on every way out; a failed close changes nothing for a reader.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* descriptor) { ::close(*descriptor); });
  auto buffer = std::make_unique<char[]>(chunkSize);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(fd, buffer.get(), chunkSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwFileError("cannot read file", path, errno);
    }
    // Zero means end of file, so an empty file never calls consume and returns 0.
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
