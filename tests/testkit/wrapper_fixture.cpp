/*
 * Builds the files of a wrapper for tests and controls it afterwards. writeBundle fills the bash
 * launcher script with a control directory below the work directory, and writeEngine copies the
 * system sleep binary as the engine's server and as the program image. These are either packed
 * with tar into archives in the work directory or laid out in place by installWrapper. Tests set
 * program behaviour, prefix failure and server linger by writing small control files before a run.
 * The script reads those files and appends one record per run to runs.log, which runs() parses
 * back. The static helpers use ProcessMonitor to find, wait for and kill processes of the wrapper.
 */
#include "testkit/wrapper_fixture.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "basalt/host/host_tools.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/support/quoting.h"
#include "basalt/support/text.h"
#include "testkit/macho_images.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace testkit {
namespace fs = std::filesystem;

namespace {

// The Sikarugir stand-in; @CONTROL@ and @STANDIN@ are filled in per fixture.
constexpr std::string_view kSikarugirScript = R"SCRIPT(#!/bin/bash
# Test stand-in for the Sikarugir wrapper launcher (see wrapper_fixture.h).
set -u
control=@CONTROL@
here=$(cd "$(dirname "$0")" && pwd -P)
contents=$(dirname "$here")
prefix=${WINEPREFIX:-$contents/SharedSupport/prefix}
plist=$contents/Info.plist

# The string stored under a key of Info.plist (XML form, value on the key's
# line or the next one).
plist_string() {
  awk -v key="<key>$1</key>" '
    function value(text) {
      if (match(text, /<string>[^<]*<\/string>/)) print substr(text, RSTART + 8, RLENGTH - 17)
    }
    found { value($0); exit }
    index($0, key) {
      rest = substr($0, index($0, key) + length(key))
      if (rest ~ /<string/) { value(rest); exit }
      found = 1
    }
  ' "$plist" | sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e "s/&apos;/'/g" -e 's/&#39;/'"'"'/g' -e 's/&amp;/\&/g'
}

# The Windows version that Wine reports: "Version" in the [Software\\Wine]
# block of user.reg; nothing when there is none.
windows_version() {
  awk -v RS= 'index($0, "[Software\\\\Wine]") == 1 {
    n = split($0, lines, "\n")
    for (i = 2; i <= n; i++) if (index(lines[i], "\"Version\"=\"") == 1) {
      value = substr(lines[i], 12); sub(/"$/, "", value); print value; exit
    }
    exit
  }' "$prefix/user.reg" 2> /dev/null
}

record() {
  local prefix_seen=unset overrides=unset version=unset reported
  [ -n "${WINEPREFIX+x}" ] && prefix_seen="set:$WINEPREFIX"
  [ -n "${WINEDLLOVERRIDES+x}" ] && overrides="set:$WINEDLLOVERRIDES"
  reported=$(windows_version)
  [ -n "$reported" ] && version="set:$reported"
  printf '%s\037%s\037%s\037%s\037%s\037%s\037%s\n' "$1" "$2" "$3" "$prefix_seen" "$overrides" "$version" "$PWD" \
    >> "$control/runs.log"
}

# Wine's own mscoree.dll: a placeholder that says so at 0x40.
write_placeholder_mscoree() {
  { printf 'MZ'; head -c 62 /dev/zero; printf 'Wine builtin DLL'; head -c 48 /dev/zero; } > "$1"
}

# The .NET 4 runtime as its installers leave it, as far as the launcher
# looks: clr.dll in both framework folders, a native mscoree.dll in place of
# Wine's placeholder, and the v4 Full setup key of system.reg replaced by
# one with the given values.
install_dotnet() {
  local windows=$prefix/drive_c/windows folder
  for folder in Framework Framework64; do
    mkdir -p "$windows/Microsoft.NET/$folder/v4.0.30319" &&
      printf 'clr' > "$windows/Microsoft.NET/$folder/v4.0.30319/clr.dll" || return 1
  done
  for folder in system32 syswow64; do
    mkdir -p "$windows/$folder" && { printf 'MZ'; head -c 126 /dev/zero; } > "$windows/$folder/mscoree.dll" || return 1
  done
  awk -v RS= -v ORS='\n\n' 'index($0, "NDP\\\\v4\\\\Full]") == 0' "$prefix/system.reg" > "$prefix/system.reg.new" &&
    printf '[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Full] 1700000000\n#time=1da\n' \
      >> "$prefix/system.reg.new" &&
    printf '%s\n' "$@" >> "$prefix/system.reg.new" &&
    mv "$prefix/system.reg.new" "$prefix/system.reg"
}

# What a program leaves behind as it ends (see Installs in wrapper_fixture.h).
install_effect() {
  case "$1" in
    dotnet40) install_dotnet '"Install"=dword:00000001' '"Version"="4.0.30319"' ;;
    dotnet48) install_dotnet '"Install"=dword:00000001' '"Release"=dword:00080eb1' '"Version"="4.8.03761"' ;;
    most)
      mkdir -p "$prefix/drive_c/Program Files/Lesta/Most Tanki" &&
        printf 'MZ' > "$prefix/drive_c/Program Files/Lesta/Most Tanki/Tanki.Most.exe" ;;
  esac
}

