#pragma once

#include <atomic>
#include <filesystem>
#include <optional>

#include "basalt/host/file_lock.h"

namespace basalt {

// Marks one of the wrapper manager's exclusive operations (install, rebuild,
// client launch, mod catalog launch) and the start-up recovery as running
// for the life of the object, in this process by `inProgress` and across
// processes by the advisory lock on `lockFile`. A second one, here or in
// another launcher process, fails at once with `wrapperInUse` and leaves
// both marks alone, since they belong to the operation that runs; it never
// waits. Both are released on every way out of the owner's scope,
// exceptions included, and the lock also when the process dies.
class ExclusiveOperation {
 public:
  // `heldLock`, when given, holds the lock's descriptor for as long as the
  // operation runs (-1 otherwise), for the tools that share the lock.
  ExclusiveOperation(std::atomic<bool>& inProgress, const std::filesystem::path& lockFile,
                     std::atomic<int>* heldLock = nullptr);
  // The marks pass to the new object; the moved-from one releases nothing.
  ExclusiveOperation(ExclusiveOperation&& other) noexcept;
  ~ExclusiveOperation();

  ExclusiveOperation(const ExclusiveOperation&) = delete;
  ExclusiveOperation& operator=(const ExclusiveOperation&) = delete;

 private:
  std::atomic<bool>& inProgress_;
  std::optional<host::FileLock> lock_;
  std::atomic<int>* heldLock_;
  bool owned_ = true;
};

}  // namespace basalt
