// The .NET Framework 4 runtime that the mod catalog needs: its files and its
// registration in system.reg.
#include <array>
#include <fstream>

#include "basalt/game/most_compatibility.h"
#include "basalt/game/most_registry.h"
#include "game_files.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// hasRuntime requires clr.dll in both framework folders and a native mscoree.dll in both system
// folders.
constexpr std::array<const char*, 2> kFrameworkFolders = {"Framework", "Framework64"};
constexpr std::array<const char*, 2> kSystemFolders = {"system32", "syswow64"};

fs::path clrDll(const AppPaths& paths, const char* framework) {
  return paths.driveCDir() / "windows/Microsoft.NET" / framework / "v4.0.30319/clr.dll";
}

// With the error_code overload, a path that cannot be examined counts as absent instead of
// throwing.
bool isPresent(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// A real mscoree.dll is a PE file; Wine's placeholder is one too, but says
// "Wine builtin DLL" in its DOS header (at offset 0x40).
bool isNativeMscoree(const fs::path& dll) {
  static constexpr std::string_view kWinePlaceholderMark = "Wine builtin DLL";
  std::ifstream file(dll, std::ios::binary);
  if (!file) return false;
  // 96 bytes span the DOS header and the 16-character mark starting at 0x40 (bytes 64 to 79); a
  // shorter or unreadable file counts as not native.
  std::array<char, 96> header{};
  file.read(header.data(), header.size());
  if (file.gcount() != static_cast<std::streamsize>(header.size())) return false;
  std::string_view bytes(header.data(), header.size());
  return bytes.starts_with("MZ") && bytes.find(kWinePlaceholderMark) == std::string_view::npos;
}

}  // namespace

bool MostCompatibility::hasRuntime(const AppPaths& paths) {
  for (const char* framework : kFrameworkFolders) {
    if (!isPresent(clrDll(paths, framework))) return false;
  }
  for (const char* system : kSystemFolders) {
    if (!isNativeMscoree(paths.driveCDir() / "windows" / system / "mscoree.dll")) return false;
  }
  return true;
}

// An unreadable system.reg counts as lacking the required version.
bool MostCompatibility::hasRequiredVersion(const AppPaths& paths) {
  if (!hasRuntime(paths)) return false;
  auto systemReg = game::readUtf8FileIfPossible(paths.winePrefixDir() / "system.reg");
  return systemReg && most_registry::registersNetFramework48(*systemReg);
}

// Strips the registration only when the runtime is incomplete and neither clr.dll exists, so a
// half-installed runtime keeps its keys; the file is rewritten only if the text changed.
void MostCompatibility::removeMissingRuntimeRegistration(const AppPaths& paths) {
  if (hasRuntime(paths)) return;
  for (const char* framework : kFrameworkFolders) {
    if (isPresent(clrDll(paths, framework))) return;
  }
  fs::path file = paths.winePrefixDir() / "system.reg";
  std::string text = game::readUtf8File(file);
  std::string updated = most_registry::withoutNetFramework4Registration(text);
  if (updated != text) game::rewriteFile(file, updated);
}

}  // namespace basalt
