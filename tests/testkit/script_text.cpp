/*
 * Builds text for generated sh scripts.
 */
#include "testkit/script_text.h"

namespace testkit {

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  // Each quote ends the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string replacedAll(std::string text, std::string_view placeholder, std::string_view value) {
  // The search resumes after the inserted value, so a placeholder inside the value is not replaced
  // again.
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace testkit
