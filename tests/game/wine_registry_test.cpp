/*
 * Tests the wine_registry block splitter and the most_registry functions that read and rewrite the
 * text of Wine's system.reg and user.reg. splitBlocks cuts the text into parts at empty lines, and
 * joinBlocks must give back the exact bytes. The most_registry checks cover several tasks. They
 * read the Release dword of the .NET Framework v4 Full key and strip stale v4 values. They read
 * and replace the Version line of the Software\\Wine key, and read an install location from one
 * uninstall key. Expected outputs are whole files, so every byte not meant to change is compared
 * too.
 */
#include "basalt/game/wine_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "basalt/game/most_registry.h"

namespace {
using namespace basalt;

// Shaped like Wine's own system.reg: header, architecture line, blocks with a
// time-stamped header line and a "#time=" line, doubled backslashes.
const std::string kSystemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client] 1700000000
#time=1da0000000000000
"Install"=dword:00000001
"InstallPath"="C:\\windows\\Microsoft.NET\\Framework64\\v4.0.30319\\"
"Release"=dword:00080ff4
"Version"="4.8.09032"

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full] 1700000000
#time=1da0000000000000
"Install"=dword:00000001
"InstallPath"="C:\\windows\\Microsoft.NET\\Framework64\\v4.0.30319\\"
"Release"=dword:00080ff4
"TargetVersion"="4.0.0"
"Version"="4.8.09032"

[Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
#time=1da0000000000000
"CurrentVersion"="6.1"
"Version"="untouched"

[Software\\Wow6432Node\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full] 1700000000
#time=1da0000000000000
"Install"=dword:00000001
"Release"=dword:00080ff4
)";

// The round trip covers empty text, text made only of line breaks, runs of several empty lines and
// text with no empty line. Splitting may therefore neither drop nor merge separators.
TEST(WineRegistryTest, BlocksJoinBackToTheSameBytes) {
  for (const std::string& text : {kSystemReg, std::string(), std::string("\n\n"), std::string("a\n\n\nb\n"),
                                  std::string("no separator\n"), std::string("\n\n\n\n")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(wine_registry::joinBlocks(wine_registry::splitBlocks(text)), text);
  }
  // Six parts: the two header lines, the #arch line and the four key blocks.
  EXPECT_EQ(wine_registry::splitBlocks(kSystemReg).size(), 6u);
}

// Builds a one-key file under NDP\\v4 with the given subkey name and Release line. An empty
// release leaves only Install in the block.
std::string withRelease(const std::string& key, const std::string& release) {
  return "WINE REGISTRY Version 2\n\n[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\" + key +
         "] 1700000000\n#time=1da\n\"Install\"=dword:00000001\n" + release + "\n";
}

TEST(WineRegistryTest, NetFramework48NeedsAFullProfileReleaseAbove528039) {
  struct Case {
    std::string text;
    bool expected;
  };
  // dword 00080ea7 is 528039 and fails, while 00080ea8 is 528040 and passes, so the bound is
  // strict. Upper-case hex digits are accepted. A Client key, a non-hex digit, fewer than eight
  // digits, a hex: value or a missing Release line all fail.
  const Case cases[] = {
      {withRelease("Full", "\"Release\"=dword:00080ea7"), false},
      {withRelease("Full", "\"Release\"=dword:00080ea8"), true},
      {withRelease("Full", "\"Release\"=dword:00080ff4"), true},
      {withRelease("Full", "\"Release\"=dword:00080EA8"), true},
      {withRelease("Client", "\"Release\"=dword:00080ff4"), false},
      {withRelease("Full", "\"Release\"=dword:0008zea8"), false},
      {withRelease("Full", "\"Release\"=dword:80ff4"), false},
      {withRelease("Full", "\"Release\"=hex:f4,0f,08,00"), false},
      {withRelease("Full", ""), false},
      // The first Release line of a block decides; a later block may still pass.
      {withRelease("Full", "\"Release\"=dword:00060000\n\"Release\"=dword:00080ff4"), false},
      {withRelease("Full", "\"Release\"=dword:bad") + "\n" + withRelease("Full", "\"Release\"=dword:00080ff4"), true},
      {kSystemReg, true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(most_registry::registersNetFramework48(c.text), c.expected);
  }
}

// Install, Release and Version go from every NDP\\v4 block, the Wow6432Node one included.
// InstallPath and TargetVersion stay, and so does the Version under Windows NT\\CurrentVersion.
// Header, #arch and time lines stay as they were.
TEST(WineRegistryTest, StaleNetFramework4RegistrationLosesOnlyItsInstallReleaseAndVersion) {
  const std::string expected = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client] 1700000000
#time=1da0000000000000
"InstallPath"="C:\\windows\\Microsoft.NET\\Framework64\\v4.0.30319\\"

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full] 1700000000
#time=1da0000000000000
"InstallPath"="C:\\windows\\Microsoft.NET\\Framework64\\v4.0.30319\\"
"TargetVersion"="4.0.0"

[Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
#time=1da0000000000000
"CurrentVersion"="6.1"
"Version"="untouched"

[Software\\Wow6432Node\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full] 1700000000
#time=1da0000000000000
)";
  EXPECT_EQ(most_registry::withoutNetFramework4Registration(kSystemReg), expected);
  // A second run on cleaned text changes nothing.
  EXPECT_EQ(most_registry::withoutNetFramework4Registration(expected), expected);
}

