/*
 * Turns the Linux immutable attribute on and off for a directory. It reads the inode flags with
 * FS_IOC_GETFLAGS and writes them back with FS_IOC_SETFLAGS. The support probe tries this on a
 * scratch subdirectory and then removes it. ImmutableFlag sets the attribute on construction and
 * drops it in clear() or the destructor.
 */
#include "testkit/immutable_flag.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testkit {
namespace {

void setFlag(const std::filesystem::path& directory, bool on) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + directory.string());
  int flags = 0;
  int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  // The flag is changed only if reading the flags succeeded, and the other inode flags are written
  // back unchanged.
  if (result == 0) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  // errno is saved before close(), which may overwrite it.
  int error = errno;
  ::close(fd);
  if (result != 0) throw std::system_error(error, std::generic_category(), "chattr " + directory.string());
}

}  // namespace

bool immutableFlagSupported(const std::filesystem::path& directory) {
  std::filesystem::path probe = directory / ".immutable-probe";
  std::filesystem::create_directories(probe);
  bool supported = true;
  try {
    setFlag(probe, true);
    setFlag(probe, false);
  } catch (const std::system_error&) {
    supported = false;
  }
  std::filesystem::remove(probe);
  return supported;
}

ImmutableFlag::ImmutableFlag(std::filesystem::path directory) : directory_(std::move(directory)) {
  setFlag(directory_, true);
  set_ = true;
}

// The destructor must not throw, so any system_error from clear() is swallowed here.
ImmutableFlag::~ImmutableFlag() {
  try {
    clear();
  } catch (const std::system_error&) {
    // The directory may be gone with its tree.
  }
}

void ImmutableFlag::clear() {
  if (!set_) return;
  // The flag is reset before the ioctl, so a clear() that throws is not tried again by the
  // destructor.
  set_ = false;
  setFlag(directory_, false);
}

}  // namespace testkit
