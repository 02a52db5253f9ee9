#include "basalt/wrapper/exclusive_operation.h"

#include <utility>

#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

ExclusiveOperation::ExclusiveOperation(std::atomic<bool>& inProgress, const std::filesystem::path& lockFile)
    : inProgress_(inProgress) {
  if (inProgress_.exchange(true)) throw WrapperManagerError::wrapperInUse();
  try {
    lock_ = host::FileLock::tryAcquire(lockFile);
  } catch (...) {
    inProgress_.store(false);
    throw;
  }
  if (!lock_) {
    inProgress_.store(false);
    throw WrapperManagerError::wrapperInUse();
  }
}

ExclusiveOperation::ExclusiveOperation(ExclusiveOperation&& other) noexcept
    : inProgress_(other.inProgress_), lock_(std::move(other.lock_)), owned_(std::exchange(other.owned_, false)) {}

ExclusiveOperation::~ExclusiveOperation() {
  if (!owned_) return;
  lock_.reset();
  inProgress_.store(false);
}

}  // namespace basalt
