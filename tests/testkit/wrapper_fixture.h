#pragma once

// Builds the two outside components of the wrapper for tests: a Sikarugir
// wrapper template archive and a Wine engine archive, laid out as the
// launcher relies on them, or the same wrapper already in place below a
// support root.
//
// The engine is real where the launcher edits it: its loader "wine" and its
// modules "ws2_32.so" and "ntdll.so" are the toolchain-made Mach-O images of
// testkit/macho_images.h, so the runtime patches run for real on a wrapper
// made from it (with testkit::hostResolverLibrary() as the host-fix library
// and testkit::RecordingTools for codesign). The template's own DXMT
// "d3d11.dll" is no known build, so preparing the built-in DXMT fails on it;
// a build that must succeed passes makeDXMTArchive() instead.
//
// The template's "Contents/MacOS/Sikarugir" is a bash script that honours the
// launcher's contract:
//   - "Sikarugir WSS-wineprefixcreate" starts the Wine server and creates the
//     prefix ($WINEPREFIX, else "Contents/SharedSupport/prefix" of its own
//     bundle) with drive_c, the profile drive_c/users/Sikarugir and
//     drive_c/users/<user> linked to it, drive_c/windows/system32, both
//     "Program Files", dosdevices/c: and z:, Wine's placeholder mscoree.dll
//     in system32 and syswow64, and the three registry files; exits 0. As Wine's does, the server outlives the command:
//     the engine's "bin/wineserver" keeps running for a few seconds (setServerLinger()) in a session of its own, with
//     no stream of the command's, so it is a wrapper process for the process monitor while whoever waited for the
//     command has its answer.
//   - "Sikarugir" without arguments reads "Program Name and Path" and
//     "Program Flags" from "Contents/Info.plist" and, when that program
//     exists below drive_c, runs the engine's stand-in image with argv[0] set
//     to the program's Windows path ("C:\Games\Tanki\TANKI.EXE"), so that
//     `lsof` and the kernel show it exactly as they show a Wine process. It
//     waits for the program (and the program's successor, if one was
//     chosen) and exits with the status chosen for it, of which a process
//     status keeps the low 8 bits as Wine's does (3010 ends it with 194); a
//     missing program makes it exit 53 at once. A program may leave files in
//     the prefix as it ends, as the .NET and mod catalog installers do (see
//     Installs). A TERM ends it at any moment with 143 and ends the program
//     with it.
// The stand-in image is a copy of /bin/sleep at the engine's
// "lib/wine/x86_64-unix/wine-treadbox", a wrapper executable that no runtime
// patch touches; the server is another copy at "bin/wineserver". Every run is
// recorded (see runs()) and every outcome can be chosen beforehand (see
// setProgramBehaviour(), failPrefixCreation(), setServerLinger()).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/host/process.h"
#include "basalt/wrapper/wrapper_manager.h"

namespace testkit {

// What a program leaves in the prefix as its own run ends (before any
// successor starts), as the outside installers do as far as the launcher
// looks. Whatever its exit status: a test that fails an installer chooses
// whether it installed anything first. A program ended early installs nothing.
enum class Installs {
  nothing,
  // .NET 4.0: clr.dll in both framework folders, a native mscoree.dll in
  // system32 and syswow64 in place of Wine's placeholder, and the v4 Full
  // setup key of system.reg with Install and Version but no Release.
  dotNet40,
  // .NET 4.8: the same runtime files and the key with Release 0x80eb1
  // (528049, the number 4.8 registers on Windows 7).
  dotNet48,
  // The mod catalog: "Program Files/Lesta/Most Tanki/Tanki.Most.exe".
  mostCatalog,
};

// What a program started by the fixture's Sikarugir does.
struct ProgramBehaviour {
  double startDelaySeconds = 0;  // Sikarugir waits this long before the program appears
  double lifetimeSeconds = 30;   // then the program runs this long; 0 exits at once
  int exitStatus = 0;            // Sikarugir's status once the program has ended
  // When set, the program hands over to this Windows program (a full Windows
  // path) as it ends, as an installer starts what it installed: it runs
  // under the same stand-in image for `successorLifetimeSeconds`, and
  // Sikarugir waits for it too.
  std::string successor;
  double successorLifetimeSeconds = 30;
  Installs installs = Installs::nothing;
};

// One run of the fixture's Sikarugir, as it recorded it on start.
struct SikarugirRun {
  bool createdPrefix = false;               // "WSS-wineprefixcreate"; else a plain start
  std::string program;                      // "Program Name and Path" (plain start)
  std::string flags;                        // "Program Flags" (plain start)
  std::optional<std::string> winePrefix;    // WINEPREFIX, nullopt when unset
  std::optional<std::string> dllOverrides;  // WINEDLLOVERRIDES, nullopt when unset
  // The Windows version Wine reported as the run began ("Version" of
  // [Software\\Wine] in user.reg); nullopt when none was set.
  std::optional<std::string> windowsVersion;
  std::filesystem::path workingDirectory;
};

struct TemplateSpec {
  std::string bundleName = "Sikarugir Template.app";
  // When set, the archive holds this folder with the bundle inside, as
  // versioned template archives do.
  std::string enclosingFolder;
  // "Contents/MacOS/launcher": a symbolic link to "Sikarugir", else a
  // regular copy of it; none at all without `hasLauncher`.
  bool launcherIsSymlink = true;
  bool hasLauncher = true;
  // The template's own "Program Name and Path"; empty leaves the key out.
  std::string programPath = "/windows/system32/winecfg.exe";
  // The template's DXMT, "Contents/Frameworks/renderer/dxmt/wine/x86_64-windows/d3d11.dll".
  std::string d3d11 = "DXMT d3d11.dll stand-in";
  // A prefix shipped inside the template ("Contents/SharedSupport/prefix",
  // with drive_c/template-prefix.txt), which a build must replace.
  bool withOwnPrefix = false;
};

struct EngineSpec {
  // "wine", or "wswine.bundle" as some engine builds name it.
  std::string topDirectory = "wine";
  // The files of "lib/wine/x86_64-unix" by name, with their bytes: the
  // loader and the two modules that the runtime patches edit, by default
  // the real images. A test of a failure path puts other bytes here, e.g.
  // testkit::machoImage("wine-small") or "no-rpath.so".
  std::map<std::string, std::string> unixFiles = realUnixFiles();

