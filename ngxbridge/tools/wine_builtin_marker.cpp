/*
 * Writes Wine's builtin marker into a PE image in memory after three checks, each throwing before
 * any byte changes: a DOS header long enough to hold e_lfanew, a PE header that starts at or past
 * the marker's end, and the PE signature there.
 */
#include "wine_builtin_marker.h"

#include <cstdint>
#include <stdexcept>

namespace lumen_tools {
namespace {

constexpr std::size_t kNewHeaderOffsetField = 0x3c;  // e_lfanew in the DOS header

std::uint32_t readLittleEndian32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The unsigned char cast keeps bytes above 0x7f from sign-extending into the higher bits of
    // the result.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

}  // namespace

void writeWineBuiltinMarker(std::string& image) {
  const std::size_t markerEnd = kWineBuiltinMarkerOffset + kWineBuiltinMarker.size();
  if (image.size() < kNewHeaderOffsetField + 4 || image.compare(0, 2, "MZ") != 0) {
    throw std::runtime_error("not a PE file: no DOS header");
  }
  const std::uint32_t peHeader = readLittleEndian32(image, kNewHeaderOffsetField);
  // The marker ends at 0x40 + 17 = 0x51, so e_lfanew 0x50 fails here while 0x80 passes.
  if (peHeader < markerEnd) {
    // The marker would overwrite the PE signature or the file header.
    throw std::runtime_error("the PE header starts at " + std::to_string(peHeader) +
                             ", inside the marker's bytes; the DOS stub is too short");
  }
  if (image.size() < std::size_t{peHeader} + 4 || image.compare(peHeader, 4, std::string_view("PE\0\0", 4)) != 0) {
    throw std::runtime_error("not a PE file: no PE signature at " + std::to_string(peHeader));
  }
  image.replace(kWineBuiltinMarkerOffset, kWineBuiltinMarker.size(), kWineBuiltinMarker);
}

}  // namespace lumen_tools
