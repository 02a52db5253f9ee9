/*
 * Implements the shared parts file. The constructor opens the file, reserves its size and then
 * starts a flusher thread. writeAt counts unflushed bytes under mutex_ and wakes that thread once
 * 8 MiB pile up. Every flush goes through flushOnce, which runs one at a time and keeps the first
 * error. finishAs stops the thread before its last flush and rename.
 */
#include "parts_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "basalt/host/host.h"
#include "basalt/support/file_io.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {
constexpr uint64_t kFlushStep = 8 * 1024 * 1024;
}

PartsFile::PartsFile(const fs::path& directory, uint64_t size) : path_(directory / fileName) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throwFileError("cannot open parts file", path_, errno);
  if (const int error = host::reserveFileSpace(fd_, size); error != 0) {
    ::close(fd_);
    throwFileError("cannot reserve disk space for parts file", path_, error);
  }
  flusher_ = std::jthread([this](std::stop_token stop) { flushInBackground(stop); });
}

PartsFile::~PartsFile() {
  if (flusher_.joinable()) {
    flusher_.request_stop();
    flusher_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

void PartsFile::writeAt(uint64_t offset, std::string_view bytes) {
  writeFullyAt(fd_, offset, bytes, path_);
  std::lock_guard lock(mutex_);
  unflushed_ += bytes.size();
  // Three 3 MiB writes leave 9 MiB unflushed, so the third one wakes the flusher.
  if (unflushed_ >= kFlushStep) wake_.notify_one();
}

size_t PartsFile::readAt(uint64_t offset, std::span<char> buffer) const {
  size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t got = ::pread(fd_, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      throwFileError("cannot read parts file", path_, errno);
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

void PartsFile::flushInBackground(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (wake_.wait(lock, stop, [this] { return unflushed_ >= kFlushStep; })) {
    // Zeroed before flushing, so bytes written during this flush count toward the next round; a
    // stop request makes the wait return false and ends the loop.
    unflushed_ = 0;
    lock.unlock();
    flushOnce();
    lock.lock();
  }
}

int PartsFile::flushOnce() {
  // One flush at a time, its failure kept before the next may start: the
  // system reports a failed write-back to one flush only, and a flush that
  // follows must not pass as if the data were safe.
  std::lock_guard flushing(flushing_);
  const int error = host::flushFileToDrive(fd_);
  std::lock_guard lock(mutex_);
  if (error != 0 && flushError_ == 0) flushError_ = error;
  return flushError_;
}

void PartsFile::flush() {
  if (const int error = flushOnce(); error != 0) throwFileError("cannot flush file", path_, error);
}

void PartsFile::finishAs(const fs::path& target) {
  flusher_.request_stop();
  flusher_.join();
  flush();
  const int fd = fd_;
  // With fd_ cleared and the flusher already joined, the destructor neither closes nor joins
  // again.
  fd_ = -1;
  closeAndRename(fd, path_, target);
  path_ = target;
}

}  // namespace basalt
