// The post-link step that makes Wine load lumenbridge.dll as a builtin
// module: the marker goes into the DOS stub of a real linked DLL, and input
// that is no PE file or has no room for it is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "basalt/host/process.h"
#include "basalt/support/atomic_file.h"
#include "testkit/temp_dir.h"
#include "wine_builtin_marker.h"

namespace {

using lumen_tools::writeWineBuiltinMarker;

// Little-endian e_lfanew, where the DOS header says the PE header starts.
void setPeHeaderOffset(std::string& image, std::uint32_t offset) {
  for (int i = 0; i < 4; ++i) image[0x3c + i] = static_cast<char>((offset >> (8 * i)) & 0xff);
}

TEST(WineBuiltinMarkerTest, WritesTheTextAndItsNulIntoTheDosStubOnly) {
  const std::string linked = basalt::readFile(LUMENBRIDGE_LINKED_DLL);
  std::string image = linked;
  writeWineBuiltinMarker(image);
  ASSERT_EQ(image.size(), linked.size());
  EXPECT_EQ(image.substr(0x40, 17), std::string("Wine builtin DLL\0", 17));
  EXPECT_EQ(image.substr(0, 0x40), linked.substr(0, 0x40));
  EXPECT_EQ(image.substr(0x51), linked.substr(0x51));

  const std::string once = image;
  writeWineBuiltinMarker(image);
  EXPECT_EQ(image, once) << "marking twice changes nothing";
}

TEST(WineBuiltinMarkerTest, RefusesFilesWithoutRoomForTheMarker) {
  const std::string linked = basalt::readFile(LUMENBRIDGE_LINKED_DLL);
  struct Case {
    const char* what;
    std::string image;
    const char* cause;
  };
  std::string notMz = linked;
  notMz[0] = 'X';
  // A PE header right after the DOS header, as some linkers lay it out:
  // the marker would overwrite the signature.
  std::string compact = linked.substr(0, 0x40) + linked.substr(0x80);
  setPeHeaderOffset(compact, 0x40);
  std::string pastTheEnd = linked.substr(0, 0x200);
  setPeHeaderOffset(pastTheEnd, 0x1000);
  std::string noSignature = linked;
  noSignature[0x80] = 'N';
  const Case cases[] = {
      {"empty file", "", "no DOS header"},
      {"DOS header cut short", linked.substr(0, 0x20), "no DOS header"},
      {"not an MZ file", notMz, "no DOS header"},
      {"PE header inside the marker's bytes", compact, "inside the marker's bytes"},
      {"PE header past the end", pastTheEnd, "no PE signature"},
      {"no PE signature", noSignature, "no PE signature"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::string image = test.image;
    try {
      writeWineBuiltinMarker(image);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(test.cause), std::string::npos) << error.what();
    }
    EXPECT_EQ(image, test.image) << "a refused image stays as it was";
  }
}

TEST(WineBuiltinMarkerTest, ToolLeavesNoOutputWhenItRefusesItsInput) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "linked.dll", "not a DLL");
  basalt::ProcessSpec spec;
  spec.executable = LUMEN_MARK_BUILTIN;
  spec.arguments = {(dir / "linked.dll").string(), (dir / "marked.dll").string()};
  const auto result = basalt::runToCompletion(spec);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.standardError.find("no DOS header"), std::string::npos) << result.standardError;
  EXPECT_FALSE(std::filesystem::exists(dir / "marked.dll"));
}

}  // namespace
