/*
 * Patches the DXMT d3d11.dll in the app's runtime directory into a known fully patched build,
 * checked by SHA-256 before and after. install reads the library once and returns false when it
 * already matches the fully patched digest. It refuses unknown digests and applies the
 * stream-output patch only to the unpatched build, but the device-initialization patch to both
 * known builds. It then writes the result atomically with the old permissions.
 */
#include "basalt/runtime/dxmt_compatibility.h"

#include <cstring>

#include "basalt/runtime/runtime_patch_error.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/sha256.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view unverifiedPatch = "Не удалось проверить подготовленный DXMT d3d11.dll.";

}  // namespace

std::vector<uint8_t> PatchWrite::encoded() const {
  std::vector<uint8_t> result = bytes;
  if (kind == Kind::relativeJump) {
    // A rel32 displacement counts from the end of the instruction: at offset 0x100 with a two-byte
    // opcode, next is 0x106, so a target of 0x200 stores 0xFA as four little-endian bytes.
    const int64_t next = int64_t{offset} + static_cast<int64_t>(bytes.size()) + 4;
    const auto displacement = static_cast<uint32_t>(static_cast<int32_t>(int64_t{target} - next));
    for (int shift = 0; shift < 32; shift += 8) result.push_back(static_cast<uint8_t>(displacement >> shift));
  }
  return result;
}

void DXMTCompatibility::apply(std::span<const PatchWrite> patch, std::string& image) {
  std::vector<std::vector<uint8_t>> encoded;
  for (const PatchWrite& write : patch) {
    encoded.push_back(write.encoded());
    // Every write is bounds-checked before any byte is copied, so a patch that does not fit leaves
    // the image unchanged.
    if (write.offset > image.size() || encoded.back().size() > image.size() - write.offset) {
      throw RuntimePatchError(std::string(unverifiedPatch));
    }
  }
  for (size_t i = 0; i < patch.size(); ++i) {
    std::memcpy(image.data() + patch[i].offset, encoded[i].data(), encoded[i].size());
  }
}

bool DXMTCompatibility::install(const AppPaths& paths, const DXMTBuilds& builds) {
  const fs::path library = paths.dxmtDir() / "x86_64-windows/d3d11.dll";
  // One read: the bytes that are hashed are the bytes that are patched.
  std::string image = readFile(library);
  const std::string digest = Sha256::hexDigestOf(image);
  if (digest == builds.fullyPatched) return false;
  if (digest != builds.unpatched && digest != builds.streamOutputPatched) {
    throw RuntimePatchError("Неизвестная версия DXMT d3d11.dll (SHA-256 " + digest + ").");
  }

  if (digest == builds.unpatched) apply(streamOutputPatch(), image);
  apply(deviceInitializationPatch(), image);
  if (Sha256::hexDigestOf(image) != builds.fullyPatched) {
    throw RuntimePatchError(std::string(unverifiedPatch));
  }
  writeFileAtomically(library, image, fs::status(library).permissions());
  return true;
}

}  // namespace basalt