# Wine's server for the prefix, which outlives the command that started it.
# It gets a session of its own and no stream of this script's, so that
# whoever reads this script's output to its end is not kept waiting for it.
start_server() {
  local linger=3 server=$contents/SharedSupport/wine/bin/wineserver
  [ -f "$control/server-linger" ] && read -r linger < "$control/server-linger"
  [ "$linger" = 0 ] && return
  setsid "$server" "$linger" < /dev/null > /dev/null 2>&1 &
  local pid=$!
  # Running once its image is the server's: from then on lsof shows it.
  while kill -0 "$pid" 2> /dev/null; do
    [ "$(readlink "/proc/$pid/exe")" = "$server" ] && return
    sleep 0.01
  done
}

if [ "${1-}" = WSS-wineprefixcreate ]; then
  record prefixcreate "" ""
  start_server
  status=0
  [ -f "$control/prefixcreate-status" ] && read -r status < "$control/prefixcreate-status"
  if [ "$status" != 0 ]; then
    echo "wineprefixcreate: could not create $prefix" >&2
    exit "$status"
  fi
  # The profile is "Sikarugir" whoever runs the wrapper; the user's own name
  # leads there.
  users=$prefix/drive_c/users
  user=${USER:-$(id -un)}
  mkdir -p "$users/Sikarugir" "$prefix/drive_c/windows/system32" "$prefix/drive_c/windows/syswow64" \
    "$prefix/drive_c/Program Files" "$prefix/drive_c/Program Files (x86)" "$prefix/dosdevices" || exit 1
  write_placeholder_mscoree "$prefix/drive_c/windows/system32/mscoree.dll" &&
    write_placeholder_mscoree "$prefix/drive_c/windows/syswow64/mscoree.dll" || exit 1
  if [ "$user" != Sikarugir ]; then ln -sfn Sikarugir "$users/$user" || exit 1; fi
  ln -sfn ../drive_c "$prefix/dosdevices/c:" && ln -sfn / "$prefix/dosdevices/z:" || exit 1
  printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n' > "$prefix/system.reg"
  printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n' > "$prefix/user.reg"
  printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\.Default\n\n#arch=win64\n' > "$prefix/userdef.reg"
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "Sikarugir: unknown arguments: $*" >&2
  exit 2
fi

program=$(plist_string 'Program Name and Path')
flags=$(plist_string 'Program Flags')
record run "$program" "$flags"
windows="C:${program//\//\\}"
if [ -z "$program" ] || [ ! -f "$prefix/drive_c$program" ]; then
  echo "wine: cannot find $windows" >&2
  exit 53
fi

