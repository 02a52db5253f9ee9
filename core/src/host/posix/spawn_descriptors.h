#pragma once

#include <spawn.h>

namespace basalt::host {

// Makes a child spawned with `actions` and `flags` keep only descriptors 0,
// 1 and 2, whatever else the launcher holds open and however it was opened:
// a program handed to the user must not keep one of the launcher's pipes,
// locks or files open for as long as it runs. Call it after every action
// that sets up descriptors 0 to 2. Returns 0, or the error of the call that
// failed.
int keepOnlyStandardDescriptors(posix_spawn_file_actions_t& actions, short& flags);

// Makes a child spawned with `actions` keep `fd` open under the same number
// although it is close-on-exec in the launcher, which keeps it away from
// every other child. Returns 0, or the error of the call that failed.
int keepDescriptor(posix_spawn_file_actions_t& actions, int fd);

}  // namespace basalt::host
