#include "basalt/support/text.h"

#include <gtest/gtest.h>

namespace basalt::text {
namespace {

using Pieces = std::vector<std::string>;

TEST(Text, SplitLinesKeepsEmptyPiecesAndTreatsCrLfAsOneBreak) {
  struct Case {
    std::string input;
    Pieces pieces;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\n", {"a", "b", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d",
       {"a", "b", "c", "d"}},
      {"\xC2\xA0not a break", {"\xC2\xA0not a break"}},
      {"bad \xFF byte\nnext", {"bad \xFF byte", "next"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.input), c.pieces) << c.input;
}

TEST(Text, TrimRemovesUnicodeSpaceAndLineBreaksAtBothEnds) {
  EXPECT_EQ(trim("  \t\r\n value \xC2\xA0\xE2\x80\x83\n"), "value");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim(" \n "), "");
  EXPECT_EQ(trim("\xE3\x80\x80"
                 "ок"
                 "\xE2\x80\xA8"),
            "ок");
}

TEST(Text, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
    std::optional<size_t> beforeTruncatedTail;
  } cases[] = {
      {"plain", true, 5},
      {"Мир", true, 6},
      {"\xD0\x9C\xD0", false, 2},             // a character cut after its first byte
      {"\xF0\x9F\x98", false, 0},             // a four-byte character cut short
      {"\xC0\xAF", false, std::nullopt},      // overlong
      {"\xED\xA0\x80", false, std::nullopt},  // surrogate
      {"\xFF", false, std::nullopt},
      {"\xD0x", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8LengthBeforeTruncatedTail(c.bytes), c.beforeTruncatedTail) << testing::PrintToString(c.bytes);
  }
}

TEST(Text, Latin1BecomesUtf8) {
  EXPECT_EQ(latin1ToUtf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
  EXPECT_TRUE(isValidUtf8(latin1ToUtf8(std::string("\x80\x81\xFE", 3))));
}

TEST(Text, AsciiCaseFolding) {
  EXPECT_EQ(toLowerAscii("TANKI.EXE Мир"), "tanki.exe Мир");
  EXPECT_TRUE(equalsIgnoringAsciiCase("LGC.exe", "lgc.EXE"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("lgc.exe", "lgc.ex"));
}

}  // namespace
}  // namespace basalt::text
