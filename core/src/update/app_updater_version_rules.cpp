// The version comparisons of the update check: release versions against the
// running launcher's, and a release's minimum OS against the running OS.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "basalt/support/decimal_integer.h"
#include "basalt/update/app_updater.h"

namespace basalt {
namespace {

// The non-empty pieces of a dot-separated text.
std::vector<std::string_view> dottedPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // The <= lets the text after the last dot be read. An empty text yields no pieces, and "1..2."
  // gives just "1" and "2".
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > start) pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return pieces;
}

}  // namespace

// Missing trailing pieces and pieces that decimalInteger rejects both count as zero, so "1.2"
// equals "1.2.0", and "1.10" beats "1.9" because 10 > 9.
std::strong_ordering AppUpdater::compareVersions(std::string_view lhs, std::string_view rhs) {
  auto numbers = [](std::string_view text) {
    std::vector<int64_t> values;
    for (auto piece : dottedPieces(text)) values.push_back(decimalInteger(piece).value_or(0));
    return values;
  };
  const auto left = numbers(lhs);
  const auto right = numbers(rhs);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const int64_t a = i < left.size() ? left[i] : 0;
    const int64_t b = i < right.size() ? right[i] : 0;
    if (a != b) return a <=> b;
  }
  return std::strong_ordering::equal;
}

bool AppUpdater::isOSAtLeast(const host::OSVersion& current, std::string_view minimum) {
  std::vector<int64_t> required;
  // Unlike compareVersions, a rejected piece is skipped rather than read as zero, so the pieces
  // after it each move up one place.
  for (auto piece : dottedPieces(minimum)) {
    if (auto value = decimalInteger(piece)) required.push_back(*value);
  }
  // A minimum with no readable numbers puts no limit on the OS.
  if (required.empty()) return true;
  // Padding to three fields makes "11" require 11.0.0; pieces past the third are ignored.
  required.resize(std::max<size_t>(required.size(), 3), 0);
  return std::tuple<int64_t, int64_t, int64_t>(current.major, current.minor, current.patch) >=
         std::tuple(required[0], required[1], required[2]);
}

}  // namespace basalt