  static std::map<std::string, std::string> realUnixFiles();
};

class WrapperFixture {
 public:
  // Where the stand-in image sits, relative to the engine directory.
  static constexpr const char* standInRelativePath = "lib/wine/x86_64-unix/wine-treadbox";

  // `workDirectory` (created if needed) receives the archives and the
  // control files; it must outlive every wrapper made from this fixture.
  explicit WrapperFixture(std::filesystem::path workDirectory);

  // Writes a gzip-compressed tar archive of the template into the work
  // directory and returns its path.
  std::filesystem::path makeTemplateArchive(const TemplateSpec& spec = {},
                                            std::string_view fileName = "Sikarugir-Template.tar.gz") const;
  // The same for the engine; its top directory is spec.topDirectory.
  std::filesystem::path makeEngineArchive(const EngineSpec& spec = {},
                                          std::string_view fileName = "Wine-Engine.tar.gz") const;
  // The same for a separate DXMT layer: a versioned folder holding
  // "x86_64-unix/winemetal.so" and "x86_64-windows/d3d11.dll".
  std::filesystem::path makeDXMTArchive(std::string_view fileName = "DXMT.tar.gz") const;

  // Lays out a finished wrapper below `paths` without the launcher's build:
  // the bundle at wrapperApp ("launcher" a copy of "Sikarugir"), the engine
  // at wineDir and, with `createPrefix`, a prefix made by running
  // "Sikarugir WSS-wineprefixcreate" (recorded like any run). The server of
  // that run is ended before this returns, as it would be long gone in a
  // wrapper installed earlier.
  void installWrapper(const basalt::AppPaths& paths, const TemplateSpec& templateSpec = {},
                      const EngineSpec& engineSpec = {}, bool createPrefix = true) const;

  // Chooses what the program with this file name (any letter case) does
  // when Sikarugir starts it; the default is ProgramBehaviour{}.
  void setProgramBehaviour(std::string_view programFileName, const ProgramBehaviour& behaviour) const;
  // Makes "WSS-wineprefixcreate" fail with this status (0: succeed again).
  // The server starts and lingers either way, as Wine's does.
  void failPrefixCreation(int exitStatus) const;
  // How long the Wine server keeps running after "WSS-wineprefixcreate"
  // (3 s unless set); 0 starts none.
  void setServerLinger(double seconds) const;
  // Every run of a Sikarugir made by this fixture, oldest first.
  std::vector<SikarugirRun> runs() const;
  // The file where each run appends one line as it starts, for a stand-in
  // that must know how many runs came before it.
  std::filesystem::path runLog() const { return controlDirectory_ / "runs.log"; }

  // Starts the stand-in image of the wrapper at `paths` directly, as Wine
  // runs `windowsPath`: a process for tests that need a program "running in
  // the wrapper" without going through Sikarugir, returned once the process
  // monitor sees it so. Killed with the handle.
  static basalt::ChildProcess startStandIn(const basalt::AppPaths& paths, std::string_view windowsPath,
                                           double lifetimeSeconds = 30);
  // Kills every process that runs one of the wrapper's executables (the
  // stand-ins that Sikarugir leaves behind when it is killed) and waits
  // until none is left.
  static void killWrapperProcesses(const basalt::AppPaths& paths);
  // Whether a process of the wrapper runs the Windows program `program`, as
  // the platform's process monitor sees it; with no program, whether any
  // process of the wrapper runs.
  static bool runs(const basalt::AppPaths& paths, std::string_view program = {});
  // The wrapper manager's waits for programs, the prefix's server and .NET
  // installers, short enough for tests.
  static basalt::WrapperTiming quickTiming(
      std::chrono::milliseconds frameworkInstallerTimeLimit = std::chrono::seconds(20));

 private:
  void writeBundle(const std::filesystem::path& bundle, const TemplateSpec& spec) const;
  static void writeEngine(const std::filesystem::path& engine, const EngineSpec& spec);
  std::filesystem::path packDirectory(const std::filesystem::path& staging, std::string_view fileName) const;

  std::filesystem::path workDirectory_;
  std::filesystem::path controlDirectory_;
};

}  // namespace testkit
