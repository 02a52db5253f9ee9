#pragma once

// Just enough of the Mach-O format to finish libpalisade after linking and
// to check the result: load commands, the merge of a re-exported library
// that the linker also listed as a plain dependency, and the page hashes of
// an ad hoc code signature. 64-bit little-endian images only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palisade_tools {

inline constexpr uint32_t kLoadDylib = 0xc;
inline constexpr uint32_t kReexportDylib = 0x8000001f;
inline constexpr uint32_t kCodeSignature = 0x1d;

struct LoadCommand {
  size_t offset = 0;  // in the file
  uint32_t command = 0;
  uint32_t size = 0;
};

// The load commands in file order. Throws std::runtime_error when the image
// is not a 64-bit Mach-O or a command runs outside the load-command area.
std::vector<LoadCommand> loadCommands(std::string_view image);

// The library path of a dylib load command.
std::string dylibName(std::string_view image, const LoadCommand& command);

// Where the linker wrote both an LC_LOAD_DYLIB and an LC_REEXPORT_DYLIB of
// one library, keeps a single LC_REEXPORT_DYLIB in the first one's place
// (with its versions and so its binding ordinal) and removes the second.
// Returns the number of merged pairs.
int mergeReexportedDependencies(std::string& image);

// The ad hoc signature's code directory, as far as page hashing needs it.
struct CodeDirectory {
  size_t signatureOffset = 0;  // of the whole signature in the file
  size_t offset = 0;           // of the code directory in the file
  uint32_t flags = 0;
  size_t hashOffset = 0;  // of the first page hash in the file
  uint32_t codeSlots = 0;
  uint32_t codeLimit = 0;
  uint8_t hashSize = 0;
  uint8_t hashType = 0;
  uint32_t pageSize = 0;
  bool hasSignatureBlob = false;  // a CMS signature, i.e. not ad hoc only
};

inline constexpr uint32_t kCodeSignAdhoc = 0x2;
inline constexpr uint8_t kHashTypeSha256 = 2;

// Throws std::runtime_error when there is no well-formed SHA-256 signature.
CodeDirectory codeDirectory(std::string_view image);

// The hash the code directory should hold for `page` of the image as it is.
std::string pageHash(std::string_view image, const CodeDirectory& directory, uint32_t page);
// The hash it does hold.
std::string_view storedPageHash(std::string_view image, const CodeDirectory& directory, uint32_t page);

// Recomputes the stored hash of every page that differs from `before`, the
// image as the linker signed it. Pages left alone keep the linker's hashes.
void rehashChangedPages(std::string& image, std::string_view before);

}  // namespace palisade_tools
