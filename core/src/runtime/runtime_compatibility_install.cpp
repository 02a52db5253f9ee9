// Installing the host fix and the named loaders into the Wine engine:
// everything is prepared in a staging directory and committed by renames.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/scoped_directory.h"
#include "basalt/support/sha256.h"
#include "basalt/support/uuid.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

constexpr const char* installedLibraryName = "libpalisade.dylib";
// Modules whose system C library link is rewritten to the installed library.
constexpr std::array<const char*, 2> relinkedModules{"ws2_32.so", "ntdll.so"};

// A fully prepared file in the staging directory, waiting to be renamed over its destination.
struct PendingReplacement {
  fs::path destination;
  fs::path staged;
};

// A failure reading the new library propagates; only a failure reading the installed copy counts
// as a mismatch.
bool sameDigest(const fs::path& library, const fs::path& installed) {
  const std::string wanted = fileSha256Hex(library);
  try {
    return fileSha256Hex(installed) == wanted;
  } catch (const std::exception&) {
    return false;  // an installed copy that cannot be read is replaced
  }
}

// Whether `existing` holds exactly the patched bytes inside `range`.
bool isUpToDate(const fs::path& existing, std::string_view patched, ImageRange range) {
  std::string current;
  try {
    current = readFile(existing);
  } catch (const fs::filesystem_error&) {
    return false;
  }
  if (current.size() < range.end) return false;
  const size_t length = range.end - range.start;
  return std::string_view(current).substr(range.start, length) == patched.substr(range.start, length);
}

void renameInto(const PendingReplacement& replacement) {
  if (std::rename(replacement.staged.c_str(), replacement.destination.c_str()) != 0) {
    // Falls back to EIO so the thrown error never carries a zero code.
    int error = errno != 0 ? errno : EIO;
    throw std::system_error(error, std::generic_category(), "rename " + replacement.destination.string());
  }
}

}  // namespace

fs::path RuntimeCompatibility::unixModuleDir(const AppPaths& paths) { return paths.wineDir() / "lib/wine/x86_64-unix"; }

bool RuntimeCompatibility::installWineCompatibility(const AppPaths& paths, const fs::path& library,
                                                    const SignFunction& sign) {
  const fs::path moduleDir = unixModuleDir(paths);
  // A hidden, per-run name inside the module directory keeps the final renames within one
  // directory.
  const fs::path stagingDir = moduleDir / (".hostfix-" + makeUUIDString());
  fs::create_directory(stagingDir);
  ScopedDirectory staging(stagingDir);
  std::vector<PendingReplacement> pending;

  const fs::path installedLibrary = moduleDir / installedLibraryName;
  if (!sameDigest(library, installedLibrary)) {
    const fs::path staged = staging / installedLibraryName;
    fs::copy_file(library, staged);
    pending.push_back({installedLibrary, staged});
  }

  // The loader is read once; each named copy is patched from a fresh copy of it.
  const std::string loader = readFile(paths.wineUnixBinary());
  for (const fs::path& namedLoader : paths.namedWineLoaders()) {
    std::string patched = loader;
    // The copy's file name becomes its application name and selects its bundle identifier.
    const ImageRange range = setWineApplicationName(namedLoader.filename().string(), patched);
    if (isUpToDate(namedLoader, patched, range)) continue;
    const fs::path staged = staging / namedLoader.filename();
    // Signing happens after the write and before the rename, so the signature covers the final
    // bytes.
    writeFileAtomically(staged, patched, fs::perms(0755));
    sign(staged);
    pending.push_back({namedLoader, staged});
  }

  for (const char* moduleName : relinkedModules) {
    const fs::path module = moduleDir / moduleName;
    std::string image = readFile(module);
    // False when the module already links the host-fix library, so nothing is staged for it.
    if (!relinkLibSystem(image, moduleName)) continue;
    const fs::path staged = staging / moduleName;
    // The module keeps its current permissions.
    writeFileAtomically(staged, image, fs::status(module).permissions());
    sign(staged);
    pending.push_back({module, staged});
  }

  // Renames run only after every file is staged, so a failure while preparing leaves the
  // installation untouched. A rename that fails partway leaves the earlier renames in place.
  for (const PendingReplacement& replacement : pending) renameInto(replacement);
  return !pending.empty();
}

}  // namespace basalt
