#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace basalt::text {

// Splits at every line break that Unicode knows: LF, VT, FF, CR, CR LF,
// NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
// Empty pieces are kept; "a\n\nb" gives "a", "", "b". Text must be UTF-8.
std::vector<std::string> splitLines(std::string_view utf8);

// Removes white space and line breaks (ASCII and the Unicode space
// separators) from both ends.
std::string trim(std::string_view utf8);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool isValidUtf8(std::string_view bytes);

// `text` with every occurrence of `from` replaced by `to`, left to right;
// a replacement is never searched again.
std::string replacingAll(std::string text, std::string_view from, std::string_view to);

// Decodes bytes as UTF-8, putting U+FFFD in place of every byte that does not
// start a well-formed sequence; valid text comes back unchanged.
std::string replacingInvalidUtf8(std::string_view bytes);

// For bytes that are well-formed UTF-8 apart from one incomplete sequence at
// the very end (a character still being written), the length without that
// tail; bytes.size() for valid text; nullopt for malformed text.
std::optional<size_t> utf8LengthBeforeTruncatedTail(std::string_view bytes);

// Decodes ISO Latin-1 bytes into UTF-8 (every byte is a code point).
std::string latin1ToUtf8(std::string_view bytes);

std::string toLowerAscii(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace basalt::text
