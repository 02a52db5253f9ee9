// Relinking a Wine module from the system C library to the host-fix
// library, in place: the module's load command keeps its size and the new
// path, shorter than the old, is padded with NULs.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "basalt/support/text.h"
#include "macho_reader.h"

namespace basalt {

namespace {

constexpr std::string_view systemLibraryPath = "/usr/lib/libSystem.B.dylib";
constexpr std::string_view hostFixLoadPath = "@rpath/libpalisade.dylib";
constexpr std::array<std::string_view, 2> relinkedLoadPaths{"@rpath/libpalisade.dylib",
                                                            "@loader_path/libpalisade.dylib"};
constexpr std::array<std::string_view, 2> loaderRunPaths{"@loader_path", "@loader_path/"};

// The path string of an LC_LOAD_DYLIB or LC_RPATH command, with the offset
// where it starts; nullopt when the command cannot hold one.
struct PathString {
  size_t start = 0;
  std::string_view text;
};

std::optional<PathString> pathString(std::string_view image, const macho::LoadCommand& command) {
  if (command.size < 12) return std::nullopt;
  uint32_t stringOffset = macho::uint32At(image, command.offset + 8);
  if (stringOffset < 12 || stringOffset >= command.size) return std::nullopt;
  size_t start = command.offset + stringOffset;
  std::string_view area = image.substr(start, command.size - stringOffset);
  size_t nul = area.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  std::string_view text = area.substr(0, nul);
  if (!text::isValidUtf8(text)) return std::nullopt;
  return PathString{start, text};
}

[[noreturn]] void failRelink(std::string_view moduleName) {
  throw RuntimePatchError("Не удалось перелинковать " + std::string(moduleName) + " с libpalisade.dylib.");
}

bool isOneOf(std::string_view value, const auto& candidates) {
  return std::find(candidates.begin(), candidates.end(), value) != candidates.end();
}

}  // namespace

bool RuntimeCompatibility::relinkLibSystem(std::string& image, std::string_view moduleName) {
  auto reader = macho::LoadCommandReader::open(image);
  if (!reader) failRelink(moduleName);

  std::optional<ImageRange> systemLibraryName;  // from the string's start to the command's end
  bool hasLoaderRunPath = false;
  macho::LoadCommand command;
  for (;;) {
    auto step = reader->next(command);
    if (step == macho::LoadCommandReader::Step::end) break;
    if (step == macho::LoadCommandReader::Step::malformed) failRelink(moduleName);
    if (command.cmd != macho::loadDylibCommand && command.cmd != macho::runPathCommand) continue;
    auto path = pathString(image, command);
    if (!path) failRelink(moduleName);
    if (command.cmd == macho::loadDylibCommand) {
      if (isOneOf(path->text, relinkedLoadPaths)) return false;
      // A library named twice: the last command is the one rewritten.
      if (path->text == systemLibraryPath) systemLibraryName = ImageRange{path->start, command.offset + command.size};
    } else if (isOneOf(path->text, loaderRunPaths)) {
      hasLoaderRunPath = true;
    }
  }
  if (reader->offset() != reader->commandEnd() || !hasLoaderRunPath || !systemLibraryName) failRelink(moduleName);
  const size_t room = systemLibraryName->end - systemLibraryName->start;
  if (hostFixLoadPath.size() >= room) failRelink(moduleName);

  std::memcpy(image.data() + systemLibraryName->start, hostFixLoadPath.data(), hostFixLoadPath.size());
  std::memset(image.data() + systemLibraryName->start + hostFixLoadPath.size(), 0, room - hostFixLoadPath.size());
  return true;
}

}  // namespace basalt
