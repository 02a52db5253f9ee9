/*
 * Helpers that the runtime_patch tests use to load Mach-O fixture images and to read or edit their
 * little-endian 64-bit headers by hand. commandOffset and sectionHeader walk the load commands
 * from the end of the 32-byte header, bounded by sizeofcmds at offset 20, stepping by each
 * command's cmdsize at +4. The objdump helpers run the configured objdump through the wrapper's
 * tool runner and return what it prints.
 */
#include "macho_fixture.h"

#include <stdexcept>

#include "basalt/wrapper/wrapper_manager.h"
#include "basalt/wrapper/wrapper_tool.h"
#include "testkit/macho_images.h"
#include "testkit/tool_runs.h"

namespace runtime_patch {

std::filesystem::path fixturePath(std::string_view name) { return testkit::machoImagePath(name); }

std::string fixture(std::string_view name) { return testkit::machoImage(name); }

// Little-endian assembly: the bytes 01 02 00 00 give 0x201; at() throws out_of_range if the four
// bytes pass the end.
uint32_t get32(std::string_view image, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(image.at(offset + i))} << (8 * i);
  return value;
}

// The inverse of get32: it writes the low byte first and throws rather than growing the image.
void put32(std::string& image, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) image.at(offset + i) = static_cast<char>(value >> (8 * i));
}

size_t commandOffset(std::string_view image, uint32_t cmd, std::string_view path) {
  const size_t end = 32 + get32(image, 20);
  for (size_t offset = 32; offset < end; offset += get32(image, offset + 4)) {
    if (get32(image, offset) != cmd) continue;
    // An empty path takes the first command of that type; otherwise the name at the command's
    // offset field (+8) is compared up to its first NUL.
    if (path.empty()) return offset;
    std::string_view text = image.substr(offset + get32(image, offset + 8));
    if (text.substr(0, text.find('\0')) == path) return offset;
  }
  throw std::runtime_error("fixture has no such load command");
}

SectionHeader sectionHeader(std::string_view image, std::string_view name) {
  const size_t end = 32 + get32(image, 20);
  for (size_t offset = 32; offset < end; offset += get32(image, offset + 4)) {
    if (get32(image, offset) != segment64Command) continue;
    // nsects sits at +64 of a 64-bit segment command; its 80-byte section headers start at +72.
    for (uint32_t i = 0; i < get32(image, offset + 64); ++i) {
      size_t header = offset + 72 + 80 * i;
      std::string_view field = image.substr(header, 16);
      // sectname is 16 bytes, NUL-padded unless full; both the segment's offset and the header's
      // offset are returned.
      if (field.substr(0, field.find('\0')) == name) return {offset, header};
    }
  }
  throw std::runtime_error("fixture has no such section");
}

std::string objdumpLoadCommands(const std::filesystem::path& image) {
  return basalt::runWrapperTool(
      testkit::toolRun(RUNTIME_PATCH_OBJDUMP, {"--macho", "--private-headers", image.string()}));
}

std::string objdumpInfoPlist(const std::filesystem::path& image) {
  return basalt::runWrapperTool(testkit::toolRun(RUNTIME_PATCH_OBJDUMP, {"--macho", "--info-plist", image.string()}));
}

}  // namespace runtime_patch
