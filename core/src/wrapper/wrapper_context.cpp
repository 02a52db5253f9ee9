#include "basalt/wrapper/wrapper_context.h"

#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

std::optional<ExclusiveOperation> WrapperContext::tryBeginExclusive() {
  try {
    return std::optional<ExclusiveOperation>(std::in_place, operationInProgress_, paths_.wrapperLockFile());
  } catch (const WrapperManagerError& error) {
    if (error.kind() == WrapperManagerError::Kind::wrapperInUse) return std::nullopt;
    throw;
  }
}

}  // namespace basalt
