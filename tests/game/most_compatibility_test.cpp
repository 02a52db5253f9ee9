#include "basalt/game/most_compatibility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "testkit/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using basalt::AppPaths;
using basalt::MostCompatibility;

ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_ino;
}

// A 96-byte DOS header: "MZ", then `mark` at offset 0x40 where Wine's
// placeholder DLLs carry theirs.
std::string dosHeader(const std::string& mark, size_t size = 96) {
  std::string header(size, '\0');
  header[0] = 'M';
  header[1] = 'Z';
  if (0x40 + mark.size() <= size) header.replace(0x40, mark.size(), mark);
  return header;
}

class MostCompatibilityTest : public ::testing::Test {
 protected:
  fs::path prefix() const { return paths.winePrefixDir(); }
  fs::path driveC() const { return paths.driveCDir(); }
  fs::path systemReg() const { return prefix() / "system.reg"; }
  fs::path userReg() const { return prefix() / "user.reg"; }
  fs::path marker() const { return prefix() / ".treadbox-windows-version"; }

  void installRuntime(const std::string& mscoree = dosHeader("native") + "rest of the file") {
    for (const char* framework : {"Framework", "Framework64"}) {
      testkit::writeFile(driveC() / "windows/Microsoft.NET" / framework / "v4.0.30319/clr.dll", "clr");
    }
    for (const char* system : {"system32", "syswow64"}) {
      testkit::writeFile(driveC() / "windows" / system / "mscoree.dll", mscoree);
    }
  }

  testkit::TempDir root;
  AppPaths paths{root.path()};
};

TEST_F(MostCompatibilityTest, RuntimeNeedsBothClrFilesAndANativeMscoree) {
  EXPECT_FALSE(MostCompatibility::hasRuntime(paths));
  struct Case {
    const char* name;
    std::string mscoree;
    bool expected;
  };
  const Case cases[] = {
      {"native", dosHeader("native"), true},
      {"exactly 96 bytes", dosHeader(""), true},
      {"Wine's placeholder", dosHeader("Wine builtin DLL"), false},
      {"mark after the first 96 bytes", dosHeader("") + "Wine builtin DLL", true},
      {"95 bytes", dosHeader("", 95), false},
      {"not MZ", "PE" + dosHeader("").substr(2), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installRuntime(c.mscoree);
    EXPECT_EQ(MostCompatibility::hasRuntime(paths), c.expected);
  }

  installRuntime();
  testkit::writeFile(driveC() / "windows/syswow64/mscoree.dll", dosHeader("Wine builtin DLL"));
  EXPECT_FALSE(MostCompatibility::hasRuntime(paths)) << "the 32-bit placeholder counts too";
  installRuntime();
  fs::remove(driveC() / "windows/Microsoft.NET/Framework64/v4.0.30319/clr.dll");
  EXPECT_FALSE(MostCompatibility::hasRuntime(paths)) << "clr.dll in Framework only";
}

const std::string kRegistration = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client] 1700000000
#time=1da
"Install"=dword:00000001
"Version"="4.8.09032"

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full] 1700000000
#time=1da
"Install"=dword:00000001
"Release"=dword:00080ff4
"Version"="4.8.09032"
)";

TEST_F(MostCompatibilityTest, RequiredVersionNeedsTheRuntimeAndARegisteredRelease) {
  testkit::writeFile(systemReg(), kRegistration);
  EXPECT_FALSE(MostCompatibility::hasRequiredVersion(paths)) << "registered, but no runtime files";
  installRuntime();
  EXPECT_TRUE(MostCompatibility::hasRequiredVersion(paths));
  testkit::writeFile(systemReg(), "WINE REGISTRY Version 2\n\xff\n" + kRegistration);
  EXPECT_FALSE(MostCompatibility::hasRequiredVersion(paths)) << "not UTF-8";
  fs::remove(systemReg());
  EXPECT_FALSE(MostCompatibility::hasRequiredVersion(paths));
}

