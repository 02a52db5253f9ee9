#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "basalt/foundation/app_paths.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// Readies a wrapper's Wine runtime for the publisher's programs: the DXMT
// graphics layer, the NGX bridge that games load, the runtime patches (host
// name, per-program identities, the built-in DXMT fix, the borderless
// window) and the ad hoc signatures that patched binaries need. Works on the
// wrapper of any layout it is given, the live one or one in a staging root.
// Keeps no state.
class RuntimePreparation {
 public:
  // The NGX bridge's file name, as the launcher ships it in its resources
  // and as games ask Wine for it.
  static constexpr std::string_view bridgeFileName = "lumenbridge.dll";

  // `hostResolverURL` is the host-fix library that the runtime patches copy
  // into the engine (none: the patches fail with `missingHostResolver`);
  // `bundledResourcesURL` is where the launcher ships the NGX bridge.
  RuntimePreparation(const WrapperContext& context, std::optional<std::filesystem::path> hostResolverURL,
                     const std::optional<std::filesystem::path>& bundledResourcesURL = std::nullopt)
      : context_(context),
        hostResolverURL_(std::move(hostResolverURL)),
        bridgeURL_(bundledResourcesURL ? std::optional(*bundledResourcesURL / bridgeFileName) : std::nullopt) {}

  const std::optional<std::filesystem::path>& hostResolverURL() const { return hostResolverURL_; }

  // Copies the NGX bridge that the launcher ships into the wrapper at
  // `paths`, where its Wine keeps the wrapper's builtin Windows modules
  // (WineRuntime::builtinModuleDir): the wrapper, not the user's prefix,
  // holds it, so every build brings the launcher's own copy. A launcher
  // that ships none (a build without the Windows cross toolchain's output)
  // installs nothing and logs that: games run without the bridge, only
  // without NGX. A copy that fails throws the file system's error.
  void installBridge(const AppPaths& paths, const WrapperLogHandler& onLog) const;

  // Unpacks a DXMT archive and copies its "x86_64-unix", "x86_64-windows"
  // and (if present) "i386-windows" directories, found anywhere in it, into
  // `dxmtDir` of `paths`; signs "winemetal.so" ad hoc, ignoring a failure.
  // The unpacking directory is removed however the install ends.
  void installDXMT(const std::filesystem::path& archive, const AppPaths& paths) const;

  // The one entry point of the runtime patches: for the wrapper's own
  // engine, fails with `missingHostResolver` before touching anything when
  // the host-fix library is missing, then installs the Wine compatibility
  // and the built-in DXMT patch when asked; then, for either Wine runtime,
  // the borderless window mode and the prefix's entry for the installed
  // NGX bridge. Logs a line for each that changed something. The first
  // failure ends it.
  void prepareCompatibility(const AppPaths& paths, bool patchBuiltinDXMT, const WrapperLogHandler& onLog) const;

  // Replaces any signature of an executable, library or bundle by an ad hoc
  // one, then verifies it. Throws like runWrapperTool; no verification after
  // a failed signing.
  void signAdHoc(const std::filesystem::path& item) const;

 private:
  void patchWrapperEngine(const AppPaths& paths, bool patchBuiltinDXMT, const WrapperLogHandler& onLog) const;
  // Wine finds a DLL by name only as a file in the program's search path:
  // for a builtin module that is its copy in the prefix's system32, which
  // Wine then maps from the builtin folder. Wine writes those copies when
  // it makes or updates a prefix; a prefix made before the wrapper had the
  // bridge gets its copy here. Returns whether it wrote one.
  bool enterBridgeInPrefix(const AppPaths& paths) const;

  const WrapperContext& context_;
  std::optional<std::filesystem::path> hostResolverURL_;
  std::optional<std::filesystem::path> bridgeURL_;
};

}  // namespace basalt