name=${program##*/}
delay=0 lifetime=30 status=0 successor_lifetime=30 installs=- successor=
[ -f "$control/programs/${name,,}" ] &&
  read -r delay lifetime status successor_lifetime installs successor < "$control/programs/${name,,}"
standin=$contents/SharedSupport/wine/@STANDIN@

# Every step runs in the background and is waited for, so that a TERM ends
# Sikarugir at once, at any step, and takes the running step with it.
child= timer=
trap 'kill $child $timer 2>/dev/null; exit 143' TERM INT HUP
sleep "$delay" & child=$!; wait "$child"
if [ "$installs" = - ]; then
  (exec -a "$windows" "$standin" "$lifetime") & child=$!; wait "$child"
else
  # An installer's files are in place before it ends: they are written at
  # the end of its lifetime while its image still runs, so that whoever
  # waits for the program to go finds them there. A program killed before
  # its lifetime is over installs nothing.
  (exec -a "$windows" "$standin" infinity) & child=$!
  sleep "$lifetime" & timer=$!
  wait -n "$child" "$timer"
  if kill -0 "$child" 2> /dev/null; then
    install_effect "$installs" || exit 70
    kill "$child"
  else
    kill "$timer"
  fi
  wait
fi
if [ -n "$successor" ]; then
  (exec -a "$successor" "$standin" "$successor_lifetime") & child=$!; wait "$child"
fi
exit "$status"
)SCRIPT";

// Escapes only '&', '<' and '>', which is enough for text inside a <string> element. The
// plist_string function of the script undoes these escapes.
std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "Program Flags" is always empty. Without programPath the key is left out, so the script reads an
// empty program and exits 53.
std::string templateInfoPlist(const TemplateSpec& spec) {
  std::string program;
  if (!spec.programPath.empty()) {
    program = "\t<key>Program Name and Path</key>\n\t<string>" + xmlEscaped(spec.programPath) + "</string>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleExecutable</key>\n\t<string>Sikarugir</string>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.sikarugir.template</string>\n"
         "\t<key>CFBundleName</key>\n\t<string>Sikarugir</string>\n"
         "\t<key>Program Flags</key>\n\t<string></string>\n" +
         program +
         "\t<key>WINEESYNC</key>\n\t<integer>0</integer>\n"
         "</dict>\n</plist>\n";
}

// canonical() follows symbolic links, so the copy is taken from the real file. Throws if neither
// path exists.
fs::path sleepBinary() {
  for (const char* candidate : {"/bin/sleep", "/usr/bin/sleep"}) {
    if (fs::exists(candidate)) return fs::canonical(candidate);
  }
  throw std::runtime_error("no sleep binary for the stand-in program");
}

// The word for `installs` in a program's control line.
const char* installsWord(Installs installs) {
  // Each word matches a case of install_effect in the script, and "-" makes the script run the
  // program without installing anything.
  switch (installs) {
    case Installs::nothing:
      return "-";
    case Installs::dotNet40:
      return "dotnet40";
    case Installs::dotNet48:
      return "dotnet48";
    case Installs::mostCatalog:
      return "most";
  }
  // Reached only for a value outside the listed enumerators.
  return "-";
}

// Runs the process to its end and throws with its status and standard error when it did not
// succeed, so a failed setup step stops the test at once.
void run(const basalt::ProcessSpec& spec) {
  auto result = basalt::runToCompletion(spec);
  if (!result.succeeded()) {
    throw std::runtime_error(spec.executable.string() + " failed (" + std::to_string(result.status) +
                             "): " + result.standardError);
  }
}

}  // namespace

std::map<std::string, std::string> EngineSpec::realUnixFiles() {
  std::map<std::string, std::string> files;
  // Fills the three files the runtime patches edit with the images from machoImage().
  for (const char* name : {"wine", "ws2_32.so", "ntdll.so"}) files[name] = machoImage(name);
  return files;
}

