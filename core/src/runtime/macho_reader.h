#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace basalt::macho {

inline constexpr uint32_t magic64 = 0xfeedfacf;
inline constexpr uint32_t cpuTypeX86_64 = 0x01000007;
inline constexpr size_t headerSize = 32;
inline constexpr uint32_t segment64Command = 0x19;
inline constexpr uint32_t loadDylibCommand = 0xC;
inline constexpr uint32_t runPathCommand = 0x8000001C;
inline constexpr size_t segment64Size = 72;
inline constexpr size_t section64Size = 80;

// Little-endian reads; the caller has checked that the bytes are there.
uint32_t uint32At(std::string_view image, size_t offset);
uint64_t uint64At(std::string_view image, size_t offset);

struct LoadCommand {
  size_t offset = 0;  // of the command's first byte in the image
  uint32_t cmd = 0;
  uint32_t size = 0;
};

// Walks the load commands of a 64-bit x86-64 Mach-O image without reading a
// byte outside the image. Every command it returns lies whole inside the
// load-command area, which itself lies inside the image.
class LoadCommandReader {
 public:
  enum class Step { command, end, malformed };

  // nullopt unless the image holds a full header with the 64-bit magic and
  // the x86-64 CPU type, and its load-command area ends inside the image.
  static std::optional<LoadCommandReader> open(std::string_view image);

  // The next command into `command`; `end` once fewer than 8 bytes are left
  // before the command end; `malformed` for a cmdsize below 8 or past the
  // command end (the walk cannot go on after that).
  Step next(LoadCommand& command);

  size_t commandEnd() const { return commandEnd_; }
  // Where the walk stands: the offset after the last command returned.
  size_t offset() const { return offset_; }

 private:
  LoadCommandReader(std::string_view image, size_t commandEnd) : image_(image), commandEnd_(commandEnd) {}

  std::string_view image_;
  size_t commandEnd_;
  size_t offset_ = headerSize;
};

}  // namespace basalt::macho