TEST_F(MostCompatibilityTest, RegistrationIsClearedOnlyWhenNoClrIsLeft) {
  testkit::writeFile(systemReg(), kRegistration);
  auto original = inodeOf(systemReg());

  testkit::writeFile(driveC() / "windows/Microsoft.NET/Framework/v4.0.30319/clr.dll", "clr");
  MostCompatibility::removeMissingRuntimeRegistration(paths);
  EXPECT_EQ(testkit::readFile(systemReg()), kRegistration);
  EXPECT_EQ(inodeOf(systemReg()), original) << "untouched, not rewritten";

  fs::remove_all(driveC() / "windows/Microsoft.NET");
  MostCompatibility::removeMissingRuntimeRegistration(paths);
  EXPECT_EQ(testkit::readFile(systemReg()), R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client] 1700000000
#time=1da

[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full] 1700000000
#time=1da
)");
  auto cleared = inodeOf(systemReg());
  MostCompatibility::removeMissingRuntimeRegistration(paths);
  EXPECT_EQ(inodeOf(systemReg()), cleared) << "nothing left to change, nothing written";

  fs::remove(systemReg());
  EXPECT_THROW(MostCompatibility::removeMissingRuntimeRegistration(paths), fs::filesystem_error);
}

const std::string kUserReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Wine] 1700000000
#time=1da
"Version"="win10"

[Software\\Wine\\Debug] 1700000000
#time=1da
)";

TEST_F(MostCompatibilityTest, WindowsVersionSwitchesKeepTheFirstSettingUntilRestored) {
  testkit::writeFile(userReg(), kUserReg);
  MostCompatibility::setInstallerWindowsVersion("win7", paths);
  EXPECT_EQ(testkit::readFile(userReg()), R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Wine] 1700000000
#time=1da
"Version"="win7"

[Software\\Wine\\Debug] 1700000000
#time=1da
)");
  EXPECT_EQ(nlohmann::json::parse(testkit::readFile(marker())), R"("Version"="win10")");

  MostCompatibility::setInstallerWindowsVersion("winxp64", paths);
  EXPECT_NE(testkit::readFile(userReg()).find(R"("Version"="winxp64")"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(testkit::readFile(marker())), R"("Version"="win10")");

  MostCompatibility::restoreWindowsVersion(paths);
  EXPECT_EQ(testkit::readFile(userReg()), kUserReg);
  EXPECT_FALSE(fs::exists(marker()));

  auto restored = inodeOf(userReg());
  MostCompatibility::restoreWindowsVersion(paths);
  EXPECT_EQ(inodeOf(userReg()), restored) << "no marker, nothing to do";
}

TEST_F(MostCompatibilityTest, WithoutAnEarlierSettingTheSwitchAddsAWineKeyAndRestoreEmptiesIt) {
  const std::string userReg =
      "WINE REGISTRY Version 2\n\n#arch=win64\n\n[Software\\\\Wine\\\\Debug] 1700000000\n#time=1da\n";
  testkit::writeFile(this->userReg(), userReg);
  MostCompatibility::setInstallerWindowsVersion("win7", paths);
  EXPECT_EQ(testkit::readFile(this->userReg()), userReg + "\n[Software\\\\Wine]\n\"Version\"=\"win7\"\n");
  EXPECT_TRUE(nlohmann::json::parse(testkit::readFile(marker())).is_null());

  MostCompatibility::restoreWindowsVersion(paths);
  EXPECT_EQ(testkit::readFile(this->userReg()), userReg + "\n[Software\\\\Wine]\n");
  EXPECT_FALSE(fs::exists(marker()));

  // A second bracket on the emptied key behaves like the first.
  MostCompatibility::setInstallerWindowsVersion("win7", paths);
  EXPECT_EQ(testkit::readFile(this->userReg()), userReg + "\n[Software\\\\Wine]\n\"Version\"=\"win7\"\n");
  MostCompatibility::restoreWindowsVersion(paths);
  EXPECT_EQ(testkit::readFile(this->userReg()), userReg + "\n[Software\\\\Wine]\n");
}

