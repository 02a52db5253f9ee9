#pragma once

#include <filesystem>
#include <optional>

#include "basalt/foundation/app_paths.h"
#include "basalt/wrapper/wrapper_context.h"
#include "basalt/wrapper/wrapper_types.h"

namespace basalt {

// Readies a wrapper's Wine runtime for the publisher's programs: the DXMT
// graphics layer, the runtime patches (host name, per-program identities,
// the built-in DXMT fix, the borderless window) and the ad hoc signatures
// that patched binaries need. Works on the wrapper of any layout it is
// given, the live one or one in a staging root. Keeps no state.
class RuntimePreparation {
 public:
  // `hostResolverURL` is the host-fix library that the runtime patches copy
  // into the engine (none: the patches fail with `missingHostResolver`).
  RuntimePreparation(const WrapperContext& context, std::optional<std::filesystem::path> hostResolverURL)
      : context_(context), hostResolverURL_(std::move(hostResolverURL)) {}

  const std::optional<std::filesystem::path>& hostResolverURL() const { return hostResolverURL_; }

  // Unpacks a DXMT archive and copies its "x86_64-unix", "x86_64-windows"
  // and (if present) "i386-windows" directories, found anywhere in it, into
  // `dxmtDir` of `paths`; signs "winemetal.so" ad hoc, ignoring a failure.
  // The unpacking directory is removed however the install ends.
  void installDXMT(const std::filesystem::path& archive, const AppPaths& paths) const;

  // The one entry point of the runtime patches: for the wrapper's own
  // engine, fails with `missingHostResolver` before touching anything when
  // the host-fix library is missing, then installs the Wine compatibility
  // and the built-in DXMT patch when asked; then, for either Wine runtime,
  // the borderless window mode. Logs a line for each that changed
  // something. The first failure ends it.
  void prepareCompatibility(const AppPaths& paths, bool patchBuiltinDXMT, const WrapperLogHandler& onLog) const;

  // Replaces any signature of an executable, library or bundle by an ad hoc
  // one, then verifies it. Throws like runWrapperTool; no verification after
  // a failed signing.
  void signAdHoc(const std::filesystem::path& item) const;

 private:
  void patchWrapperEngine(const AppPaths& paths, bool patchBuiltinDXMT, const WrapperLogHandler& onLog) const;

  const WrapperContext& context_;
  std::optional<std::filesystem::path> hostResolverURL_;
};

}  // namespace basalt
