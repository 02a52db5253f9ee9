#pragma once

// Text helpers for the shell scripts that the test kit writes as stand-ins.

#include <string>
#include <string_view>

namespace testkit {

// `text` as one single-quoted sh word, whatever it holds.
std::string shellQuoted(std::string_view text);

// `text` with every occurrence of `placeholder` replaced by `value`.
std::string replacedAll(std::string text, std::string_view placeholder, std::string_view value);

}  // namespace testkit
