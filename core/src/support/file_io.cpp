/*
 * Thin POSIX file helpers. Errors become filesystem_error values carrying errno, and writes loop
 * until every byte lands. Temporaries are created beside their target so a later rename stays in
 * one directory. The removal helpers swallow every error.
 */
#include "basalt/support/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace basalt {
namespace fs = std::filesystem;

void throwFileError(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeFullyAt(int fd, uint64_t offset, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    // pwrite may write fewer bytes than asked, so the loop advances through what remains.
    ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      throwFileError("cannot write file", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(done));
    offset += static_cast<uint64_t>(done);
  }
}

TemporaryFileBeside createTemporaryBeside(const fs::path& target) {
  fs::path directory = target.parent_path();
  // A bare file name has an empty parent, which means the current directory.
  if (directory.empty()) directory = ".";
  // For /a/b.txt this gives /a/.b.txt.tmp-XXXXXX. mkostemp replaces the Xs in place, so pattern
  // ends up holding the real path.
  std::string pattern = (directory / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // Close-on-exec from the start: a child started by another thread
  // between creating and marking the file would keep it open.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throwFileError("cannot create temporary file", target, errno);
  return {fd, std::move(pattern)};
}

void closeAndRename(int fd, const fs::path& path, const fs::path& target) {
  // A close failure is reported before the rename, so such a file never replaces the target.
  if (::close(fd) != 0) throwFileError("cannot close file", path, errno);
  if (::rename(path.c_str(), target.c_str()) != 0) throwFileError("cannot move file into place", target, errno);
}

void removeQuietly(const fs::path& file) noexcept {
  std::error_code ignored;
  fs::remove(file, ignored);
}

void removeTreeQuietly(const fs::path& directory) noexcept {
  std::error_code ignored;
  fs::remove_all(directory, ignored);
}

fs::path nearestExistingDirectory(fs::path path) {
  std::error_code error;
  while (!fs::is_directory(path, error) && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace basalt
