/*
 * Keeps one wrapper operation exclusive until destruction, within this process by an atomic flag
 * and across processes by a file lock; a flag or lock already taken throws wrapperInUse.
 */
#include "basalt/wrapper/exclusive_operation.h"

#include <utility>

#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

ExclusiveOperation::ExclusiveOperation(std::atomic<bool>& inProgress, const std::filesystem::path& lockFile,
                                       std::atomic<int>* heldLock)
    : inProgress_(inProgress), heldLock_(heldLock) {
  if (inProgress_.exchange(true)) throw WrapperManagerError::wrapperInUse();
  try {
    lock_ = host::FileLock::tryAcquire(lockFile);
  } catch (...) {
    // Clears the flag so that a failed acquisition never leaves the wrapper marked busy.
    inProgress_.store(false);
    throw;
  }
  if (!lock_) {
    inProgress_.store(false);
    throw WrapperManagerError::wrapperInUse();
  }
  if (heldLock_) heldLock_->store(lock_->descriptor());
}

// The moved-from object stops owning, so only one destructor releases the flag and lock.
ExclusiveOperation::ExclusiveOperation(ExclusiveOperation&& other) noexcept
    : inProgress_(other.inProgress_),
      lock_(std::move(other.lock_)),
      heldLock_(other.heldLock_),
      owned_(std::exchange(other.owned_, false)) {}

ExclusiveOperation::~ExclusiveOperation() {
  if (!owned_) return;
  // The shared descriptor is withdrawn before the lock itself is released.
  if (heldLock_) heldLock_->store(-1);
  lock_.reset();
  inProgress_.store(false);
}

}  // namespace basalt
