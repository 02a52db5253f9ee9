#pragma once

#include <filesystem>
#include <optional>

namespace basalt::host {

// An exclusive advisory lock on a file, held by this process until the
// object goes. Other processes that ask for the same file's lock are
// refused while it is held; the lock ends with the process however it ends,
// so a killed launcher never leaves it behind. The descriptor is not
// inherited by child processes, which would otherwise keep the lock alive
// after the launcher is gone, unless a child is handed it on purpose
// (ProcessSpec::sharedDescriptors): the lock then lasts until the object
// has gone and every process holding the descriptor has ended, so that the
// tools of an exclusive operation keep others out for as long as they run,
// also when the launcher is killed first.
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

  // The descriptor that holds the lock, to be handed to a child.
  int descriptor() const { return fd_; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace basalt::host