TEST_F(MostCompatibilityTest, WindowsVersionFailuresLeaveFilesAsTheyWere) {
  // No user.reg: nothing is recorded.
  EXPECT_THROW(MostCompatibility::setInstallerWindowsVersion("win7", paths), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(marker()));

  testkit::writeFile(userReg(), kUserReg);
  for (const char* name : {"", "win 7", "win7\"\n\"Evil\"=\"1", "../win7"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(MostCompatibility::setInstallerWindowsVersion(name, paths), std::invalid_argument);
  }
  EXPECT_EQ(testkit::readFile(userReg()), kUserReg);
  EXPECT_FALSE(fs::exists(marker()));

  // A marker that records no Version line (damaged, or not the switch's)
  // names nothing to put back: the setting stays, and so that it cannot fail
  // every later launch, the marker goes.
  for (const std::string& record : std::vector<std::string>{
           "", "\"\\\"Version\\\"=\\\"win", "nul", "null,", std::string("\0\xff\xfe\x01", 4), "{\"Version\":1}", "42",
           "[\"\\\"Version\\\"=\\\"win7\\\"\"]", "\"Install\"", "\"\\\"Version\\\"=\\\"a\\\"\\n\\n[X]\""}) {
    SCOPED_TRACE(record);
    testkit::writeFile(marker(), record);
    EXPECT_NO_THROW(MostCompatibility::restoreWindowsVersion(paths));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(testkit::readFile(userReg()), kUserReg);
  }

  // A marker that cannot be read stays for the next attempt.
  fs::create_directories(marker());
  EXPECT_THROW(MostCompatibility::restoreWindowsVersion(paths), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(marker()));
  EXPECT_EQ(testkit::readFile(userReg()), kUserReg);
}

TEST_F(MostCompatibilityTest, HostDriveIsALinkToTheRootAndNothingElseIsReplaced) {
  fs::create_directories(prefix() / "dosdevices");
  EXPECT_FALSE(MostCompatibility::hasHostDrive(paths));
  MostCompatibility::prepareHostDrive(paths);
  EXPECT_TRUE(MostCompatibility::hasHostDrive(paths));
  EXPECT_EQ(fs::read_symlink(prefix() / "dosdevices/z:"), "/");
  MostCompatibility::prepareHostDrive(paths);
  EXPECT_TRUE(MostCompatibility::hasHostDrive(paths));

  fs::remove(prefix() / "dosdevices/z:");
  fs::create_directory_symlink("/tmp", prefix() / "dosdevices/z:");
  EXPECT_FALSE(MostCompatibility::hasHostDrive(paths));
  EXPECT_THROW(MostCompatibility::prepareHostDrive(paths), fs::filesystem_error);
  EXPECT_EQ(fs::read_symlink(prefix() / "dosdevices/z:"), "/tmp");

  fs::remove(prefix() / "dosdevices/z:");
  testkit::writeFile(prefix() / "dosdevices/z:", "a file");
  EXPECT_FALSE(MostCompatibility::hasHostDrive(paths));
  EXPECT_THROW(MostCompatibility::prepareHostDrive(paths), fs::filesystem_error);
  EXPECT_EQ(testkit::readFile(prefix() / "dosdevices/z:"), "a file");
}

std::string uninstallKey(const std::string& installLocation) {
  return "WINE REGISTRY Version 2\n\n#arch=win64\n\n"
         R"([Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1] 1700000000)"
         "\n#time=1da\n\"DisplayName\"=\"MOST\"\n\"InstallLocation\"=\"" +
         installLocation + "\"\n";
}

TEST_F(MostCompatibilityTest, RegisteredDirectoriesComeFromSystemThenUserRegistry) {
  fs::create_directories(driveC());
  EXPECT_TRUE(MostCompatibility::registeredDirectories(paths).empty());

  testkit::writeFile(systemReg(), uninstallKey(R"(C:\\Games\\MOST)"));
  testkit::writeFile(userReg(), uninstallKey(R"(C:\\Users\\player\\MOST\\)"));
  auto driveC = fs::canonical(this->driveC());
  EXPECT_EQ(MostCompatibility::registeredDirectories(paths),
            (std::vector<fs::path>{driveC / "Games/MOST", driveC / "Users/player/MOST"}));

  testkit::writeFile(systemReg(), uninstallKey(R"(D:\\MOST)"));
  testkit::writeFile(userReg(), uninstallKey(R"(C:\\Games\\..\\..\\MOST)"));
  EXPECT_TRUE(MostCompatibility::registeredDirectories(paths).empty());
}

}  // namespace
