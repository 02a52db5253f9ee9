/*
 * Tells which processor a Windows program targets. It checks the MZ header, reads the PE offset at
 * 0x3C, and reads the machine field after the PE signature. windowsProgramMachine reads just the
 * start of a file and hands it to windowsImageMachine.
 */
#include "basalt/runtime/windows_image.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace basalt {

namespace {

// Reads up to 4 little-endian bytes; for example, bytes 4C 01 give 0x014C. Callers check the range
// first.
uint32_t littleEndian(std::string_view bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return value;
}

// The DOS header and the PE header sit in the first kilobytes of a program;
// linkers put the PE header well below this.
constexpr size_t kHeaderWindow = 64 * 1024;

}  // namespace

std::optional<WindowsMachine> windowsImageMachine(std::string_view image) {
  if (image.size() < 0x40 || !image.starts_with("MZ")) return std::nullopt;
  const uint32_t peOffset = littleEndian(image, 0x3C, 4);
  // The first test keeps the subtraction from underflowing; 6 bytes hold the 4-byte signature and
  // the 2-byte machine field.
  if (peOffset > image.size() || image.size() - peOffset < 6) return std::nullopt;
  if (image.substr(peOffset, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  switch (littleEndian(image, peOffset + 4, 2)) {
    case 0x014C:
      return WindowsMachine::x86;
    case 0x8664:
      return WindowsMachine::x86_64;
    case 0xAA64:
      return WindowsMachine::arm64;
    default:
      // A PE image with an unknown machine is other, unlike a non-PE file, which gives nullopt.
      return WindowsMachine::other;
  }
}

std::optional<WindowsMachine> windowsProgramMachine(const std::filesystem::path& program) {
  std::ifstream file(program, std::ios::binary);
  std::string header(kHeaderWindow, '\0');
  file.read(header.data(), static_cast<std::streamsize>(header.size()));
  // A file that cannot be opened reads nothing, so gcount is 0 and the empty header gives nullopt.
  // A PE offset beyond the window also gives nullopt.
  header.resize(static_cast<size_t>(file.gcount()));
  return windowsImageMachine(header);
}

}  // namespace basalt
