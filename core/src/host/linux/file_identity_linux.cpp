#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basalt/host/file_identity.h"

namespace basalt::host {

namespace {

// The inode's generation, which ext4, XFS and others change whenever they
// give the inode number to a new file; 0 where the volume has none or the
// entry is neither a directory nor a regular file (nothing else is opened).
unsigned long long inodeGeneration(const std::filesystem::path& entry, unsigned short mode) {
  if (!S_ISDIR(mode) && !S_ISREG(mode)) return 0;
  const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  int generation = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
  ::close(fd);
  return known ? static_cast<unsigned int>(generation) : 0;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& entry) {
  struct statx status {};
  if (::statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0) {
    return std::nullopt;
  }
  FileIdentity identity{
      .device = (static_cast<unsigned long long>(status.stx_dev_major) << 32) | status.stx_dev_minor,
      .inode = status.stx_ino,
      .generation = inodeGeneration(entry, status.stx_mode),
  };
  if ((status.stx_mask & STATX_BTIME) != 0) {
    identity.birthSeconds = status.stx_btime.tv_sec;
    identity.birthNanoseconds = status.stx_btime.tv_nsec;
  }
  return identity;
}

}  // namespace basalt::host
