#pragma once

#include <atomic>
#include <optional>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/host_tools.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/wrapper/exclusive_operation.h"
#include "basalt/wrapper/wrapper_timing.h"

namespace basalt {

// What every operation on the wrapper shares: where the wrapper is, the tools
// that work on it, the monitor that watches its processes, how long the
// operations wait, and the marks that keep a second exclusive operation out
// (in this process and, through the lock file, in any other launcher).
// Built once by the wrapper manager and handed to each operation by
// reference; it must outlive them.
class WrapperContext {
 public:
  WrapperContext(AppPaths paths, HostTools tools, WrapperTiming timing)
      : paths_(std::move(paths)), tools_(std::move(tools)), processMonitor_(tools_), timing_(timing) {}
  WrapperContext(const WrapperContext&) = delete;
  WrapperContext& operator=(const WrapperContext&) = delete;

  const AppPaths& paths() const { return paths_; }
  const HostTools& tools() const { return tools_; }
  const ProcessMonitor& processMonitor() const { return processMonitor_; }
  const WrapperTiming& timing() const { return timing_; }

  // Marks an exclusive operation (install, rebuild, Play, the mod catalog)
  // for the life of the returned object; throws `wrapperInUse` at once
  // while another one runs here or in another launcher process.
  ExclusiveOperation beginExclusive() { return ExclusiveOperation(operationInProgress_, paths_.wrapperLockFile()); }
  // The same, answering nullopt instead of throwing `wrapperInUse`.
  std::optional<ExclusiveOperation> tryBeginExclusive();
  // True while one of the exclusive operations runs in this process.
  bool operationInProgress() const { return operationInProgress_.load(); }

 private:
  AppPaths paths_;
  HostTools tools_;
  ProcessMonitor processMonitor_;
  WrapperTiming timing_;
  std::atomic<bool> operationInProgress_{false};
};

}  // namespace basalt
