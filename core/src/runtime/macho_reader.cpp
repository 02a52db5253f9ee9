/*
 * Reads little-endian integers from a Mach-O image and walks its load commands one at a time. Each
 * step checks the command's size against the end of the load-command area.
 */
#include "macho_reader.h"

namespace basalt::macho {

uint32_t uint32At(std::string_view image, size_t offset) {
  uint32_t value = 0;
  // Byte i supplies bits 8i to 8i+7, so the bytes 01 02 03 04 read as 0x04030201.
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(image[offset + i])} << (8 * i);
  return value;
}

uint64_t uint64At(std::string_view image, size_t offset) {
  return uint64_t{uint32At(image, offset)} | (uint64_t{uint32At(image, offset + 4)} << 32);
}

std::optional<LoadCommandReader> LoadCommandReader::open(std::string_view image) {
  if (image.size() < headerSize) return std::nullopt;
  if (uint32At(image, 0) != magic64 || uint32At(image, 4) != cpuTypeX86_64) return std::nullopt;
  // 64-bit arithmetic: 32 + sizeofcmds cannot wrap.
  uint64_t commandEnd = headerSize + uint64_t{uint32At(image, 20)};
  if (commandEnd > image.size()) return std::nullopt;
  return LoadCommandReader(image, static_cast<size_t>(commandEnd));
}

LoadCommandReader::Step LoadCommandReader::next(LoadCommand& command) {
  if (offset_ + 8 > commandEnd_) return Step::end;
  uint32_t size = uint32At(image_, offset_ + 4);
  // The subtraction cannot wrap, since the check above keeps offset_ + 8 within commandEnd_.
  if (size < 8 || size > commandEnd_ - offset_) return Step::malformed;
  command = LoadCommand{offset_, uint32At(image_, offset_), size};
  offset_ += size;
  return Step::command;
}

}  // namespace basalt::macho
