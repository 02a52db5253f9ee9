/*
 * Builds the patch error's message from the shared layout text, keeping the bare detail
 * separately.
 */
#include "basalt/runtime/runtime_patch_error.h"

#include "basalt/support/shared_messages.h"

namespace basalt {

RuntimePatchError::RuntimePatchError(std::string detail)
    : Error(shared_messages::unexpectedArchiveLayout(detail)), detail_(std::move(detail)) {}

}  // namespace basalt
