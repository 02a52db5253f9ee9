#include "basalt/support/quoting.h"

namespace basalt::quoting {
namespace {

// Replaces every occurrence of `from` in `text` with `to`.
std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string shellWord(std::string_view text) { return "'" + replacingAll(std::string(text), "'", "'\\''") + "'"; }

std::string appleScriptString(std::string_view text) {
  return "\"" + replacingAll(replacingAll(std::string(text), "\\", "\\\\"), "\"", "\\\"") + "\"";
}

}  // namespace basalt::quoting
