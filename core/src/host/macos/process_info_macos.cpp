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

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  int name[] = {CTL_KERN, KERN_PROCARGS2, pid};
  size_t size = 0;
  if (::sysctl(name, 3, nullptr, &size, nullptr, 0) != 0 || size <= sizeof(int)) return std::nullopt;
  std::vector<std::byte> record(size);
  if (::sysctl(name, 3, record.data(), &size, nullptr, 0) != 0) return std::nullopt;
  record.resize(size);
  return parseProcArgs2(record);
}

}  // namespace basalt::host
