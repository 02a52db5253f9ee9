/*
 * Wraps text as a single-quoted shell word or as a double-quoted AppleScript literal, escaping the
 * characters each kind of quoting would otherwise end on.
 */
#include "basalt/support/quoting.h"

#include "basalt/support/text.h"

namespace basalt::quoting {

using text::replacingAll;

std::string shellWord(std::string_view text) { return "'" + replacingAll(std::string(text), "'", "'\\''") + "'"; }

std::string appleScriptString(std::string_view text) {
  return "\"" + replacingAll(replacingAll(std::string(text), "\\", "\\\\"), "\"", "\\\"") + "\"";
}

}  // namespace basalt::quoting
