#pragma once

#include <string>

#include "basalt/support/error.h"

namespace basalt {

// The failure of a runtime patch on a binary it cannot use: a Wine loader or
// module, or the DXMT library, that is not laid out as the patch expects.
// Its message is the one of an unexpected archive layout with `detail`, as
// the wrapper operations report it. File-system errors pass through as
// their own types.
class RuntimePatchError : public Error {
 public:
  explicit RuntimePatchError(std::string detail);
  // A complete sentence naming what is wrong.
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

}  // namespace basalt
