/*
 * Edits and checks a 64-bit little-endian Mach-O image held in memory. loadCommands walks the
 * load-command area and checks its lengths, and the other functions work from the offsets it
 * returns. mergeReexportedDependencies collapses duplicated library commands in place without
 * changing the file's size. codeDirectory locates the signature's code directory so that
 * rehashChangedPages can replace the SHA-256 hash of each page that differs from an earlier copy.
 * Malformed input throws std::runtime_error; callers merge first, then rehash, passing the
 * unedited bytes as before.
 */
#include "macho_image.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace palisade_tools {
namespace {

constexpr uint32_t kMagic64 = 0xfeedfacf;
// The 64-bit header is 32 bytes, with the command count at 16 and the commands' total size at 20,
// so the commands occupy [32, 32 + that size).
constexpr size_t kHeaderSize = 32;
constexpr size_t kCommandCountOffset = 16;
constexpr size_t kCommandSizeOffset = 20;
// Offsets inside a dylib_command and a linkedit_data_command.
constexpr size_t kDylibNameOffset = 8;
// Offset and length of the signature blob inside the signature load command.
constexpr size_t kLinkeditDataOffset = 8;
constexpr size_t kLinkeditDataSize = 12;

// Code signature blobs are big-endian.
constexpr uint32_t kSuperBlobMagic = 0xfade0cc0;
constexpr uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr uint32_t kSignatureBlobMagic = 0xfade0b01;
// The index type that marks the code directory among the superblob's entries.
constexpr uint32_t kCodeDirectorySlot = 0;

// Every parse check goes through here, so malformed input always surfaces as one exception type
// carrying a reason.
void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("malformed Mach-O image: ") + what);
}

// The bounds test avoids offset + 4, which could wrap for a huge offset; bytes 01 02 03 04
// assemble to 0x04030201.
uint32_t readLittle32(std::string_view image, size_t offset) {
  require(offset <= image.size() && image.size() - offset >= 4, "field beyond the end of the file");
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(image[offset + i]);
  return value;
}

// Unchecked: callers only write at offsets that a read or loadCommands has already shown lie
// inside the buffer.
void writeLittle32(std::string& image, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Same bounds rule as readLittle32, but most significant byte first.
uint32_t readBig32(std::string_view image, size_t offset) {
  require(offset <= image.size() && image.size() - offset >= 4, "field beyond the end of the file");
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(image[offset + i]);
  return value;
}

uint8_t readByte(std::string_view image, size_t offset) {
  require(offset < image.size(), "field beyond the end of the file");
  return static_cast<uint8_t>(image[offset]);
}

}  // namespace

// Each command must be at least 8 bytes and end inside the declared area, so the walk always
// advances and stays in the buffer; a count larger than fits throws.
std::vector<LoadCommand> loadCommands(std::string_view image) {
  require(readLittle32(image, 0) == kMagic64, "not a 64-bit little-endian image");
  uint32_t count = readLittle32(image, kCommandCountOffset);
  size_t end = kHeaderSize + readLittle32(image, kCommandSizeOffset);
  require(end <= image.size(), "load commands beyond the end of the file");
  std::vector<LoadCommand> commands;
  size_t offset = kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    require(end - offset >= 8, "load command beyond the load-command area");
    LoadCommand command{offset, readLittle32(image, offset), readLittle32(image, offset + 4)};
    require(command.size >= 8 && command.size <= end - offset, "load command of impossible size");
    commands.push_back(command);
    offset += command.size;
  }
  return commands;
}

// Text from the command's name offset to the first NUL, cut at the command's end when no NUL
// follows.
std::string dylibName(std::string_view image, const LoadCommand& command) {
  uint32_t nameOffset = readLittle32(image, command.offset + kDylibNameOffset);
  require(nameOffset < command.size, "library name outside its load command");
  std::string_view area = image.substr(command.offset + nameOffset, command.size - nameOffset);
  return std::string(area.substr(0, area.find('\0')));
}

// Repeats until no LC_REEXPORT_DYLIB shares its name with an LC_LOAD_DYLIB and returns the number
// of pairs merged; zero leaves the image untouched.
int mergeReexportedDependencies(std::string& image) {
  int merged = 0;
  for (bool again = true; again;) {
    again = false;
    auto commands = loadCommands(image);
    for (const auto& reexport : commands) {
      if (reexport.command != kReexportDylib) continue;
      auto name = dylibName(image, reexport);
      auto plain = std::find_if(commands.begin(), commands.end(), [&](const LoadCommand& c) {
        return c.command == kLoadDylib && dylibName(image, c) == name;
      });
      if (plain == commands.end()) continue;

      // The plain entry carries the stub's versions and the ordinal that the
      // bindings use; it becomes the re-export, and the other one goes.
      writeLittle32(image, plain->offset, kReexportDylib);
      // plain->offset was already written above while still valid; after the move a later command
      // sits reexport.size bytes lower.
      size_t areaEnd = kHeaderSize + readLittle32(image, kCommandSizeOffset);
      size_t removedEnd = reexport.offset + reexport.size;
      // Shifting the later commands down and zeroing the freed tail keeps the file length, which
      // rehashChangedPages requires; with the area ending at 1000 and a 56-byte command removed,
      // bytes 944 to 1000 become zero.
      std::memmove(image.data() + reexport.offset, image.data() + removedEnd, areaEnd - removedEnd);
      std::fill(image.begin() + static_cast<std::ptrdiff_t>(areaEnd - reexport.size),
                image.begin() + static_cast<std::ptrdiff_t>(areaEnd), '\0');
      writeLittle32(image, kCommandCountOffset, readLittle32(image, kCommandCountOffset) - 1);
      writeLittle32(image, kCommandSizeOffset, readLittle32(image, kCommandSizeOffset) - reexport.size);
      ++merged;
      again = true;
      // The collected offsets are stale after the move, so the scan restarts with a fresh walk.
      break;
    }
  }
  return merged;
}

