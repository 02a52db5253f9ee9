// The real "d3d11.dll" builds are not available here: the patch tables are
// checked write by write on a synthetic buffer of the right size, and the
// install flow runs with the digests of synthetic builds in place of the
// real ones (the known digests themselves gate only the real files).
#include "basalt/runtime/dxmt_compatibility.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>

#include "basalt/download/downloader.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

std::string bytes(std::initializer_list<uint8_t> values) { return std::string(values.begin(), values.end()); }

std::string sha256Of(std::string_view data) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "data", data);
  return Downloader::sha256Hex(dir / "data");
}

// A stand-in DLL just large enough for every write, with a pattern so that
// a write that lands elsewhere shows.
std::string syntheticLibrary() {
  std::string image(0x1CFBC0, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
  return image;
}

TEST(DXMTPatchWrite, JumpsEncodeTheDisplacementFromTheEndOfTheInstruction) {
  const struct {
    PatchWrite write;
    std::string encoded;
  } cases[] = {
      // The two displacements that the device-initialisation table spells out.
      {{PatchWrite::Kind::relativeJump, 0x1CFBB7, {0xE9}, 0xEE320}, bytes({0xE9, 0x64, 0xE7, 0xF1, 0xFF})},
      {{PatchWrite::Kind::relativeJump, 0xF603B, {0xE8}, 0x1CFBB0}, bytes({0xE8, 0x70, 0x9B, 0x0D, 0x00})},
      // A forward and a backward conditional jump of the stream-output table.
      {{PatchWrite::Kind::relativeJump, 0x59B0, {0x0F, 0x87}, 0x1CFB30}, bytes({0x0F, 0x87, 0x7A, 0xA1, 0x1C, 0x00})},
      {{PatchWrite::Kind::relativeJump, 0x1CFB33, {0x0F, 0x84}, 0x5A75}, bytes({0x0F, 0x84, 0x3C, 0x5F, 0xE3, 0xFF})},
      {{PatchWrite::Kind::relativeJump, 0x100, {0xE9}, 0x105}, bytes({0xE9, 0, 0, 0, 0})},
      {{PatchWrite::Kind::bytes, 0x188, {0xC0, 0xEB, 0x1C, 0x00}, 0}, bytes({0xC0, 0xEB, 0x1C, 0x00})},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> encoded = c.write.encoded();
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), c.encoded) << std::hex << c.write.offset;
  }
}

TEST(DXMTPatchTables, EveryWriteLandsAtItsOffsetAndNowhereElse) {
  // The patch tables as offsets and the bytes found there afterwards; the
  // jumps are given by their encoded bytes.
  const std::map<uint32_t, std::string> streamOutput = {
      {0x188, bytes({0xB0, 0xEB, 0x1C, 0x00})},
      {0x59B0, bytes({0x0F, 0x87, 0x7A, 0xA1, 0x1C, 0x00})},
      {0x1CFB30, bytes({0x83, 0xF8, 0x06, 0x0F, 0x84, 0x3C, 0x5F, 0xE3, 0xFF, 0xE9, 0xAE, 0x5F, 0xE3, 0xFF})},
      {0x80A0, bytes({0x31, 0xC0, 0x83, 0x79, 0x30, 0x06, 0x0F, 0x94, 0xC0, 0x6B, 0xC0, 0xB8, 0x83, 0xC0, 0x58, 0xC3})},
      {0x5F128, bytes({0x06})},
      {0x5F130, bytes({0x5D})},
      {0x997E1, bytes({0x06})},
      {0x997E9, bytes({0x5D})},
      {0x1CFB60, bytes({0x44, 0x89, 0x4C, 0x24, 0x24, 0x45, 0x85, 0xC9})},
      {0x1CFB80, bytes({0x83, 0xF9, 0x05})},
      {0x1CFB89, bytes({0x83, 0xF9, 0x06})},
      {0x1CFB92,
       bytes({0x31, 0xC0, 0x83, 0x7C, 0x24, 0x24, 0x00, 0x74, 0x07, 0x0F, 0x57, 0xC0, 0x41, 0x0F, 0x11, 0x00})},
      {0x1CFBA2, bytes({0xE9, 0xB1, 0xFA, 0xE8, 0xFF})},
  };
  const std::map<uint32_t, std::string> deviceInitialization = {
      {0x188, bytes({0xC0, 0xEB, 0x1C, 0x00})},
      {0x1CFBB0, bytes({0x49, 0x89, 0xAD, 0xA0, 0xC6, 0x00, 0x00, 0xE9, 0x64, 0xE7, 0xF1, 0xFF})},
      {0xF603B, bytes({0xE8, 0x70, 0x9B, 0x0D, 0x00})},
  };

  const struct {
    const char* name;
    const std::vector<PatchWrite>& patch;
    const std::map<uint32_t, std::string>& expected;
    size_t writes;
  } tables[] = {{"stream output", DXMTCompatibility::streamOutputPatch(), streamOutput, 29},
                {"device initialisation", DXMTCompatibility::deviceInitializationPatch(), deviceInitialization, 4}};
  for (const auto& table : tables) {
    EXPECT_EQ(table.patch.size(), table.writes) << table.name << ": rows 3, 10 and 12 are three writes each";
    const std::string original = syntheticLibrary();
    std::string image = original;
    DXMTCompatibility::apply(table.patch, image);
    ASSERT_EQ(image.size(), original.size());
    for (const auto& [offset, expected] : table.expected) {
      EXPECT_EQ(image.substr(offset, expected.size()), expected) << table.name << std::hex << " at " << offset;
    }
    // Nothing changed outside the written ranges.
    std::set<size_t> written;
    for (const PatchWrite& write : table.patch) {
      for (size_t i = 0; i < write.encoded().size(); ++i) written.insert(write.offset + i);
    }
    for (size_t i = 0; i < image.size(); ++i) {
      if (!written.count(i) && image[i] != original[i]) {
        ADD_FAILURE() << table.name << std::hex << ": stray write at " << i;
        break;
      }
    }
  }
}

