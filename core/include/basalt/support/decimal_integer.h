#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace basalt {

// A decimal integer with an optional leading "+" or "-" and nothing else
// around it; nullopt for anything else, including numbers outside 64 bits.
inline std::optional<int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t largest = static_cast<uint64_t>(INT64_MAX);
  if (magnitude > largest + (negative ? 1 : 0)) return std::nullopt;
  if (negative) return magnitude == largest + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace basalt
