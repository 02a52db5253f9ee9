#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/runtime/runtime_patch_error.h"

namespace basalt {

// One write of a binary patch at a file offset: either literal bytes, or a
// relative jump (or call) to a target file offset, encoded as the opcode
// bytes followed by the signed 32-bit little-endian displacement
// target - (offset + opcode length + 4).
struct PatchWrite {
  enum class Kind { bytes, relativeJump };
  Kind kind = Kind::bytes;
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;  // the literal bytes, or the jump's opcode
  uint32_t target = 0;         // the jump's target

  // The bytes that this write puts at `offset`.
  std::vector<uint8_t> encoded() const;
};

// The SHA-256 digests that identify the builds of DXMT's "d3d11.dll".
struct DXMTBuilds {
  std::string unpatched;
  std::string streamOutputPatched;
  std::string fullyPatched;
};

// The fixed repair of the wrapper template's own DXMT "d3d11.dll": the
// stream-output patch (adds the SO_STATISTICS query) and the
// device-initialisation patch (repairs the Metal initialisation), gated
// and confirmed by the digests of the known builds.
class DXMTCompatibility {
 public:
  // Patches `dxmtDir`/x86_64-windows/d3d11.dll of a known build and writes
  // it back atomically; false for the fully patched build. An unknown build
  // or a result that does not verify throws RuntimePatchError and the
  // file stays as it was. `builds` is for tests that cannot have the real
  // DLL; products use the known builds.
  static bool install(const AppPaths& paths, const DXMTBuilds& builds = knownBuilds());

  static const DXMTBuilds& knownBuilds();
  static const std::vector<PatchWrite>& streamOutputPatch();
  static const std::vector<PatchWrite>& deviceInitializationPatch();

  // Applies the writes in order. When any write does not fit inside the
  // image, throws RuntimePatchError (the file would not verify) and
  // writes nothing.
  static void apply(std::span<const PatchWrite> patch, std::string& image);
};

}  // namespace basalt
