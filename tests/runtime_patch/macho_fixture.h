#pragma once

// The test kit's toolchain-made Mach-O images (testkit/macho_images.h) under
// the suite's names, and small tools to look at them and to damage them on
// purpose. The lookups trust the image: they are for the well-formed
// fixtures only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace runtime_patch {

constexpr uint32_t segment64Command = 0x19;
constexpr uint32_t loadDylibCommand = 0xC;
constexpr uint32_t runPathCommand = 0x8000001C;

// The bytes of a fixture image by its file name ("wine", "ws2_32.so", ...).
std::string fixture(std::string_view name);
std::filesystem::path fixturePath(std::string_view name);

uint32_t get32(std::string_view image, size_t offset);
void put32(std::string& image, size_t offset, uint32_t value);

// The offset of the first load command with this cmd; for LC_LOAD_DYLIB and
// LC_RPATH optionally the one whose path is `path`.
size_t commandOffset(std::string_view image, uint32_t cmd, std::string_view path = {});
// The offset of the section header named `name` and of its segment command.
struct SectionHeader {
  size_t segment = 0;
  size_t header = 0;
};
SectionHeader sectionHeader(std::string_view image, std::string_view name);

// What LLVM's Mach-O reader prints for the file: its load commands, or its
// embedded Info.plist.
std::string objdumpLoadCommands(const std::filesystem::path& image);
std::string objdumpInfoPlist(const std::filesystem::path& image);

}  // namespace runtime_patch
