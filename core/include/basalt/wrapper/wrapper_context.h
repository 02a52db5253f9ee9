#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/host_tools.h"
#include "basalt/host/process.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/runtime/wine_runtime.h"
#include "basalt/wrapper/exclusive_operation.h"
#include "basalt/wrapper/wrapper_timing.h"

namespace basalt {

// What every operation on the wrapper shares: where the wrapper is, the tools
// that work on it, the monitor that watches its processes, how long the
// operations wait, and the marks that keep a second exclusive operation out
// (in this process and, through the lock file, in any other launcher).
// `wine` is the Wine that runs the wrapper's programs.
// Built once by the wrapper manager and handed to each operation by
// reference; it must outlive them.
class WrapperContext {
 public:
  WrapperContext(AppPaths paths, HostTools tools, WrapperTiming timing, WineRuntime wine = WineRuntime::wrapperEngine())
      : paths_(std::move(paths)),
        tools_(std::move(tools)),
        wine_(std::move(wine)),
        processMonitor_(tools_, timing.processListTimeLimit, wine_),
        timing_(timing) {}
  WrapperContext(const WrapperContext&) = delete;
  WrapperContext& operator=(const WrapperContext&) = delete;

  const AppPaths& paths() const { return paths_; }
  const HostTools& tools() const { return tools_; }
  const WineRuntime& wine() const { return wine_; }
  const ProcessMonitor& processMonitor() const { return processMonitor_; }
  const WrapperTiming& timing() const { return timing_; }

  // Marks an exclusive operation (install, rebuild, Play, the mod catalog)
  // for the life of the returned object; throws `wrapperInUse` at once
  // while another one runs here or in another launcher process.
  ExclusiveOperation beginExclusive() {
    return ExclusiveOperation(operationInProgress_, paths_.wrapperLockFile(), &heldLock_);
  }
  // The same, answering nullopt instead of throwing `wrapperInUse`.
  std::optional<ExclusiveOperation> tryBeginExclusive();
  // True while one of the exclusive operations runs in this process.
  bool operationInProgress() const { return operationInProgress_.load(); }

  // How a tool of an operation takes part in the wrapper's lock.
  enum class LockSharing {
    // The tool holds the running exclusive operation's lock until it ends,
    // so that a launcher killed while the tool still writes (into a staging
    // root) leaves the wrapper locked until then: no other launcher's
    // recovery works on what the tool writes into.
    holdsLock,
    // For what outlives its work by design (Wine's server after a prefix is
    // made): it must not keep the wrapper locked.
    none,
  };
  // Runs a tool of an operation to its end within `limit` and until `stop`
  // (runTool with a ToolRun) and returns its standard output. A non-zero
  // status throws WrapperManagerError `commandFailed`; a time-out throws
  // ToolTimedOut and a stop ToolStopped (an OperationCancelled), both naming
  // the tool and `purpose`; a tool that cannot start throws
  // std::system_error.
  std::string runTool(ProcessSpec spec, std::string purpose, std::chrono::milliseconds limit, std::stop_token stop = {},
                      LockSharing sharing = LockSharing::holdsLock) const;

 private:
  AppPaths paths_;
  HostTools tools_;
  WineRuntime wine_;
  ProcessMonitor processMonitor_;
  WrapperTiming timing_;
  std::atomic<bool> operationInProgress_{false};
  // The lock descriptor of the exclusive operation that runs, else -1.
  std::atomic<int> heldLock_{-1};
};

}  // namespace basalt
