#pragma once

#include <filesystem>
#include <optional>

namespace basalt::host {

// An exclusive advisory lock on a file, held by this process until the
// object goes. Other processes that ask for the same file's lock are
// refused while it is held; the lock ends with the process however it ends,
// so a killed launcher never leaves it behind. The descriptor is not
// inherited by child processes, which would otherwise keep the lock alive
// after the launcher is gone.
class FileLock {
 public:
  // Creates the file (and its parent directories) when missing. Nullopt
  // when another holder has the lock; throws std::system_error or
  // std::filesystem::filesystem_error when the file cannot be opened.
  static std::optional<FileLock> tryAcquire(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What identifies a directory entry's own file on its volume (a link is
// not followed): unchanged by renames within the volume, different for any
// other file that exists at the same time.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nullopt when the entry does not exist or cannot be examined.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& entry);

}  // namespace basalt::host