WrapperFixture::WrapperFixture(fs::path workDirectory)
    : workDirectory_(std::move(workDirectory)), controlDirectory_(workDirectory_ / "sikarugir-control") {
  // create_directories also creates workDirectory_ itself, as the control directory lies inside
  // it.
  fs::create_directories(controlDirectory_ / "programs");
}

void WrapperFixture::writeBundle(const fs::path& bundle, const TemplateSpec& spec) const {
  fs::path macos = bundle / "Contents/MacOS";
  // The control directory is quoted as one shell word, because the script assigns it with
  // "control=@CONTROL@" and a path with spaces would otherwise split.
  std::string script = basalt::text::replacingAll(std::string(kSikarugirScript), "@CONTROL@",
                                                  basalt::quoting::shellWord(controlDirectory_.string()));
  script = basalt::text::replacingAll(std::move(script), "@STANDIN@", standInRelativePath);
  writeScript(macos / "Sikarugir", script);
  if (!spec.hasLauncher) {
    // A broken template: the wrapper's contract names this file.
  } else if (spec.launcherIsSymlink) {
    // The link target is relative, so it resolves next to the link inside Contents/MacOS wherever
    // the bundle is moved or unpacked.
    fs::create_symlink("Sikarugir", macos / "launcher");
  } else {
    writeScript(macos / "launcher", script);
  }
  writeFile(bundle / "Contents/Info.plist", templateInfoPlist(spec));
  // Always written, so every bundle carries the template's own d3d11.dll with the bytes from spec.
  writeFile(bundle / "Contents/Frameworks/renderer/dxmt/wine/x86_64-windows/d3d11.dll", spec.d3d11);
  if (spec.withOwnPrefix) {
    writeFile(bundle / "Contents/SharedSupport/prefix/drive_c/template-prefix.txt", "the template's own prefix\n");
  }
}

void WrapperFixture::writeEngine(const fs::path& engine, const EngineSpec& spec) {
  fs::path unix = engine / "lib/wine/x86_64-unix";
  // Every file of the spec, including bytes that are not a valid image, is written through
  // writeScript.
  for (const auto& [name, bytes] : spec.unixFiles) writeScript(unix / name, bytes);
  // Both run for real, so both are images that lsof tells apart by file.
  fs::create_directories(engine / "bin");
  // Both copies come from the same binary, yet they sit at different paths, so a process monitor
  // can tell the server from a program by the file each runs.
  fs::copy_file(sleepBinary(), engine / "bin/wineserver", fs::copy_options::overwrite_existing);
  fs::copy_file(sleepBinary(), engine / standInRelativePath, fs::copy_options::overwrite_existing);
}

fs::path WrapperFixture::packDirectory(const fs::path& staging, std::string_view fileName) const {
  fs::path archive = workDirectory_ / fileName;
  // Names each top-level entry of staging after "-C" instead of ".", so that members are stored as
  // "wine/..." rather than "./wine/...". An empty staging folder gives tar no member names.
  std::vector<std::string> arguments{"-czf", archive.string(), "-C", staging.string()};
  for (const auto& entry : fs::directory_iterator(staging)) arguments.push_back(entry.path().filename().string());
  run({.executable = basalt::HostTools::platformDefaults().tar, .arguments = std::move(arguments)});
  return archive;
}

fs::path WrapperFixture::makeTemplateArchive(const TemplateSpec& spec, std::string_view fileName) const {
  TempDir staging("treadbox-template");
  // With an empty enclosingFolder the bundle sits at the top of the archive, otherwise it sits one
  // folder down.
  fs::path folder = spec.enclosingFolder.empty() ? staging.path() : staging / spec.enclosingFolder;
  writeBundle(folder / spec.bundleName, spec);
  return packDirectory(staging.path(), fileName);
}

fs::path WrapperFixture::makeEngineArchive(const EngineSpec& spec, std::string_view fileName) const {
  TempDir staging("treadbox-engine");
  // The engine is written below topDirectory, so the archive's single top entry is that name, for
  // example "wswine.bundle".
  writeEngine(staging / spec.topDirectory, spec);
  return packDirectory(staging.path(), fileName);
}

