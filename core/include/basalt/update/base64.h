#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace basalt::base64 {

// Decodes standard Base64 (RFC 4648 alphabet with "+" and "/") strictly: the
// length is a multiple of 4, "=" appears only as one or two final padding
// characters, the unused bits before the padding are zero, and nothing else
// (no white space, no line breaks, no URL-safe letters) is accepted. Nullopt
// for anything else. The empty text decodes to no bytes.
std::optional<std::string> decodeStrict(std::string_view text);

}  // namespace basalt::base64
