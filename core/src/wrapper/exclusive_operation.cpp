#include "basalt/wrapper/exclusive_operation.h"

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

ExclusiveOperation::~ExclusiveOperation() {
  lock_.reset();
  inProgress_.store(false);
}

}  // namespace basalt