// Requires SHA-256 with 32-byte hashes, a signed range inside the file and one stored hash per
// page, so pages can be rehashed.
CodeDirectory codeDirectory(std::string_view image) {
  auto commands = loadCommands(image);
  auto signature =
      std::find_if(commands.begin(), commands.end(), [](const LoadCommand& c) { return c.command == kCodeSignature; });
  require(signature != commands.end(), "no code signature");
  size_t blob = readLittle32(image, signature->offset + kLinkeditDataOffset);
  size_t blobSize = readLittle32(image, signature->offset + kLinkeditDataSize);
  require(blob <= image.size() && blobSize <= image.size() - blob, "code signature beyond the end of the file");
  require(readBig32(image, blob) == kSuperBlobMagic, "code signature is not a superblob");

  CodeDirectory directory;
  directory.signatureOffset = blob;
  bool found = false;
  // Index entries of type and offset, 8 bytes each, follow the 12-byte header; capping the count
  // at blobSize / 8 bounds the loop.
  uint32_t count = readBig32(image, blob + 8);
  require(count <= blobSize / 8, "too many code signature entries");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = readBig32(image, blob + 12 + 8 * i);
    size_t offset = blob + readBig32(image, blob + 16 + 8 * i);
    require(offset < blob + blobSize, "code signature entry outside the signature");
    uint32_t magic = readBig32(image, offset);
    // A signature blob longer than its 8-byte header is noted wherever it sits in the index.
    if (magic == kSignatureBlobMagic && readBig32(image, offset + 4) > 8) directory.hasSignatureBlob = true;
    if (type != kCodeDirectorySlot) continue;
    require(magic == kCodeDirectoryMagic, "first code signature entry is not a code directory");
    found = true;
    directory.offset = offset;
    directory.flags = readBig32(image, offset + 12);
    directory.hashOffset = offset + readBig32(image, offset + 16);
    directory.codeSlots = readBig32(image, offset + 28);
    directory.codeLimit = readBig32(image, offset + 32);
    directory.hashSize = readByte(image, offset + 36);
    directory.hashType = readByte(image, offset + 37);
    // Shifts 9 to 16 give pages of 512 to 65536 bytes.
    uint8_t pageShift = readByte(image, offset + 39);
    require(pageShift >= 9 && pageShift <= 16, "unusual code signature page size");
    directory.pageSize = 1u << pageShift;
  }
  require(found, "no code directory");
  require(directory.hashType == kHashTypeSha256 && directory.hashSize == 32, "code directory does not use SHA-256");
  require(directory.codeLimit <= image.size(), "signed range beyond the end of the file");
  // One slot per page, the last possibly partial: codeLimit 10000 with 4096-byte pages needs 3
  // slots.
  require(directory.codeSlots == (directory.codeLimit + directory.pageSize - 1) / directory.pageSize,
          "page count does not match the signed range");
  // Dividing the remaining bytes avoids overflowing hashOffset + codeSlots * hashSize.
  require(directory.hashOffset <= image.size() &&
              (image.size() - directory.hashOffset) / directory.hashSize >= directory.codeSlots,
          "page hashes beyond the end of the file");
  return directory;
}

// The final page stops at codeLimit: page 2 of codeLimit 10000 covers bytes 8192 to 10000.
std::string pageHash(std::string_view image, const CodeDirectory& directory, uint32_t page) {
  size_t begin = static_cast<size_t>(page) * directory.pageSize;
  size_t end = std::min<size_t>(begin + directory.pageSize, directory.codeLimit);
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (begin > end || EVP_Digest(image.data() + begin, end - begin, reinterpret_cast<unsigned char*>(digest.data()),
                                &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot hash page " + std::to_string(page));
  }
  digest.resize(length);
  return digest;
}

// Relies on codeDirectory's checks to keep any page below codeSlots inside the image.
std::string_view storedPageHash(std::string_view image, const CodeDirectory& directory, uint32_t page) {
  return image.substr(directory.hashOffset + static_cast<size_t>(page) * directory.hashSize, directory.hashSize);
}

// Pages whose signed bytes match before keep their stored hash; each changed page's slot is
// overwritten in place.
void rehashChangedPages(std::string& image, std::string_view before) {
  require(image.size() == before.size(), "edited image changed its size");
  auto directory = codeDirectory(image);
  for (uint32_t page = 0; page < directory.codeSlots; ++page) {
    size_t begin = static_cast<size_t>(page) * directory.pageSize;
    size_t length = std::min<size_t>(directory.pageSize, directory.codeLimit - begin);
    if (std::string_view(image).substr(begin, length) == before.substr(begin, length)) continue;
    auto hash = pageHash(image, directory, page);
    image.replace(directory.hashOffset + static_cast<size_t>(page) * directory.hashSize, hash.size(), hash);
  }
}

}  // namespace palisade_tools
