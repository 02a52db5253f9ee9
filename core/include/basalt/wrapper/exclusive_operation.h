#pragma once

#include <atomic>

#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

// Marks one of the wrapper manager's exclusive operations (install, rebuild,
// client launch, mod catalog launch) as running for the life of the object.
// A second one fails at once with `wrapperInUse` and leaves the mark alone,
// since it belongs to the operation that runs; it never waits. The mark is
// cleared on every way out of the owner's scope, exceptions included.
class ExclusiveOperation {
 public:
  explicit ExclusiveOperation(std::atomic<bool>& inProgress) : inProgress_(inProgress) {
    if (inProgress_.exchange(true)) throw WrapperManagerError::wrapperInUse();
  }
  ~ExclusiveOperation() { inProgress_.store(false); }

  ExclusiveOperation(const ExclusiveOperation&) = delete;
  ExclusiveOperation& operator=(const ExclusiveOperation&) = delete;

 private:
  std::atomic<bool>& inProgress_;
};

}  // namespace basalt
