// Linux implementation of the host layer, used for development and tests.

#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"

namespace basalt::host {
namespace fs = std::filesystem;

fs::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

std::optional<fs::path> applicationSupportDirectory() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return fs::path(data);
  return homeDirectory() / ".local" / "share";
}

std::string machineName() {
  utsname name{};
  if (::uname(&name) != 0) return {};
  return name.machine;
}

OSVersion osVersion() {
  // The kernel release ("6.1.0-18-amd64") plays the part of the OS version.
  utsname name{};
  if (::uname(&name) != 0) return {};
  return OSVersion::parse(name.release);
}

std::optional<VolumeCapacity> volumeCapacity(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  VolumeCapacity capacity;
  capacity.available = static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  return capacity;
}

fs::path executablePath() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "cannot find the running executable");
  return path;
}

// Linux starts every program where it lies.
bool isTranslocated(const fs::path&) { return false; }

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int flushFileToDrive(int fd) noexcept {
  // Not fsync: on Linux it also empties the drive's write cache, which on a
  // virtual disk means waiting for the host machine's own flush, several
  // times longer than bringing the data to the drive.
  constexpr unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  return ::sync_file_range(fd, 0, 0, flags) == 0 ? 0 : errno;
}

int reserveFileSpace(int fd, uint64_t size) noexcept {
  // fallocate rather than posix_fallocate: where the file system has no
  // fallocate, glibc's stand-in writes into every block of the file, slowly
  // and racing with other writers; such a file gets its size alone and a
  // full disk shows when a write fails. A length of 0 is refused by fallocate
  // and needs no space.
  if (size > 0) {
    int result = 0;
    do {
      result = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EOPNOTSUPP) return errno;
  }
  // fallocate only ever grows a file; a longer one is cut to `size`.
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

}  // namespace basalt::host

namespace basalt {

HostTools HostTools::platformDefaults() {
  // The macOS locations, except the tools that Debian keeps elsewhere.
  return HostTools{
      .tar = "/usr/bin/tar",
      .ditto = "/usr/bin/ditto",
      .codesign = "/usr/bin/codesign",
      .xattr = "/usr/bin/xattr",
      .hdiutil = "/usr/bin/hdiutil",
      .osascript = "/usr/bin/osascript",
      .softwareupdate = "/usr/sbin/softwareupdate",
      .lsof = "/usr/bin/lsof",
      .open = "/usr/bin/open",
      .sh = "/bin/sh",
      .rosetta = "/Library/Apple/usr/share/rosetta/rosetta",
  };
}

}  // namespace basalt
