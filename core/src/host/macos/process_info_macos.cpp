// Process facts from the macOS kernel (sysctl).

#include <sys/proc.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <cstddef>

#include "basalt/host/process_info.h"

namespace basalt::host {

bool processIsAlive(pid_t pid) {
  if (pid <= 0) return false;
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  kinfo_proc info{};
  size_t size = sizeof info;
  if (::sysctl(name, 4, &info, &size, nullptr, 0) != 0 || size == 0) return false;
  return info.kp_proc.p_stat != SZOMB;
}

namespace {

// The kernel's KERN_PROCARGS2 record of the process: its arguments and
// environment. Readable for the user's own processes only.
std::optional<std::vector<std::byte>> procArgs2Record(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  int name[] = {CTL_KERN, KERN_PROCARGS2, pid};
  size_t size = 0;
  if (::sysctl(name, 3, nullptr, &size, nullptr, 0) != 0 || size <= sizeof(int)) return std::nullopt;
  std::vector<std::byte> record(size);
  if (::sysctl(name, 3, record.data(), &size, nullptr, 0) != 0) return std::nullopt;
  record.resize(size);
  return record;
}

}  // namespace

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
  auto record = procArgs2Record(pid);
  if (!record) return std::nullopt;
  return parseProcArgs2(*record);
}

std::optional<std::map<std::string, std::string>> processEnvironment(pid_t pid) {
  auto record = procArgs2Record(pid);
  if (!record) return std::nullopt;
  return parseProcArgs2Environment(*record);
}

}  // namespace basalt::host
