/*
 * Starts exclusive operations and runs external tools, passing the held lock's descriptor to a
 * tool only when asked to.
 */
#include "basalt/wrapper/wrapper_context.h"

#include "basalt/wrapper/wrapper_manager_error.h"
#include "basalt/wrapper/wrapper_tool.h"

namespace basalt {

std::optional<ExclusiveOperation> WrapperContext::tryBeginExclusive() {
  try {
    return std::optional<ExclusiveOperation>(std::in_place, operationInProgress_, paths_.wrapperLockFile(), &heldLock_);
  } catch (const WrapperManagerError& error) {
    // A lock held elsewhere gives nullopt; every other error still propagates.
    if (error.kind() == WrapperManagerError::Kind::wrapperInUse) return std::nullopt;
    throw;
  }
}

std::string WrapperContext::runTool(ProcessSpec spec, std::string purpose, std::chrono::milliseconds limit,
                                    std::stop_token stop, LockSharing sharing) const {
  // A negative value means no lock is held, so nothing is shared.
  const int lock = heldLock_.load();
  if (sharing == LockSharing::holdsLock && lock >= 0) spec.sharedDescriptors.push_back(lock);
  return runWrapperTool(ToolRun{.spec = std::move(spec), .purpose = std::move(purpose), .limit = limit},
                        std::move(stop));
}

}  // namespace basalt
