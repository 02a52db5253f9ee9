#include <sys/stat.h>

#include "basalt/host/file_identity.h"

namespace basalt::host {

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& entry) {
  struct stat status {};
  if (::lstat(entry.c_str(), &status) != 0) return std::nullopt;
  // APFS never gives an inode number to a second file; the birth time tells
  // files apart on volumes that do.
  return FileIdentity{
      .device = static_cast<unsigned long long>(status.st_dev),
      .inode = static_cast<unsigned long long>(status.st_ino),
      .birthSeconds = status.st_birthtimespec.tv_sec,
      .birthNanoseconds = status.st_birthtimespec.tv_nsec,
  };
}

}  // namespace basalt::host
