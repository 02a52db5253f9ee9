#include "testkit/tmpfs_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testkit {

TmpfsMount::TmpfsMount(uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    refusal_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
}

TmpfsMount::~TmpfsMount() {
  // Detached, so that a file a failed test left open cannot keep it mounted.
  if (mounted()) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace testkit
