// Damaged images derived from the toolchain-made fixtures: every one fails
// with the walk's own error, leaves the buffer as it was, and (under the
// sanitizers) reads nothing outside it.
#include <gtest/gtest.h>

#include <functional>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "macho_fixture.h"

namespace basalt {
namespace {

using runtime_patch::commandOffset;
using runtime_patch::fixture;
using runtime_patch::get32;
using runtime_patch::put32;

// Each case pairs a label, printed with every failed expectation, with an edit applied in place to
// a fresh copy of a well-formed fixture.
struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
};

// Damage that concerns the header and the command walk, which both walkers share.
std::vector<Damage> headerAndWalkDamage() {
  // Offsets follow the 64-bit Mach-O header: it is 32 bytes long, sizeofcmds sits at 20, and the
  // first load command's cmdsize sits at 36. A cmdsize of 0 or 7 is below the 8-byte command
  // header, and 0xFFFFFFFF in either size field tests that the bound checks do not overflow.
  return {
      {"truncated header", [](std::string& image) { image.resize(31); }},
      {"empty", [](std::string& image) { image.clear(); }},
      {"32-bit magic", [](std::string& image) { put32(image, 0, 0xfeedface); }},
      {"byte-swapped magic", [](std::string& image) { put32(image, 0, 0xcffaedfe); }},
      {"arm64 CPU", [](std::string& image) { put32(image, 4, 0x0100000C); }},
      {"sizeofcmds past the end", [](std::string& image) { put32(image, 20, static_cast<uint32_t>(image.size())); }},
      {"sizeofcmds at the maximum", [](std::string& image) { put32(image, 20, 0xFFFFFFFF); }},
      {"cut inside the load commands", [](std::string& image) { image.resize(32 + get32(image, 20) - 1); }},
      {"first cmdsize 0", [](std::string& image) { put32(image, 36, 0); }},
      {"first cmdsize 7", [](std::string& image) { put32(image, 36, 7); }},
      {"first cmdsize past the command end", [](std::string& image) { put32(image, 36, get32(image, 20) + 8); }},
      {"first cmdsize at the maximum", [](std::string& image) { put32(image, 36, 0xFFFFFFFF); }},
  };
}

// Each damage starts from an untouched copy of the fixture, so earlier cases cannot leak into
// later ones.
template <typename Walk>
void expectEachDamageFails(const std::string& fixtureName, const std::vector<Damage>& damages, Walk walk,
                           const char* message) {
  // A throw of any other type escapes the loop and fails the whole test instead of being counted
  // as the expected error.
  for (const Damage& damage : damages) {
    std::string image = fixture(fixtureName);
    damage.apply(image);
    // The copy taken after the damage is the reference for the final check, which proves that the
    // failing walk wrote nothing into the caller's buffer.
    const std::string damaged = image;
    try {
      walk(image);
      ADD_FAILURE() << damage.what << ": no error";
    } catch (const RuntimePatchError& error) {
      EXPECT_STREQ(error.what(), message) << damage.what;
    }
    // This runs whether or not the walk threw, so a walk that returned normally is also checked
    // for writes.
    EXPECT_EQ(image, damaged) << damage.what << ": buffer changed";
  }
}

// The loader walk must report the missing Info.plist for the shared header damage and for damage
// to the __info_plist section and its segment.
TEST(MalformedLoader, EveryDamageFailsWithTheInfoPlistError) {
  std::vector<Damage> damages = headerAndWalkDamage();
  // The lambda finds the section again on each call and always reads it before the edit, so the
  // offsets come from the still well-formed image.
  auto section = [](std::string& image) { return runtime_patch::sectionHeader(image, "__info_plist"); };
  std::vector<Damage> sectionDamage = {
      {"too many sections",
       [&](std::string& image) {
         // Offset 64 of a segment_command_64 is nsects, so one section more than cmdsize can hold
         // makes the last 80-byte section header run past the command.
         put32(image, section(image).segment + 64, get32(image, section(image).segment + 64) + 1);
       }},
      {"nsects at the maximum", [&](std::string& image) { put32(image, section(image).segment + 64, 0xFFFFFFFF); }},
      {"section renamed", [&](std::string& image) { image[section(image).header + 2] = 'X'; }},
      {"section name of 16 bytes without NUL",
       [&](std::string& image) { image.replace(section(image).header, 16, "__info_plistXXXX"); }},
      {"section inside the load commands", [&](std::string& image) { put32(image, section(image).header + 48, 32); }},
      {"section offset past the end",
       [&](std::string& image) { put32(image, section(image).header + 48, static_cast<uint32_t>(image.size()) + 1); }},
      {"section size past the end",
       [&](std::string& image) { put32(image, section(image).header + 40, static_cast<uint32_t>(image.size())); }},
      {"section size above 4 GiB", [&](std::string& image) { put32(image, section(image).header + 44, 1); }},
      {"segment command shorter than 72 bytes",
       [](std::string& image) {
         // The first command, the 72-byte zero-page segment, cut to 64 bytes
         // and followed by an 8-byte command of no interest: the walk still
         // adds up, only the segment's minimum size is broken.
         ASSERT_EQ(get32(image, 32), 0x19u);
         ASSERT_EQ(get32(image, 36), 72u);
         put32(image, 36, 64);
         // Offset 96 is 32 + 64, where the shortened segment now ends. The 8 bytes from there form
         // the filler command, so the total length stays 72.
         put32(image, 96, 0x7FFFFFFE);
         put32(image, 100, 8);
       }},
  };
  // The shared cases run first, then the section cases, all through the same loop and against the
  // same message.
  damages.insert(damages.end(), sectionDamage.begin(), sectionDamage.end());
  // The name only needs to be valid. Every damage must throw before any rewriting starts.
  expectEachDamageFails(
      "wine", damages, [](std::string& image) { RuntimeCompatibility::setWineApplicationName("most", image); },
      "Неожиданная структура архива: В загрузчике Wine отсутствует ожидаемый Info.plist.");
}

// The relink walk must name the module and the library it links against for every header, walk or
// command damage.
TEST(MalformedModule, EveryDamageFailsWithTheRelinkError) {
  std::vector<Damage> damages = headerAndWalkDamage();
  // Both lambdas take the first command of their kind. Offset 8 in each is the string offset, and
  // offset 4 is cmdsize.
  auto dylib = [](std::string& image) { return commandOffset(image, runtime_patch::loadDylibCommand); };
  auto rpath = [](std::string& image) { return commandOffset(image, runtime_patch::runPathCommand); };
  // A dylib command has 24 bytes of fixed fields and an rpath command has 12. The offset 11
  // therefore lands inside the rpath's own fields, and offsets at or past cmdsize leave no room
  // for a string.
  std::vector<Damage> commandDamage = {
      {"string offset equal to cmdsize",
       [&](std::string& image) { put32(image, dylib(image) + 8, get32(image, dylib(image) + 4)); }},
      {"string offset past the command", [&](std::string& image) { put32(image, dylib(image) + 8, 0x7FFFFFFF); }},
      {"string offset inside the fixed fields", [&](std::string& image) { put32(image, rpath(image) + 8, 11); }},
      {"library path without NUL",
       [&](std::string& image) {
         // The whole string area, from the string offset to the command end, is overwritten, so no
         // NUL remains inside the command.
         size_t start = dylib(image) + get32(image, dylib(image) + 8);
         size_t end = dylib(image) + get32(image, dylib(image) + 4);
         image.replace(start, end - start, std::string(end - start, 'A'));
       }},
      {"run path without NUL",
       [&](std::string& image) {
         size_t start = rpath(image) + get32(image, rpath(image) + 8);
         size_t end = rpath(image) + get32(image, rpath(image) + 4);
         image.replace(start, end - start, std::string(end - start, '/'));
       }},
      {"library path not UTF-8",
       [&](std::string& image) { image[dylib(image) + get32(image, dylib(image) + 8)] = '\xFF'; }},
      {"library command of 8 bytes",
       [&](std::string& image) {
         // Split the command: 8 bytes of it, then the rest as a filler command.
         size_t at = dylib(image);
         // The split keeps the command total unchanged: 8 bytes, then a filler of size - 8. The
         // walk stays consistent, and only the library command is too short for its fixed fields.
         uint32_t size = get32(image, at + 4);
         put32(image, at + 4, 8);
         put32(image, at + 8, 0x7FFFFFFE);
         put32(image, at + 12, size - 8);
       }},
      {"no system library",
       [&](std::string& image) { image[dylib(image) + get32(image, dylib(image) + 8) + 9] = 'X'; }},
      {"commands end before the command end", [](std::string& image) { put32(image, 20, get32(image, 20) + 4); }},
  };
  // The expected message names ws2_32.so, the fixture that every damage here starts from.
  damages.insert(damages.end(), commandDamage.begin(), commandDamage.end());
  expectEachDamageFails(
      "ws2_32.so", damages, [](std::string& image) { RuntimeCompatibility::relinkLibSystem(image, "ws2_32.so"); },
      "Неожиданная структура архива: Не удалось перелинковать ws2_32.so с libpalisade.dylib.");
}

}  // namespace
}  // namespace basalt