// Shaped like Wine's own user.reg.
const std::string kUserRegHead = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Control Panel\\Desktop] 1700000000
#time=1da0000000000000
"Version"="not the Wine key"

)";
// Has no trailing line break, so a test can splice a different last line between head and tail.
const std::string kWineKey = R"([Software\\Wine] 1700000000
#time=1da0000000000000
"Version"="win10")";
// Software\\Wine\\Debug begins with the Wine key's name, yet nothing in it may be read or changed.
const std::string kUserRegTail = R"(

[Software\\Wine\\Debug] 1700000000
#time=1da0000000000000
"RelayExclude"="ntdll.RtlEnterCriticalSection"
)";

// The Version line in Control Panel\\Desktop is skipped; only the one in the exact Software\\Wine
// block counts.
TEST(WineRegistryTest, WindowsVersionLineIsReplacedInsideTheWineKeyOnly) {
  const std::string userReg = kUserRegHead + kWineKey + kUserRegTail;
  EXPECT_EQ(most_registry::windowsVersionLine(userReg), R"("Version"="win10")");

  const std::string switched = most_registry::withWindowsVersionLine(userReg, R"("Version"="win7")");
  EXPECT_EQ(switched, kUserRegHead + R"([Software\\Wine] 1700000000
#time=1da0000000000000
"Version"="win7")" + kUserRegTail);
  // Switching back restores the original text byte for byte.
  EXPECT_EQ(most_registry::withWindowsVersionLine(switched, R"("Version"="win10")"), userReg);

  // Removal drops the line together with the line break before it, so the #time line ends the
  // block.
  const std::string removed = most_registry::withWindowsVersionLine(userReg, std::nullopt);
  EXPECT_EQ(removed, kUserRegHead + "[Software\\\\Wine] 1700000000\n#time=1da0000000000000" + kUserRegTail);
  EXPECT_EQ(most_registry::windowsVersionLine(removed), std::nullopt);
  // Removing from a block that has no Version line returns the text unchanged.
  EXPECT_EQ(most_registry::withWindowsVersionLine(removed, std::nullopt), removed);
}

TEST(WineRegistryTest, AVersionLineAddedToTheLastBlockStaysInThatBlock) {
  // Without a Wine key a new one goes at the end, one empty line after the
  // file's last line; removing the value keeps the key; adding it again puts
  // it into the key's block, ahead of the file's closing line break.
  const std::string userReg = kUserRegHead + "[Software\\\\Wine\\\\Debug] 1700000000\n#time=1da\n";
  const std::string added = most_registry::withWindowsVersionLine(userReg, R"("Version"="win7")");
  // The new key has no time stamp and no #time line. The line break it adds after the file's last
  // line makes the empty line between the blocks.
  EXPECT_EQ(added, userReg + "\n[Software\\\\Wine]\n\"Version\"=\"win7\"\n");

  const std::string removed = most_registry::withWindowsVersionLine(added, std::nullopt);
  // The key header and the file's final line break remain once the value goes.
  EXPECT_EQ(removed, userReg + "\n[Software\\\\Wine]\n");

  // The re-added line goes into that last block, ahead of its closing line break, not into a
  // second new key.
  const std::string again = most_registry::withWindowsVersionLine(removed, R"("Version"="winxp64")");
  EXPECT_EQ(again, userReg + "\n[Software\\\\Wine]\n\"Version\"=\"winxp64\"\n");
  EXPECT_EQ(most_registry::windowsVersionLine(again), R"("Version"="winxp64")");

  // Empty input gets the key alone, with no leading empty line.
  EXPECT_EQ(most_registry::withWindowsVersionLine("", R"("Version"="win7")"),
            "[Software\\\\Wine]\n\"Version\"=\"win7\"\n");
  EXPECT_EQ(most_registry::withWindowsVersionLine(userReg, std::nullopt), userReg);
  // A value holding line breaks, which here would open an [Injected] block, is refused with
  // invalid_argument.
  EXPECT_THROW(most_registry::withWindowsVersionLine(userReg, "\"Version\"=\"win7\"\n\n[Injected]"),
               std::invalid_argument);
}

// The location is read from the uninstall key under Software or Software\\Wow6432Node, with
// doubled backslashes undone. A quoted empty value gives an empty string. A missing, unterminated
// or cut-off value gives nullopt, as do a value in a later block of the same key and the same
// subkey under another parent.
TEST(WineRegistryTest, MostInstallLocationComesFromItsUninstallKey) {
  const std::string key =
      R"([Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1] 1700000000)";
  const std::string wowKey =
      R"([Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1] 1700000000)";
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"WINE REGISTRY Version 2\n\n" + key +
           "\n#time=1da\n\"DisplayName\"=\"MOST\"\n"
           R"("InstallLocation"="C:\\Games\\MOST")"
           "\n",
       R"(C:\Games\MOST)"},
      {wowKey + "\n" + R"("InstallLocation"="C:\\Program Files (x86)\\Lesta\\Most Tanki\\")",
       R"(C:\Program Files (x86)\Lesta\Most Tanki\)"},
      {"\n" + key + "\n\n", std::nullopt},
      {key + "\n"
             R"("InstallLocation"="C:\\unterminated)",
       std::nullopt},
      {key + "\n"
             R"("InstallLocation"=")",
       std::nullopt},
      {key + "\n"
             R"("InstallLocation"="")",
       ""},
      // Only the first block of the key counts.
      {key + "\n\"DisplayName\"=\"MOST\"\n\n" + key +
           "\n"
           R"("InstallLocation"="C:\\Later")",
       std::nullopt},
      {R"([Software\\Other\\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1])"
       "\n"
       R"("InstallLocation"="C:\\X")",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(most_registry::mostInstallLocation(c.text), c.expected);
  }
}

}  // namespace
