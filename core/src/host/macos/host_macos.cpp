// macOS implementation of the host layer. Not built on the Linux development
// host; kept to the documented system interfaces only.

#include <fcntl.h>
#include <mach-o/dyld.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"

namespace basalt::host {
namespace fs = std::filesystem;

fs::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  return "/";
}

std::optional<fs::path> applicationSupportDirectory() { return homeDirectory() / "Library" / "Application Support"; }

std::string machineName() {
  utsname name{};
  if (::uname(&name) != 0) return {};
  return name.machine;
}

OSVersion osVersion() {
  // kern.osproductversion: "15.0" or "14.6.1".
  char buffer[64] = {};
  size_t size = sizeof buffer - 1;
  if (::sysctlbyname("kern.osproductversion", buffer, &size, nullptr, 0) != 0) return {};
  return OSVersion::parse(buffer);
}

fs::path executablePath() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1);
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) throw std::runtime_error("cannot find the running executable");
  return fs::weakly_canonical(buffer.data());
}

bool isTranslocated(const fs::path& bundle) {
  struct statfs info {};
  if (::statfs(bundle.c_str(), &info) != 0) return false;
  return isTranslocationMount(info.f_fstypename, info.f_mntonname);
}

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int flushFileToDrive(int fd) noexcept { return ::fsync(fd) == 0 ? 0 : errno; }

int reserveFileSpace(int fd, uint64_t size) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  // F_PREALLOCATE adds space at the file's physical end, so only what the
  // file does not hold yet is asked for.
  const auto allocated = static_cast<uint64_t>(status.st_blocks) * 512;
  if (size > allocated) {
    fstore_t store{};
    store.fst_posmode = F_PEOFPOSMODE;
    store.fst_offset = 0;
    store.fst_length = static_cast<off_t>(size - allocated);
    // One contiguous run reads back fastest; a fragmented volume may only
    // have the space in pieces.
    store.fst_flags = F_ALLOCATECONTIG | F_ALLOCATEALL;
    int result = ::fcntl(fd, F_PREALLOCATE, &store);
    if (result == -1) {
      store.fst_flags = F_ALLOCATEALL;
      result = ::fcntl(fd, F_PREALLOCATE, &store);
    }
    // A file system that cannot reserve space ahead gets the size alone.
    if (result == -1 && errno != ENOTSUP) return errno;
  }
  // F_PREALLOCATE leaves the file's length as it was.
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

}  // namespace basalt::host

namespace basalt {

HostTools HostTools::platformDefaults() {
  return HostTools{
      .tar = "/usr/bin/tar",
      .ditto = "/usr/bin/ditto",
      .codesign = "/usr/bin/codesign",
      .xattr = "/usr/bin/xattr",
      .hdiutil = "/usr/bin/hdiutil",
      .osascript = "/usr/bin/osascript",
      .softwareupdate = "/usr/sbin/softwareupdate",
      .lsof = "/usr/sbin/lsof",
      .open = "/usr/bin/open",
      .sh = "/bin/sh",
      .rosetta = "/Library/Apple/usr/share/rosetta/rosetta",
  };
}

}  // namespace basalt
