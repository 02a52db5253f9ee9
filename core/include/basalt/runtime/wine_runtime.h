#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/process.h"

namespace basalt {

// A Windows program of the prefix and the arguments it is started with.
struct WindowsProgram {
  // The program's path below drive_c, starting with "/" ("/LGC_Install.exe").
  std::string pathBelowDriveC;
  std::vector<std::string> arguments;
};

// The Wine that runs the wrapper's Windows programs: the engine inside the
// wrapper, fetched and patched with it (the Mac), or the machine's own Wine,
// shared by every prefix of the machine (Linux). It says which executables
// the wrapper's processes run, how a process is tied to the wrapper, and how
// a program of the wrapper and a new prefix are started. A plain value,
// chosen once by the composition root.
class WineRuntime {
 public:
  // The wrapper's own engine, started through the wrapper's "Sikarugir".
  static WineRuntime wrapperEngine() { return WineRuntime(std::nullopt); }
  // The machine's Wine at `wine` (Debian's /usr/bin/wine, a script that
  // runs the real loader, or the loader itself).
  static WineRuntime machineWine(std::filesystem::path wine) { return WineRuntime(std::move(wine)); }

  // True for the wrapper's own engine: it is unpacked, patched and signed as
  // part of the wrapper, and its starter reads the program to run from the
  // wrapper's Info.plist.
  bool isWrapperEngine() const { return !machineWine_; }

  // The executables whose processes may be the wrapper's, as the process
  // monitor hands them to its lister; only those that exist count there.
  std::vector<std::filesystem::path> executables(const AppPaths& paths) const;
  // Whether a process's first argument names one of the machine Wine's
  // loaders: for its first moments every Windows process of that Wine runs
  // with the loader as its first argument and the program as the second.
  // The wrapper's engine names the program first from the start.
  bool isLoader(std::string_view argument) const;
  // Whether process `pid`, which runs one of the executables, is this
  // wrapper's: always for the wrapper's own engine; for the machine's Wine,
  // when its WINEPREFIX names the wrapper's prefix (spelled alike, or the
  // same folder). A process whose environment cannot be read is not.
  bool ownsProcess(int32_t pid, const AppPaths& paths) const;

  // The start of a program of the wrapper, with WINEPREFIX set to the
  // prefix and the support root as the working directory. The wrapper's
  // engine starts the program its Info.plist names, so `program` is only
  // read for the machine's Wine, which is given its Windows path; the
  // machine's Wine also gets a UTF-8 locale when the launcher's is not one,
  // since Wine cannot start programs or make folders with non-ASCII names
  // under any other, and the wrapper's DLL folder on WINEDLLPATH (see
  // builtinModuleDir), as does the prefix creation.
  ProcessSpec programStart(const AppPaths& paths, const WindowsProgram& program) const;
  // The creation of a new prefix: the template's own prefix creator, or
  // `wine wineboot -i`.
  ProcessSpec prefixCreation(const AppPaths& paths) const;
  // Whether the wrapper holds what starting a program needs: the starter
  // executable of the wrapper's engine, or the Info.plist that names the
  // program for the machine's Wine.
  bool canStartPrograms(const AppPaths& paths) const;
  // Where this Wine looks for the wrapper's own builtin 64-bit Windows
  // modules: the engine's "lib/wine/x86_64-windows", or for the machine's
  // Wine the wrapper's "Contents/SharedSupport/wine-dlls/x86_64-windows",
  // whose parent every start and prefix creation puts on WINEDLLPATH. Wine
  // takes a module from there only when it carries Wine's builtin marker,
  // and binds its Unix side from the "x86_64-unix" folder beside it.
  std::filesystem::path builtinModuleDir(const AppPaths& paths) const;

  // The Windows path of a program below drive_c: "/Program Files/x.exe"
  // gives "C:\Program Files\x.exe".
  static std::string windowsPath(std::string_view pathBelowDriveC);
  // Whether a locale by the environment's rule (LC_ALL, else LC_CTYPE, else
  // LANG; empty values skipped) uses UTF-8.
  static bool localeUsesUtf8(const char* lcAll, const char* lcCtype, const char* lang);

 private:
  explicit WineRuntime(std::optional<std::filesystem::path> machineWine) : machineWine_(std::move(machineWine)) {}
  // The machine Wine's real executables: lsof finds processes by those, not
  // by the scripts that start them.
  std::vector<std::filesystem::path> machineExecutables() const;
  ProcessSpec baseSpec(const AppPaths& paths, std::filesystem::path executable,
                       std::vector<std::string> arguments) const;
  // The wrapper's folder in the layout of Wine's DLL directories: modules
  // in "x86_64-windows", their Unix sides in "x86_64-unix".
  std::filesystem::path dllDirectory(const AppPaths& paths) const;

  std::optional<std::filesystem::path> machineWine_;
};

}  // namespace basalt