fs::path WrapperFixture::makeDXMTArchive(std::string_view fileName) const {
  TempDir staging("treadbox-dxmt");
  // The top folder carries a version in its name, as the header describes for a separate DXMT
  // layer.
  writeFile(staging / "dxmt-v0.60/x86_64-unix/winemetal.so", "DXMT Metal bridge stand-in");
  writeFile(staging / "dxmt-v0.60/x86_64-windows/d3d11.dll", "DXMT d3d11.dll from the archive");
  return packDirectory(staging.path(), fileName);
}

void WrapperFixture::installWrapper(const basalt::AppPaths& paths, const TemplateSpec& templateSpec,
                                    const EngineSpec& engineSpec, bool createPrefix) const {
  TemplateSpec installed = templateSpec;
  // An installed wrapper always gets a regular "launcher" copy, whatever the template spec asked
  // for.
  installed.launcherIsSymlink = false;
  writeBundle(paths.wrapperApp(), installed);
  writeEngine(paths.wineDir(), engineSpec);
  if (createPrefix) {
    // This run is recorded in runs.log like any other, and it starts the server that lingers
    // afterwards.
    run({.executable = paths.wrapperMacOSDir() / "Sikarugir", .arguments = {"WSS-wineprefixcreate"}});
    // Called after the prefix run, so that the lingering server is gone when installWrapper
    // returns.
    killWrapperProcesses(paths);
  }
}

void WrapperFixture::setProgramBehaviour(std::string_view programFileName, const ProgramBehaviour& behaviour) const {
  std::ostringstream line;
  // The field order must match the script's read: delay, lifetime, status, successor lifetime,
  // installs word, successor. The successor comes last because read gives the last variable the
  // rest of the line, so a Windows path with spaces stays whole. For example, {0, 5, 3010, 30,
  // dotNet48, ""} writes "0 5 3010 30 dotnet48 " and a newline.
  line << behaviour.startDelaySeconds << ' ' << behaviour.lifetimeSeconds << ' ' << behaviour.exitStatus << ' '
       << behaviour.successorLifetimeSeconds << ' ' << installsWord(behaviour.installs) << ' ' << behaviour.successor
       << '\n';
  // Lower-cased because the script looks the file up under the lower-cased program file name.
  writeFile(controlDirectory_ / "programs" / basalt::text::toLowerAscii(programFileName), line.str());
}

void WrapperFixture::failPrefixCreation(int exitStatus) const {
  // The script compares the value it reads with "0", so writing 0 makes creation succeed again.
  writeFile(controlDirectory_ / "prefixcreate-status", std::to_string(exitStatus) + "\n");
}

void WrapperFixture::setServerLinger(double seconds) const {
  std::ostringstream line;
  // A double streams as its shortest form, such as "0.5" or "0". The script compares the text with
  // "0" to skip the server altogether.
  line << seconds << '\n';
  writeFile(controlDirectory_ / "server-linger", line.str());
}

std::vector<SikarugirRun> WrapperFixture::runs() const {
  std::vector<SikarugirRun> runs;
  const fs::path log = runLog();
  if (!fs::exists(log)) return runs;
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream fieldStream(line);
    // Splits on character 0x1f, the separator the script's record function prints with '\037'
    // between its seven fields.
    for (std::string field; std::getline(fieldStream, field, '\x1f');) fields.push_back(field);
    // Any line without exactly seven fields throws, so a change to the record format on either
    // side shows up at once.
    if (fields.size() != 7) throw std::runtime_error("malformed Sikarugir record: " + line);
    auto optionalValue = [](const std::string& field) -> std::optional<std::string> {
      // The script writes "set:<value>" or "unset". "set:" followed by nothing gives an empty
      // string, which is kept apart from nullopt for an unset variable.
      if (field.rfind("set:", 0) == 0) return field.substr(4);
      return std::nullopt;
    };
    runs.push_back(SikarugirRun{
        .createdPrefix = fields[0] == "prefixcreate",
        .program = fields[1],
        .flags = fields[2],
        .winePrefix = optionalValue(fields[3]),
        .dllOverrides = optionalValue(fields[4]),
        .windowsVersion = optionalValue(fields[5]),
        .workingDirectory = fields[6],
    });
  }
  return runs;
}

