// The Wine that runs the wrapper's programs: the wrapper's own engine or the
// machine's Wine, and what each means for watching and starting programs.

#include "basalt/runtime/wine_runtime.h"

#include <algorithm>
#include <cstdlib>

#include "basalt/host/file_identity.h"
#include "basalt/host/process_info.h"
#include "basalt/support/text.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// A path without "." and ".." pieces and without a trailing separator, so
// that two spellings of one folder compare equal as text.
std::string normalized(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool sameFolder(const std::string& spelled, const fs::path& folder) {
  if (spelled.empty()) return false;
  if (normalized(spelled) == normalized(folder)) return true;
  const auto a = host::fileIdentity(spelled);
  const auto b = host::fileIdentity(folder);
  return a && b && *a == *b;
}

// Where a Wine installation keeps its real loaders and server relative to
// the folder of its `wine`: beside it (Wine's own and WineHQ's layouts), or
// below ../lib/wine (Debian's, Wine's newer layout).
std::vector<fs::path> loadersBeside(const fs::path& binFolder) {
  const fs::path lib = binFolder.parent_path() / "lib" / "wine";
  return {binFolder / "wine", binFolder / "wine64", binFolder / "wine-preloader", binFolder / "wine64-preloader",
          lib / "wine",       lib / "wine64",       lib / "x86_64-unix" / "wine", lib / "i386-unix" / "wine"};
}

std::vector<fs::path> serversBeside(const fs::path& binFolder) {
  const fs::path lib = binFolder.parent_path() / "lib" / "wine";
  return {binFolder / "wineserver", lib / "wineserver", lib / "wineserver64", lib / "wineserver32",
          lib / "x86_64-unix" / "wineserver"};
}

// The folders of `wine` as given and as its links resolve (Debian's
// /usr/bin/wine is a chain of links to /usr/bin/wine-stable).
std::vector<fs::path> binFolders(const fs::path& wine) {
  std::vector<fs::path> folders{wine.parent_path()};
  std::error_code error;
  const fs::path resolved = fs::canonical(wine, error);
  if (!error && resolved.parent_path() != wine.parent_path()) folders.push_back(resolved.parent_path());
  return folders;
}

void appendUnique(std::vector<fs::path>& list, std::vector<fs::path> more) {
  for (fs::path& path : more) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
  }
}

}  // namespace

std::vector<fs::path> WineRuntime::executables(const AppPaths& paths) const {
  if (machineWine_) return machineExecutables();
  const fs::path loader = paths.wineUnixBinary();
  std::vector<fs::path> executables{
      loader,
      loader.parent_path() / "wine-treadbox",
      paths.wineServerBinary(),
      paths.wrapperMacOSDir() / "Sikarugir",
      paths.wrapperMacOSDir() / "launcher",
  };
  for (auto& named : paths.namedWineLoaders()) executables.push_back(std::move(named));
  return executables;
}

std::vector<fs::path> WineRuntime::machineExecutables() const {
  std::vector<fs::path> executables;
  for (const fs::path& folder : binFolders(*machineWine_)) {
    appendUnique(executables, loadersBeside(folder));
    appendUnique(executables, serversBeside(folder));
  }
  return executables;
}

bool WineRuntime::isLoader(std::string_view argument) const {
  if (!machineWine_ || argument.empty()) return false;
  std::vector<fs::path> loaders;
  for (const fs::path& folder : binFolders(*machineWine_)) appendUnique(loaders, loadersBeside(folder));
  const std::string spelled = normalized(fs::path(argument));
  return std::any_of(loaders.begin(), loaders.end(),
                     [&](const fs::path& loader) { return normalized(loader) == spelled; });
}

bool WineRuntime::ownsProcess(int32_t pid, const AppPaths& paths) const {
  if (!machineWine_) return true;
  const auto environment = host::processEnvironment(static_cast<pid_t>(pid));
  if (!environment) return false;
  const auto prefix = environment->find("WINEPREFIX");
  return prefix != environment->end() && sameFolder(prefix->second, paths.winePrefixDir());
}

ProcessSpec WineRuntime::baseSpec(const AppPaths& paths, fs::path executable,
                                  std::vector<std::string> arguments) const {
  ProcessSpec spec{
      .executable = std::move(executable),
      .arguments = std::move(arguments),
      .environment = {{"WINEPREFIX", paths.winePrefixDir().string()}},
      .workingDirectory = paths.supportRoot(),
  };
  if (!machineWine_) return spec;
  if (!localeUsesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))) {
    spec.environment["LC_ALL"] = "C.UTF-8";
  }
  // Wine searches its own modules first, then these folders in turn; a
  // path of the user's own stays behind the wrapper's.
  std::string dllPath = dllDirectory(paths).string();
  if (const char* own = std::getenv("WINEDLLPATH"); own != nullptr && *own != '\0') dllPath += std::string(":") + own;
  spec.environment["WINEDLLPATH"] = std::move(dllPath);
  return spec;
}

fs::path WineRuntime::dllDirectory(const AppPaths& paths) const {
  return machineWine_ ? paths.sharedSupportDir() / "wine-dlls" : paths.wineDir() / "lib/wine";
}

fs::path WineRuntime::builtinModuleDir(const AppPaths& paths) const { return dllDirectory(paths) / "x86_64-windows"; }

ProcessSpec WineRuntime::programStart(const AppPaths& paths, const WindowsProgram& program) const {
  if (!machineWine_) return baseSpec(paths, paths.wrapperMacOSDir() / "Sikarugir", {});
  std::vector<std::string> arguments{windowsPath(program.pathBelowDriveC)};
  arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
  return baseSpec(paths, *machineWine_, std::move(arguments));
}

ProcessSpec WineRuntime::prefixCreation(const AppPaths& paths) const {
  if (!machineWine_) return baseSpec(paths, paths.wrapperMacOSDir() / "Sikarugir", {"WSS-wineprefixcreate"});
  ProcessSpec spec = baseSpec(paths, *machineWine_, {"wineboot", "-i"});
  // Without these the boot asks, in a dialog that waits for the user, to
  // download Wine's own .NET and browser engine: the catalog's flow installs
  // Microsoft's .NET itself, and the publisher's programs need neither.
  spec.environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  // Wine's services, started by the boot, hold its output open for seconds
  // after it has ended.
  spec.standardOutput = OutputMode::discard;
  spec.standardError = OutputMode::discard;
  return spec;
}

bool WineRuntime::canStartPrograms(const AppPaths& paths) const {
  std::error_code error;
  if (machineWine_) return fs::is_regular_file(paths.wrapperInfoPlist(), error);
  const fs::path starter = paths.wrapperMacOSDir() / "Sikarugir";
  const fs::file_status status = fs::status(starter, error);
  return !error && fs::is_regular_file(status) &&
         (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
             fs::perms::none;
}

std::string WineRuntime::windowsPath(std::string_view pathBelowDriveC) {
  std::string path = "C:";
  if (!pathBelowDriveC.starts_with('/')) path += '\\';
  for (char c : pathBelowDriveC) path += c == '/' ? '\\' : c;
  return path;
}

bool WineRuntime::localeUsesUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value == nullptr || *value == '\0') continue;
    const std::string lower = text::toLowerAscii(value);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

}  // namespace basalt
