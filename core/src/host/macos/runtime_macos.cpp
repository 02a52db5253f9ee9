// What the macOS runtime profile needs to know about the system.

#include "basalt/host/host.h"

namespace basalt::host {

RuntimeProfile nativeRuntime() { return RuntimeProfile::macOS; }

std::string systemName() { return "macOS " + osVersion().text(); }

// macOS has run no 32-bit program since 10.15.
bool kernelRuns32BitX86Code() { return false; }

}  // namespace basalt::host
