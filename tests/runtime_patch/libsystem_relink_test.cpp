/*
 * Tests RuntimeCompatibility::relinkLibSystem, which rewrites in place the name in a Mach-O
 * module's system-library load command to "@rpath/libpalisade.dylib" and returns whether the image
 * changed. The fixtures and header readers come from macho_fixture, and the result is also checked
 * with objdump. The image size and the command's cmdsize stay the same: only the name bytes
 * change, padded with zeros to the command's end. A module that already loads that library is left
 * alone. A module with no run path of "@loader_path" or "@loader_path/" throws RuntimePatchError
 * naming the module and keeps its bytes.
 */
#include <gtest/gtest.h>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "macho_fixture.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

using runtime_patch::fixture;
using runtime_patch::get32;

TEST(RelinkLibSystem, PointsTheSystemLibraryCommandAtTheHostFixLibraryInPlace) {
  for (const char* module : {"ws2_32.so", "ntdll.so"}) {  // run paths "@loader_path" and "@loader_path/"
    const std::string original = fixture(module);
    std::string image = original;
    ASSERT_TRUE(RuntimeCompatibility::relinkLibSystem(image, module)) << module;

    // Offsets are taken from the unpatched image, since the command's position and size must not
    // move.
    const size_t command = runtime_patch::commandOffset(original, runtime_patch::loadDylibCommand);
    const size_t size = get32(original, command + 4);
    // The name starts at the command's offset plus the name offset stored at +8 of the command.
    const size_t pathStart = command + get32(original, command + 8);
    ASSERT_EQ(image.size(), original.size());
    EXPECT_EQ(get32(image, command + 4), size) << "cmdsize kept";
    const std::string expectedPath = "@rpath/libpalisade.dylib";
    // The new name plus NUL padding fills exactly the old name's space, up to command + cmdsize.
    EXPECT_EQ(image.substr(pathStart, command + size - pathStart),
              expectedPath + std::string(command + size - pathStart - expectedPath.size(), '\0'));
    EXPECT_EQ(image.substr(0, pathStart), original.substr(0, pathStart));
    EXPECT_EQ(image.substr(command + size), original.substr(command + size));

    // LLVM's reader sees the new library; relinking again changes nothing.
    testkit::TempDir dir;
    testkit::writeFile(dir / module, image);
    const std::string commands = runtime_patch::objdumpLoadCommands(dir / module);
    // 24 is the size of the dylib command's fixed header, so the name must still start right after
    // it.
    EXPECT_NE(commands.find("name @rpath/libpalisade.dylib (offset 24)"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("libSystem"), std::string::npos) << commands;
    const std::string relinked = image;
    // The second call sees the library already in place and returns false without writing.
    EXPECT_FALSE(RuntimeCompatibility::relinkLibSystem(image, module));
    EXPECT_EQ(image, relinked);
  }
}

TEST(RelinkLibSystem, AModuleThatAlreadyLoadsTheHostFixLibraryIsLeftAlone) {
  // It still names the system library too, after the host-fix library.
  std::string image = fixture("relinked.so");
  const std::string original = image;
  EXPECT_FALSE(RuntimeCompatibility::relinkLibSystem(image, "ws2_32.so"));
  EXPECT_EQ(image, original);
}

TEST(RelinkLibSystem, WithoutALoaderRunPathTheRelinkFailsNamingTheModule) {
  std::string image = fixture("no-rpath.so");
  const std::string original = image;
  try {
    RuntimeCompatibility::relinkLibSystem(image, "ntdll.so");
    FAIL() << "no error";
  } catch (const RuntimePatchError& error) {
    EXPECT_STREQ(error.what(), "Неожиданная структура архива: Не удалось перелинковать ntdll.so с libpalisade.dylib.");
  }
  EXPECT_EQ(image, original);

  // A run path that only starts like the loader's path does not count.
  std::string other = fixture("ntdll.so");
  const size_t rpath = runtime_patch::commandOffset(other, runtime_patch::runPathCommand);
  // The offset 12 is one past the 12 characters of "@loader_path", so the slash becomes "x".
  other[rpath + get32(other, rpath + 8) + 12] = 'x';  // "@loader_path/" -> "@loader_pathx"
  EXPECT_THROW(RuntimeCompatibility::relinkLibSystem(other, "ntdll.so"), RuntimePatchError);
}

}  // namespace
}  // namespace basalt
