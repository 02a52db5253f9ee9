// With POSIX_SPAWN_CLOEXEC_DEFAULT macOS closes in the child every
// descriptor that no file action names; descriptors 0 to 2 are named
// explicitly, so that a stream the child shares with the launcher stays
// open. An inherited descriptor stays open in the child even when it is
// close-on-exec in the launcher.

#include "../posix/spawn_descriptors.h"

namespace basalt::host {

int keepOnlyStandardDescriptors(posix_spawn_file_actions_t& actions, short& flags) {
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  for (int fd = 0; fd <= 2; ++fd) {
    if (int error = posix_spawn_file_actions_addinherit_np(&actions, fd); error != 0) return error;
  }
  return 0;
}

int keepDescriptor(posix_spawn_file_actions_t& actions, int fd) {
  return posix_spawn_file_actions_addinherit_np(&actions, fd);
}

}  // namespace basalt::host
