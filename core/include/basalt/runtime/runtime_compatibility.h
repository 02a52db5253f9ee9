#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "basalt/foundation/app_paths.h"
#include "basalt/runtime/runtime_patch_error.h"

namespace basalt {

// The half-open byte range [start, end) of a section inside an image.
struct ImageRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const ImageRange&) const = default;
};

// The patches that the launcher applies to the Wine engine and the prefix
// before Windows programs run: the host-fix library and the two modules
// relinked to it, the named copies of the Wine loader, and the game's
// borderless window mode. Each is idempotent and says whether it changed
// anything. Malformed images fail with RuntimePatchError
// (an unexpected archive layout); file-system errors pass through.
class RuntimeCompatibility {
 public:
  // Called with each staged binary that must be signed; a throw aborts.
  using SignFunction = std::function<void(const std::filesystem::path&)>;

  // Stages the host-fix library (when its digest differs from the installed
  // one), the named loaders whose Info.plist range differs, and the modules
  // that still load the system library, in a fresh ".hostfix-<UUID>"
  // directory beside the modules; then commits them by renames in that
  // order. The staging directory is removed in every case. A failure before
  // the commit leaves the engine untouched; a failure during it leaves the
  // renames done so far, which the next run completes. True when anything
  // was committed.
  static bool installWineCompatibility(const AppPaths& paths, const std::filesystem::path& library,
                                       const SignFunction& sign);

  // Rewrites the "__info_plist" section of a Wine loader image in place
  // with the identity of `name` (bundle names, executable and identifier),
  // as a one-line XML property list padded with spaces to the section's
  // size. Returns the section's range; no other byte and not the length
  // change. Throws RuntimePatchError for an unusable image and
  // PropertyListError for a section that is not a property list.
  static ImageRange setWineApplicationName(std::string_view name, std::string& image);

  // Points the module's "/usr/lib/libSystem.B.dylib" load command at
  // "@rpath/libpalisade.dylib", NUL-padded in place, when the module has an
  // "@loader_path" run path. False, untouched, when the module already
  // loads the host-fix library. Throws RuntimePatchError naming the
  // module otherwise.
  static bool relinkLibSystem(std::string& image, std::string_view moduleName);

  // Sets the game's window mode 1 to 2 in every user's preferences file
  // (user directories that are symbolic links are not followed); without
  // any preferences file, writes a default one with mode 2 below the
  // "Sikarugir" user when that user exists. True when a file was written.
  static bool setBorderlessIfNeeded(const AppPaths& paths);

  // The XML text of a property list on one line: split at line feeds,
  // empty pieces dropped, spaces and tabs trimmed from each piece.
  static std::string compactPropertyListXml(std::string_view xml);

  // The Wine engine's directory of Unix-side modules, where every patched
  // binary and the host-fix library live.
  static std::filesystem::path unixModuleDir(const AppPaths& paths);
};

}  // namespace basalt
