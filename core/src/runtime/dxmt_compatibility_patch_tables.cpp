// The two patches of the template's DXMT "d3d11.dll", as lists of writes at
// file offsets, in the order they are applied.
#include "basalt/runtime/dxmt_compatibility.h"

namespace basalt {

namespace {

using Opcode = std::vector<uint8_t>;
const Opcode jumpIfAbove{0x0F, 0x87};
const Opcode jumpIfEqual{0x0F, 0x84};
const Opcode jumpIfNotEqual{0x0F, 0x85};
const Opcode jumpIfBelowOrEqual{0x0F, 0x86};
const Opcode jump{0xE9};
const Opcode call{0xE8};

PatchWrite bytesAt(uint32_t offset, std::vector<uint8_t> bytes) {
  return PatchWrite{PatchWrite::Kind::bytes, offset, std::move(bytes), 0};
}

PatchWrite jumpAt(uint32_t offset, const Opcode& opcode, uint32_t target) {
  return PatchWrite{PatchWrite::Kind::relativeJump, offset, opcode, target};
}

// A three-byte compare of eax with 6, then "jump if equal" to the first
// target and a plain jump to the second, at offset, offset + 3, offset + 9.
std::vector<PatchWrite> compareAndBranch(uint32_t offset, uint32_t equalTarget, uint32_t otherTarget) {
  return {bytesAt(offset, {0x83, 0xF8, 0x06}), jumpAt(offset + 3, jumpIfEqual, equalTarget),
          jumpAt(offset + 9, jump, otherTarget)};
}

std::vector<PatchWrite> joined(std::initializer_list<std::vector<PatchWrite>> groups) {
  std::vector<PatchWrite> all;
  for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

}  // namespace

const std::vector<PatchWrite>& DXMTCompatibility::streamOutputPatch() {
  static const std::vector<PatchWrite> patch = joined({
      {bytesAt(0x188, {0xB0, 0xEB, 0x1C, 0x00})},
      {jumpAt(0x59B0, jumpIfAbove, 0x1CFB30)},
      compareAndBranch(0x1CFB30, 0x5A75, 0x5AEC),
      {bytesAt(0x80A0,
               {0x31, 0xC0, 0x83, 0x79, 0x30, 0x06, 0x0F, 0x94, 0xC0, 0x6B, 0xC0, 0xB8, 0x83, 0xC0, 0x58, 0xC3})},
      {bytesAt(0x5F128, {0x06})},
      {bytesAt(0x5F130, {0x5D})},
      {bytesAt(0x997E1, {0x06})},
      {bytesAt(0x997E9, {0x5D})},
      {jumpAt(0x5F27C, jumpIfAbove, 0x1CFB40)},
      compareAndBranch(0x1CFB40, 0x5F477, 0x5F446),
      {jumpAt(0x99BBF, jumpIfAbove, 0x1CFB50)},
      compareAndBranch(0x1CFB50, 0x99E61, 0x99D18),
      {jumpAt(0x5F516, jump, 0x1CFB60)},
      {bytesAt(0x1CFB60, {0x44, 0x89, 0x4C, 0x24, 0x24, 0x45, 0x85, 0xC9})},
      {jumpAt(0x1CFB68, jumpIfEqual, 0x5F536)},
      {jumpAt(0x1CFB6E, jump, 0x5F51B)},
      {jumpAt(0x5F5A4, jump, 0x1CFB80)},
      {bytesAt(0x1CFB80, {0x83, 0xF9, 0x05})},
      {jumpAt(0x1CFB83, jumpIfBelowOrEqual, 0x5F5FC)},
      {bytesAt(0x1CFB89, {0x83, 0xF9, 0x06})},
      {jumpAt(0x1CFB8C, jumpIfNotEqual, 0x5F5A9)},
      {bytesAt(0x1CFB92,
               {0x31, 0xC0, 0x83, 0x7C, 0x24, 0x24, 0x00, 0x74, 0x07, 0x0F, 0x57, 0xC0, 0x41, 0x0F, 0x11, 0x00})},
      {jumpAt(0x1CFBA2, jump, 0x5F658)},
  });
  return patch;
}

// The routine at 1CFBB0 stores a register, then jumps on to EE320, the
// routine that the call at F603B used to reach; that call now reaches the
// new routine (displacements -923804 and 891760).
const std::vector<PatchWrite>& DXMTCompatibility::deviceInitializationPatch() {
  static const std::vector<PatchWrite> patch = {
      bytesAt(0x188, {0xC0, 0xEB, 0x1C, 0x00}),
      bytesAt(0x1CFBB0, {0x49, 0x89, 0xAD, 0xA0, 0xC6, 0x00, 0x00}),
      jumpAt(0x1CFBB7, jump, 0xEE320),
      jumpAt(0xF603B, call, 0x1CFBB0),
  };
  return patch;
}

const DXMTBuilds& DXMTCompatibility::knownBuilds() {
  static const DXMTBuilds builds{
      "90bf11b791af80da3936fd02870331d397a9efd70f2c0b2172eb83e7c5a81185",
      "63043dc449ca52556be0c79ceb630c116b4839e41e1dd96cfb4c05ac82ae935d",
      "40e8e10e19177de9c02ff1d0d6a19f0930d6f1819de8ede4d6136360dee69483",
  };
  return builds;
}

}  // namespace basalt
