/*
 * Checks that setWineApplicationName rewrites only the loader's __info_plist section. The section
 * holds one compact XML property list, padded with spaces to its old size, with the bundle name
 * keys set to the given name and an identifier chosen from it. Both objdump and the suite's own
 * plist parser must read the result. Failures must leave the image unchanged or throw the parser's
 * own error. A further test covers the XML compaction by itself.
 */
#include <gtest/gtest.h>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "basalt/support/plist.h"
#include "basalt/support/plist_error.h"
#include "macho_fixture.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

using runtime_patch::fixture;

// The same message that the malformed-image tests expect, here for a section too small or not
// holding a dictionary.
constexpr const char* missingInfoPlist =
    "Неожиданная структура архива: В загрузчике Wine отсутствует ожидаемый Info.plist.";

// Where the fixture's property-list text starts, and the section's size:
// the text and the 400 NUL bytes the build put after it.
ImageRange expectedSection(std::string_view image) {
  // The plist text is read from the source tree, so the expected range tracks the fixture's source
  // and needs no numbers written into the test.
  const std::string text =
      testkit::readFile(std::string(TREADBOX_SOURCE_DIR) + "/tests/runtime_patch/fixtures/loader-info.plist");
  // The range runs from the first occurrence of the original text to the end of its 400 bytes of
  // padding, so a longer or shorter rewrite would not match it.
  size_t start = image.find(text);
  return {start, start + text.size() + 400};
}

TEST(WineApplicationName, RewritesOnlyTheSectionWithACompactPropertyListPaddedWithSpaces) {
  const std::string original = fixture("wine");
  std::string image = original;
  const ImageRange range = RuntimeCompatibility::setWineApplicationName("Lesta Game Center", image);

  EXPECT_EQ(range, expectedSection(original));
  ASSERT_EQ(image.size(), original.size());
  // Both halves outside the returned range must be byte-identical, which shows that no header or
  // load command was adjusted.
  EXPECT_EQ(image.substr(0, range.start), original.substr(0, range.start));
  EXPECT_EQ(image.substr(range.end), original.substr(range.end));

  const std::string section = image.substr(range.start, range.end - range.start);
  // The 8 added here is the length of "</plist>", so textEnd points just past the closing tag,
  // where the padding starts.
  const size_t textEnd = section.find("</plist>") + 8;
  EXPECT_EQ(section.rfind("<?xml", 0), 0u);
  EXPECT_EQ(section.find_first_of("\n\t\r"), std::string::npos) << section;
  EXPECT_EQ(section.find('\0'), std::string::npos);
  // The padding after the text must be spaces only. Any NUL from the old padding or leftover old
  // text would fail here or in the check above.
  EXPECT_EQ(section.substr(textEnd), std::string(section.size() - textEnd, ' '));
  EXPECT_NE(section.find("<dict><key>"), std::string::npos) << "no indentation left: " << section;

  // LLVM's Mach-O reader finds the new identity; the loader's other keys stay.
  testkit::TempDir dir;
  // objdump reads a file, so the patched image is written under the loader's new name.
  testkit::writeFile(dir / "Lesta Game Center", image);
  plist::Node root = plist::parse(section.substr(0, textEnd));
  ASSERT_TRUE(root);
  EXPECT_EQ(plist::stringForKey(root.get(), "CFBundleExecutable"), "Lesta Game Center");
  // These keys do not depend on the name. Their old values show that the rewrite kept the loader's
  // other entries.
  EXPECT_EQ(plist::stringForKey(root.get(), "CFBundleShortVersionString"), "9.0");
  EXPECT_EQ(plist::stringForKey(root.get(), "LSMinimumSystemVersion"), "10.15");
  const std::string dumped = runtime_patch::objdumpInfoPlist(dir / "Lesta Game Center");
  EXPECT_NE(dumped.find("<key>CFBundleIdentifier</key><string>com.local.treadbox.lesta</string>"), std::string::npos)
      << dumped;

  // The same name again gives the same bytes (spaces instead of NULs are
  // read back as the same property list).
  std::string again = image;
  // Running the rewrite again on its own output must return the same range and change no byte.
  EXPECT_EQ(RuntimeCompatibility::setWineApplicationName("Lesta Game Center", again), range);
  EXPECT_EQ(again, image);
}

