/*
 * Reads UTF-8 through one decoder, decodeAt, shared by the line splitter, the trimmer, the
 * validity checks and the repair of invalid bytes; where they go on past a malformed byte they
 * step one byte at a time. Alongside are Latin-1 conversion, ASCII-only case folding and plain
 * substring replacement.
 */
#include "basalt/support/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace basalt::text {
namespace {

// A decoded code point and the number of bytes, 1 to 4, that it took.
struct Decoded {
  char32_t codePoint;
  size_t length;
};

// Decodes one UTF-8 sequence at `at`; nullopt for malformed input.
// `truncated` is set when the bytes end inside an otherwise valid sequence.
std::optional<Decoded> decodeAt(std::string_view s, size_t at, bool* truncated = nullptr) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  size_t length;
  char32_t cp;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a lead byte of 0xF8 or above cannot start a sequence.
    return std::nullopt;
  }
  for (size_t i = 1; i < length; ++i) {
    if (at + i >= s.size()) {
      if (truncated) *truncated = true;
      return std::nullopt;
    }
    uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates; for example C0 80 decodes to 0,
  // below the 0x80 minimum of two-byte forms.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

bool isUnicodeWhitespace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

// Every break ends a piece, so "a\n" gives "a" and "", and empty input gives one empty piece;
// malformed bytes stay in the text.
std::vector<std::string> splitLines(std::string_view s) {
  std::vector<std::string> pieces;
  size_t start = 0;
  size_t at = 0;
  while (at < s.size()) {
    auto decoded = decodeAt(s, at);
    size_t length = decoded ? decoded->length : 1;
    if (decoded && isLineBreak(decoded->codePoint)) {
      pieces.emplace_back(s.substr(start, at - start));
      // CR directly followed by LF counts as one break: "a\r\nb" gives "a" and "b", with no empty
      // piece between.
      if (decoded->codePoint == '\r' && at + 1 < s.size() && s[at + 1] == '\n') ++length;
      start = at + length;
    }
    at += length;
  }
  pieces.emplace_back(s.substr(start));
  return pieces;
}

std::string trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    auto decoded = decodeAt(s, begin);
    if (!decoded || !isUnicodeWhitespace(decoded->codePoint)) break;
    begin += decoded->length;
  }
  // end tracks the byte just past the last non-whitespace code point; a malformed byte counts as
  // non-whitespace, so it is kept.
  size_t end = begin;
  size_t at = begin;
  while (at < s.size()) {
    auto decoded = decodeAt(s, at);
    size_t length = decoded ? decoded->length : 1;
    if (!decoded || !isUnicodeWhitespace(decoded->codePoint)) end = at + length;
    at += length;
  }
  return std::string(s.substr(begin, end - begin));
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    auto decoded = decodeAt(bytes, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

std::string replacingInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    auto decoded = decodeAt(bytes, at);
    if (decoded) {
      out.append(bytes.substr(at, decoded->length));
      at += decoded->length;
    } else {
      // Each invalid byte becomes one U+FFFD and decoding resumes at the next byte, so a
      // three-byte sequence cut to two bytes gives two replacement characters.
      out.append("\xEF\xBF\xBD");
      ++at;
    }
  }
  return out;
}

// Length of the valid prefix before a sequence cut off by the end, the whole size when all is
// valid, nullopt when invalid bytes appear elsewhere; "a" followed by E2 82 gives 1.
std::optional<size_t> utf8LengthBeforeTruncatedTail(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    bool truncated = false;
    auto decoded = decodeAt(bytes, at, &truncated);
    if (!decoded) return truncated ? std::optional<size_t>(at) : std::nullopt;
    at += decoded->length;
  }
  return bytes.size();
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Latin-1 bytes 0x80 to 0xFF map to U+0080 to U+00FF, always two UTF-8 bytes: 0xE9 becomes
      // C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Differing sizes end the comparison before any lowercase copy is made.
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that itself contains `from`
  // is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace basalt::text