TEST(DXMTPatchTables, AWriteThatDoesNotFitFailsAndNothingIsWritten) {
  std::string image(0x1CFBB0 + 8, 'x');  // the twelve-byte routine does not fit
  const std::string original = image;
  try {
    DXMTCompatibility::apply(DXMTCompatibility::deviceInitializationPatch(), image);
    FAIL() << "no error";
  } catch (const RuntimePatchError& error) {
    EXPECT_STREQ(error.what(), "Неожиданная структура архива: Не удалось проверить подготовленный DXMT d3d11.dll.");
  }
  EXPECT_EQ(image, original);
}

class DXMTInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    halfPatched = unpatched;
    DXMTCompatibility::apply(DXMTCompatibility::streamOutputPatch(), halfPatched);
    fullyPatched = halfPatched;
    DXMTCompatibility::apply(DXMTCompatibility::deviceInitializationPatch(), fullyPatched);
    builds = {sha256Of(unpatched), sha256Of(halfPatched), sha256Of(fullyPatched)};
  }
  fs::path library() const { return paths.dxmtDir() / "x86_64-windows/d3d11.dll"; }

  testkit::TempDir dir;
  AppPaths paths{dir / "support"};
  std::string unpatched = syntheticLibrary();
  std::string halfPatched;
  std::string fullyPatched;
  DXMTBuilds builds;
};

TEST_F(DXMTInstall, EachKnownBuildEndsFullyPatched) {
  for (const std::string* start : {&unpatched, &halfPatched}) {
    testkit::writeFile(library(), *start);
    EXPECT_TRUE(DXMTCompatibility::install(paths, builds));
    EXPECT_TRUE(testkit::readFile(library()) == fullyPatched);
    EXPECT_EQ(testkit::readFile(library()).substr(0x188, 4), bytes({0xC0, 0xEB, 0x1C, 0x00}));
  }
  const auto modified = fs::last_write_time(library());
  EXPECT_FALSE(DXMTCompatibility::install(paths, builds)) << "fully patched: nothing to do";
  EXPECT_EQ(fs::last_write_time(library()), modified);
}

TEST_F(DXMTInstall, UnknownOrUnverifiableBuildsLeaveTheFileUnchanged) {
  std::string other = unpatched;
  other[0] ^= 1;
  testkit::writeFile(library(), other);
  try {
    DXMTCompatibility::install(paths, builds);
    FAIL() << "no error";
  } catch (const RuntimePatchError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Неожиданная структура архива: Неизвестная версия DXMT d3d11.dll (SHA-256 " + sha256Of(other) + ").");
  }
  EXPECT_TRUE(testkit::readFile(library()) == other);

  // The real digests: a synthetic file is an unknown build.
  EXPECT_THROW(DXMTCompatibility::install(paths), RuntimePatchError);

  // A patch result that does not give the fully patched digest.
  DXMTBuilds wrongResult = builds;
  wrongResult.fullyPatched = sha256Of("something else");
  testkit::writeFile(library(), unpatched);
  try {
    DXMTCompatibility::install(paths, wrongResult);
    FAIL() << "no error";
  } catch (const RuntimePatchError& error) {
    EXPECT_STREQ(error.what(), "Неожиданная структура архива: Не удалось проверить подготовленный DXMT d3d11.dll.");
  }
  EXPECT_TRUE(testkit::readFile(library()) == unpatched);
  EXPECT_EQ(std::distance(fs::directory_iterator(library().parent_path()), fs::directory_iterator()), 1)
      << "no temporary file left";

  fs::remove(library());
  EXPECT_THROW(DXMTCompatibility::install(paths, builds), fs::filesystem_error);
}

}  // namespace
}  // namespace basalt