// Only the exact names "Mir Tankov" and "most" have their own identifier. Any other name,
// including case and script variants, gets the lesta identifier.
TEST(WineApplicationName, EachLoaderNameGetsItsIdentity) {
  const struct {
    const char* name;
    const char* identifier;
  } cases[] = {
      {"Mir Tankov", "com.local.treadbox.game"},         {"most", "com.local.treadbox.most"},
      {"Lesta Game Center", "com.local.treadbox.lesta"}, {"MOST", "com.local.treadbox.lesta"},  // exact, case-sensitive
      {"mir tankov", "com.local.treadbox.lesta"},        {"Мир танков", "com.local.treadbox.lesta"},
  };
  for (const auto& c : cases) {
    std::string image = fixture("wine");
    ImageRange range = RuntimeCompatibility::setWineApplicationName(c.name, image);
    // The whole range is parsed, padding included, so trailing spaces must not upset the parser.
    plist::Node root = plist::parse(std::string_view(image).substr(range.start, range.end - range.start));
    ASSERT_TRUE(root) << c.name;
    for (const char* key : {"CFBundleName", "CFBundleDisplayName", "CFBundleExecutable"}) {
      EXPECT_EQ(plist::stringForKey(root.get(), key), c.name) << key;
    }
    EXPECT_EQ(plist::stringForKey(root.get(), "CFBundleIdentifier"), c.identifier) << c.name;
  }
}

// The wine-small fixture's section cannot take the rewrite. The error must come before any byte
// changes.
TEST(WineApplicationName, ASectionTooSmallOrNotAPropertyListFailsAndLeavesTheImageAlone) {
  std::string small = fixture("wine-small");
  const std::string smallOriginal = small;
  try {
    RuntimeCompatibility::setWineApplicationName("Lesta Game Center", small);
    FAIL() << "no error";
  } catch (const RuntimePatchError& error) {
    EXPECT_STREQ(error.what(), missingInfoPlist);
  }
  EXPECT_EQ(small, smallOriginal);

  // A section whose text is not a property list, and one that is an array.
  const std::string original = fixture("wine");
  const ImageRange range = expectedSection(original);
  std::string garbage = original;
  // Replacing "<?xml" with "<oops" breaks the XML, which must surface as the parser's
  // PropertyListError and not as the Info.plist error.
  garbage.replace(range.start, 5, "<oops");
  EXPECT_THROW(RuntimeCompatibility::setWineApplicationName("most", garbage), PropertyListError);

  std::string array = original;
  const std::string arrayPlist = "<plist version=\"1.0\"><array><string>x</string></array></plist>";
  // The NUL right after the array text ends it the way the build's padding does. A top-level array
  // must then fail with the missing-Info.plist error.
  array.replace(range.start, arrayPlist.size(), arrayPlist);
  array[range.start + arrayPlist.size()] = '\0';
  try {
    RuntimeCompatibility::setWineApplicationName("most", array);
    FAIL() << "no error";
  } catch (const RuntimePatchError& error) {
    EXPECT_STREQ(error.what(), missingInfoPlist);
  }
}

// Each line is trimmed of spaces and tabs at both ends, blank lines are dropped, and the rest are
// joined with no separator. For example, "<a>\n\t<b/>\n</a>\n" becomes "<a><b/></a>".
TEST(PropertyListCompaction, JoinsTrimmedLinesAndDropsEmptyOnes) {
  const struct {
    const char* xml;
    const char* compact;
  } cases[] = {
      {"<a>\n\t<b/>\n</a>\n", "<a><b/></a>"},
      {"  <a> \t\n\n\n \t </a>  ", "<a></a>"},
      {"<s>two  words</s>\n", "<s>two  words</s>"},  // inner spaces stay
      {"<s>\r</s>", "<s>\r</s>"},                    // only spaces and tabs are trimmed
      {"", ""},
      {"\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RuntimeCompatibility::compactPropertyListXml(c.xml), c.compact) << c.xml;
}

}  // namespace
}  // namespace basalt