basalt::ChildProcess WrapperFixture::startStandIn(const basalt::AppPaths& paths, std::string_view windowsPath,
                                                  double lifetimeSeconds) {
  // bash replaces itself with the image, so the handle's process is the program.
  std::ostringstream script;
  // exec -a makes bash replace itself with the image at standInRelativePath, with argv[0] set to
  // the Windows path.
  script << "exec -a " << basalt::quoting::shellWord(windowsPath) << ' '
         << basalt::quoting::shellWord((paths.wineDir() / standInRelativePath).string()) << ' ' << lifetimeSeconds;
  basalt::ChildProcess program =
      basalt::ChildProcess::start({.executable = "/bin/bash", .arguments = {"-c", script.str()}});
  // Back once the process monitor sees the program under its Windows path:
  // until bash has replaced itself, the process is neither.
  const basalt::ProcessMonitor monitor(basalt::HostTools::platformDefaults());
  // When the path has no slash or backslash, find_last_of gives npos, and npos + 1 wraps to 0, so
  // the whole path is used. "C:\Games\Tanki\TANKI.EXE" gives "TANKI.EXE".
  const std::string_view name = windowsPath.substr(windowsPath.find_last_of("/\\") + 1);
  // Limits isRunning to this one process, so another program with the same name does not satisfy
  // the wait.
  const std::vector<int32_t> self{program.pid()};
  // The result of waitUntil is ignored, so after its ten-second default limit the handle is
  // returned even if the monitor never saw the program.
  waitUntil([&] {
    const auto pids = monitor.wrapperPIDs(paths);
    return std::find(pids.begin(), pids.end(), program.pid()) != pids.end() && monitor.isRunning(name, self);
  });
  return program;
}

bool WrapperFixture::runs(const basalt::AppPaths& paths, std::string_view program) {
  const basalt::ProcessMonitor monitor(basalt::HostTools::platformDefaults());
  const std::vector<int32_t> pids = monitor.wrapperPIDs(paths);
  // An empty program asks only whether any wrapper process was listed.
  return program.empty() ? !pids.empty() : monitor.isRunning(program, pids);
}

basalt::WrapperTiming WrapperFixture::quickTiming(std::chrono::milliseconds frameworkInstallerTimeLimit) {
  using namespace std::chrono_literals;
  // These durations are short enough to keep waits quick, but only the installer limit can be set
  // by the caller.
  return {.launchTimeLimit = 5s,
          .launchPollInterval = 100ms,
          .prefixServerWait = 10s,
          .prefixServerPoll = 50ms,
          .frameworkInstallerTimeLimit = frameworkInstallerTimeLimit,
          .frameworkInstallerPoll = 100ms};
}

void WrapperFixture::killWrapperProcesses(const basalt::AppPaths& paths) {
  basalt::ProcessMonitor monitor(basalt::HostTools::platformDefaults());
  // Kills what each listing shows until one that succeeds shows nothing: a
  // failed listing shows nothing about what runs, and a program may start
  // another before it is killed.
  waitUntil([&] {
    // nullopt stands for a failed listing. Returning false keeps polling instead of taking it as
    // "nothing runs".
    const auto pids = monitor.listWrapperPIDs(paths);
    if (!pids) return false;
    // Only real identifiers: kill() with 0 or a negative number would reach
    // whole process groups.
    for (int32_t pid : *pids) {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
    // Succeeds only on a listing that came back empty. After waitUntil's ten-second limit the loop
    // stops either way, without an error.
    return pids->empty();
  });
}

}  // namespace testkit
