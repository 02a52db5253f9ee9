// glibc (2.34 and later) closes every descriptor from 3 up in the child,
// with close_range where the kernel has it, and clears close-on-exec for a
// descriptor duplicated onto itself.

#include "../posix/spawn_descriptors.h"

namespace basalt::host {

int keepOnlyStandardDescriptors(posix_spawn_file_actions_t& actions, short&) {
  return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

int keepDescriptor(posix_spawn_file_actions_t& actions, int fd) {
  return posix_spawn_file_actions_adddup2(&actions, fd, fd);
}

}  // namespace basalt::host
