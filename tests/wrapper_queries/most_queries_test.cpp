#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "basalt/host/process.h"
#include "prefix_fixture.h"
#include "testkit/wait.h"
#include "testkit/wrapper_fixture.h"

namespace wrapper_queries {
namespace {

using basalt::GameInstallation;
using basalt::MostAvailability;

// The 64-bit default folder, which the "both default places" case expects to win over the 32-bit
// one.
const char* const kDefaultMostFolder = "Program Files/Lesta/Most Tanki";

class MostQueriesTest : public PrefixTest {
 protected:
  // A game with a fixed version in the given folder. The folder need not hold any files, since
  // mismatchedMostGame is given the directory directly.
  GameInstallation gameIn(const fs::path& directory) const {
    return GameInstallation{.version = "1.36.0.123", .directory = directory};
  }
  fs::path mostConfigFile() const { return driveC() / "ProgramData/Lesta/Most Tanki/Tanki.Most.config"; }
  // The found catalog, its links resolved, for comparing with where it was put.
  std::optional<fs::path> foundMost() const {
    auto found = manager.queries().findMostExecutable();
    if (!found) return std::nullopt;
    // canonical needs the file to exist, so a reported path that is not there makes this throw
    // rather than compare.
    return fs::canonical(*found);
  }
};

// The cases fix the order of the search: the 64-bit default folder, then the 32-bit one, then
// InstallLocation from system.reg, then from user.reg. A registered folder without the executable
// is passed over, and a place outside drive_c never counts.
TEST_F(MostQueriesTest, TheCatalogIsFoundInItsDefaultPlacesThenInItsRegisteredFolders) {
  struct Case {
    const char* name;
    std::function<void()> lay;
    std::optional<std::string> expected;  // below drive_c
  };
  // Writes a stub Tanki.Most.exe into the given folder below drive_c.
  auto most = [&](const std::string& folder) { testkit::writeFile(driveC() / folder / "Tanki.Most.exe", "MZ"); };
  auto registerIn = [&](const char* file, const std::string& location) {
    // registryFile builds the whole file, so each call leaves a single uninstall key in it.
    testkit::writeFile(prefix() / file, registryFile({mostUninstallKey(location)}));
  };
  const Case cases[] = {
      {"nothing installed", [] {}, std::nullopt},
      {"32-bit default place only", [&] { most("Program Files (x86)/Lesta/Most Tanki"); },
       "Program Files (x86)/Lesta/Most Tanki/Tanki.Most.exe"},
      {"both default places",
       [&] {
         most("Program Files (x86)/Lesta/Most Tanki");
         most(kDefaultMostFolder);
       },
       "Program Files/Lesta/Most Tanki/Tanki.Most.exe"},
      {"registered in system.reg",
       [&] {
         most("Games/MOST");
         // The raw string keeps the doubled backslashes because the registry file stores each
         // backslash doubled.
         registerIn("system.reg", R"(C:\\Games\\MOST)");
       },
       "Games/MOST/Tanki.Most.exe"},
      {"system.reg's folder empty, user.reg's holds it",
       [&] {
         most("Users/player/MOST");
         fs::create_directories(driveC() / "Games/MOST");
         registerIn("system.reg", R"(C:\\Games\\MOST)");
         // A trailing backslash on the registered folder is still accepted.
         registerIn("user.reg", R"(C:\\Users\\player\\MOST\\)");
       },
       "Users/player/MOST/Tanki.Most.exe"},
      {"a default place before a registered one",
       [&] {
         most("Games/MOST");
         most("Program Files (x86)/Lesta/Most Tanki");
         registerIn("system.reg", R"(C:\\Games\\MOST)");
       },
       "Program Files (x86)/Lesta/Most Tanki/Tanki.Most.exe"},
      {"a folder with the program's name",
       [&] { fs::create_directories(driveC() / kDefaultMostFolder / "Tanki.Most.exe"); }, std::nullopt},
      {"registered on another drive",
       [&] {
         most("Games/MOST");
         // A D: location is not looked for under drive_c, even though Games/MOST holds the program
         // there.
         registerIn("system.reg", R"(D:\\Games\\MOST)");
       },
       std::nullopt},
      {"default folder linked outside the prefix",
       [&] {
         testkit::writeFile(outside() / "Most Tanki/Tanki.Most.exe", "MZ");
         fs::create_directories(driveC() / "Program Files/Lesta");
         fs::create_directory_symlink(outside() / "Most Tanki", driveC() / kDefaultMostFolder);
       },
       std::nullopt},
      {"default folder linked inside drive_c",
       [&] {
         most("Apps/MOST");
         fs::create_directories(driveC() / "Program Files/Lesta");
         fs::create_directory_symlink(driveC() / "Apps/MOST", driveC() / kDefaultMostFolder);
       },
       "Apps/MOST/Tanki.Most.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearPrefix();
    // drive_c is made before each lay, so the cases that write nothing still search a prefix whose
    // drive_c exists.
    fs::create_directories(driveC());
    c.lay();
    std::optional<fs::path> expected;
    // Built on the canonical drive_c so that it compares equal to foundMost's resolved path.
    if (c.expected) expected = fs::canonical(driveC()) / *c.expected;
    EXPECT_EQ(foundMost(), expected);
  }
}

// mismatchedMostGame returns the game's Windows path when the active client names a different
// folder. It returns nullopt without a configuration, without an active client or its path, or
// when the path names the game's own folder however it is spelled or linked.
TEST_F(MostQueriesTest, AMismatchNamesTheGameWhenTheCatalogIsSetForAnotherFolder) {
  fs::create_directories(driveC() / "Games/Tanki");
  fs::create_directories(driveC() / "Games/Other");
  fs::create_directories(driveC() / "Games/Мир танков");
  // GamesLink gives a second spelling of the same folders, and External a folder that resolves
  // outside the prefix.
  fs::create_directory_symlink(driveC() / "Games", driveC() / "GamesLink");
  fs::create_directories(outside() / "Tanki");
  fs::create_directory_symlink(outside() / "Tanki", driveC() / "Games/External");
  const GameInstallation game = gameIn(driveC() / "Games/Tanki");
  const std::string kGamePath = R"(C:\Games\Tanki)";

  EXPECT_EQ(manager.queries().mismatchedMostGame(game), std::nullopt) << "no configuration";

  struct Case {
    const char* name;
    std::string config;
    std::optional<std::string> expected;
  };
  // Answers name the game's path, not the client's. A missing folder, another drive, the drive
  // root and a folder leaving drive_c all count as mismatches. "Spelled otherwise" mixes a
  // lower-case drive, forward slashes, a doubled separator and a trailing slash.
  const Case cases[] = {
      {"no active client", mostConfig({R"(C:\Games\Other)"}, std::nullopt), std::nullopt},
      {"unreadable configuration", "<Model><Clients>", std::nullopt},
      {"the game's folder", mostConfig({R"(C:\Games\Other)", R"(C:\Games\Tanki)"}, 1), std::nullopt},
      {"the game's folder, spelled otherwise", mostConfig({R"(c:/Games//Tanki/)"}, 0), std::nullopt},
      {"the game's folder through a link", mostConfig({R"(C:\GamesLink\Tanki)"}, 0), std::nullopt},
      {"another folder", mostConfig({R"(C:\Games\Tanki)", R"(C:\Games\Other)"}, 1), kGamePath},
      {"a folder that is not there", mostConfig({R"(C:\Games\Gone)"}, 0), kGamePath},
      {"another drive", mostConfig({R"(D:\Games\Tanki)"}, 0), kGamePath},
      {"drive C itself", mostConfig({R"(C:\)"}, 0), kGamePath},
      {"a folder that leaves drive_c", mostConfig({R"(C:\Games\External)"}, 0), kGamePath},
      {"an active client without a path", "<Model><Clients><Client IsActive=\"true\"/></Clients></Model>",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the configuration, so only its own clients are read.
    testkit::writeFile(mostConfigFile(), c.config);
    EXPECT_EQ(manager.queries().mismatchedMostGame(game), c.expected);
  }

  // What the game's own path looks like, wherever it is.
  testkit::writeFile(mostConfigFile(), mostConfig({R"(C:\Games\Other)"}, 0));
  // A folder name outside ASCII is returned unchanged, with backslashes.
  EXPECT_EQ(manager.queries().mismatchedMostGame(gameIn(driveC() / "Games/Мир танков")), R"(C:\Games\Мир танков)");
  EXPECT_EQ(manager.queries().mismatchedMostGame(gameIn(driveC() / "GamesLink/Tanki")), kGamePath) << "links resolved";
  // When the game's folder resolves outside drive_c or does not exist there is no path to name, so
  // the answer is nullopt even against another configured folder.
  EXPECT_EQ(manager.queries().mismatchedMostGame(gameIn(driveC() / "Games/External")), std::nullopt)
      << "outside the prefix";
  EXPECT_EQ(manager.queries().mismatchedMostGame(gameIn(outside() / "Tanki")), std::nullopt) << "outside the prefix";
  EXPECT_EQ(manager.queries().mismatchedMostGame(gameIn(driveC() / "Games/Gone")), std::nullopt) << "no such folder";
  // drive_c's own path text inside the game's path stays.
  const fs::path nested = driveC() / driveC().relative_path() / "Tanki";
  fs::create_directories(nested);
  // Example: drive_c at /tmp/x/drive_c puts the game at drive_c/tmp/x/drive_c/Tanki, expected as
  // C:\tmp\x\drive_c\Tanki. Only the leading drive_c is cut, and the replace turns slashes into
  // backslashes.
  std::string expected = R"(C:\)" + (driveC().relative_path() / "Tanki").string();
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(manager.queries().mismatchedMostGame(gameIn(nested)), expected);
}

// Installers running in the wrapper for real: the wrapper's stand-in image
// started under each Windows path, as Wine shows its processes.
class RunningInstallerTest : public MostQueriesTest {
 protected:
  void SetUp() override { fixture.installWrapper(paths, {}, {}, /*createPrefix=*/false); }

  // Starts a program seen by the process monitor as `windowsPath`.
  int32_t startProgram(const std::string& windowsPath) {
    // A std::list keeps ChildProcess objects in place as more are added. Clearing it destroys
    // them, after which the test expects those programs no longer to count.
    programs.push_back(testkit::WrapperFixture::startStandIn(paths, windowsPath));
    return programs.back().pid();
  }

  testkit::WrapperFixture fixture{environment.root() / "fixture"};
  std::list<basalt::ChildProcess> programs;
};

// The expected answers show the last component of the Windows path must equal a manifest
// installer's file name, ignoring case. A trailing separator is still accepted. An extra suffix,
// or a file inside a folder with that name, is not.
TEST_F(RunningInstallerTest, AnInstallerIsRecognisedByItsFileNameInAnyLetterCase) {
  struct Case {
    const char* windowsPath;
    bool installer;
  };
  const Case cases[] = {
      {R"(C:\users\Sikarugir\Downloads\TANKI.MOST.SETUP.EXE)", true},
      {"Z:/tmp/treadbox/dotnetfx40_full_x86_x64.exe", true},
      {R"(C:\windows\temp\NDP48-x86-x64-AllOS-ENU.exe\)", true},
      {"tanki.most.setup.exe", true},
      {R"(C:\Games\Tanki\win64\Tanki.exe)", false},
      {R"(C:\Downloads\Tanki.Most.Setup.exe.part)", false},
      {R"(C:\Tanki.Most.Setup.exe\setup.exe)", false},
  };
  // Pids of the non-installers, checked together afterwards to show that none counts as a group
  // either.
  std::vector<int32_t> others;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowsPath);
    const int32_t pid = startProgram(c.windowsPath);
    EXPECT_EQ(manager.queries().mostInstallerIsRunning(manifest, {pid}), c.installer);
    if (!c.installer) others.push_back(pid);
  }
  EXPECT_FALSE(manager.queries().mostInstallerIsRunning(manifest, others));
  EXPECT_FALSE(manager.queries().mostInstallerIsRunning(manifest, {}));

  // Only the installers the manifest names count.
  const int32_t most = startProgram(R"(C:\Downloads\Tanki.Most.Setup.exe)");
  // A copy without the catalog entry; against it the catalog installer's process no longer counts.
  basalt::ComponentsManifest withoutMost = manifest;
  withoutMost.most.reset();
  EXPECT_FALSE(manager.queries().mostInstallerIsRunning(withoutMost, {most}));
  others.push_back(most);
  EXPECT_TRUE(manager.queries().mostInstallerIsRunning(manifest, others)) << "one among others";
}

// Expected order of inspectMost's answers: needsGame without a game, whatever runs; installing
// while a manifest installer runs; needsCompatibility until both .NET 4.8 and the host drive
// exist; needsInstaller until the executable is present; then installed, unless an installer runs
// again.
TEST_F(RunningInstallerTest, TheCatalogsStateGrowsWithThePrefixAndAnInstallerRunning) {
  auto state = [&] { return manager.queries().inspectMost(manifest); };
  fs::create_directories(driveC());
  EXPECT_EQ(state(), MostAvailability::needsGame);

  {
    startProgram(R"(C:\users\Sikarugir\Downloads\Tanki.Most.Setup.exe)");
    EXPECT_EQ(state(), MostAvailability::needsGame) << "no game: the installer does not matter";
    writeGame(driveC() / "Games/Tanki");
    EXPECT_EQ(state(), MostAvailability::installing);
    programs.clear();
  }
  EXPECT_EQ(state(), MostAvailability::needsCompatibility);
  startProgram(R"(C:\Games\Tanki\win64\Tanki.exe)");
  EXPECT_EQ(state(), MostAvailability::needsCompatibility) << "the game is no installer";

  // Runtime files, mscoree.dll and the release key alone are not enough without the host drive.
  installDotNet48();
  EXPECT_EQ(state(), MostAvailability::needsCompatibility) << "no host drive";
  // The z: link to / under dosdevices completes what needsInstaller requires.
  prepareHostDrive();
  EXPECT_EQ(state(), MostAvailability::needsInstaller);
  testkit::writeFile(driveC() / kDefaultMostFolder / "Tanki.Most.exe", "MZ");
  EXPECT_EQ(state(), MostAvailability::installed);

  startProgram(R"(C:\windows\temp\NDP48-X86-X64-ALLOS-ENU.EXE)");
  EXPECT_EQ(state(), MostAvailability::installing) << "an installer running wins over what is installed";
}

// Each layout breaks a path the queries read: a file where a folder belongs, a folder where a file
// belongs, or a dangling link. Every query must still return its empty or lowest answer, and any
// exception fails the case.
TEST_F(MostQueriesTest, WhatCannotBeReadGivesTheLessInstalledAnswerWithoutThrowing) {
  const GameInstallation game = gameIn(driveC() / "Games/Tanki");
  using basalt::WrapperInstallState;
  struct Case {
    const char* name;
    std::function<void()> lay;
    WrapperInstallState state;
  };
  const Case cases[] = {
      {"a file for the prefix", [&] { testkit::writeFile(prefix(), "not a folder"); },
       WrapperInstallState::notInstalled()},
      {"a dangling link for drive_c",
       [&] {
         fs::create_directories(prefix());
         fs::create_directory_symlink(prefix() / "gone", driveC());
       },
       WrapperInstallState::notInstalled()},
      {"a link loop for drive_c",
       [&] {
         fs::create_directories(prefix());
         fs::create_directory_symlink("drive_c", driveC());
       },
       WrapperInstallState::notInstalled()},
      {"files where folders belong",
       [&] {
         testkit::writeFile(driveC() / "Program Files", "");
         testkit::writeFile(driveC() / "Program Files (x86)", "");
         testkit::writeFile(driveC() / "Games", "");
         testkit::writeFile(driveC() / "ProgramData/Lesta/Most Tanki", "");
         testkit::writeFile(prefix() / "dosdevices", "");
       },
       WrapperInstallState::wrapperReadyNeedsClient()},
      {"folders where files belong",
       [&] {
         for (const char* file : {"system.reg", "user.reg"}) fs::create_directories(prefix() / file);
         fs::create_directories(mostConfigFile());
         fs::create_directories(driveC() / "Games/Tanki/win64/Tanki.exe");
         fs::create_directories(driveC() / "Games/Tanki/version.xml");
       },
       WrapperInstallState::wrapperReadyNeedsClient()},
      {"the launcher's preferences a folder, the game's files dangling links",
       [&] {
         // The launcher itself is real, so inspectState still reports ready even though nothing
         // else it leads to can be read.
         testkit::writeFile(launcherFolder() / "lgc.exe", "MZ");
         fs::create_directories(launcherFolder() / "preferences.xml");
         fs::create_directories(driveC() / "Games/Tanki/win64");
         fs::create_symlink(driveC() / "gone.exe", driveC() / "Games/Tanki/win64/Tanki.exe");
         fs::create_symlink(driveC() / "gone.xml", driveC() / "Games/Tanki/version.xml");
         fs::create_directories(driveC() / kDefaultMostFolder);
         fs::create_symlink(driveC() / "gone.exe", driveC() / kDefaultMostFolder / "Tanki.Most.exe");
       },
       WrapperInstallState::ready("/Program Files/Lesta/GameCenter/lgc.exe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearPrefix();
    c.lay();
    EXPECT_EQ(manager.queries().inspectState(manifest), c.state);
    EXPECT_EQ(manager.queries().gameInstallation(manifest), std::nullopt);
    EXPECT_EQ(manager.queries().inspectMost(manifest), MostAvailability::needsGame);
    EXPECT_EQ(manager.queries().findMostExecutable(), std::nullopt);
    EXPECT_EQ(manager.queries().mismatchedMostGame(game), std::nullopt);
    // The test's own pid is no installer. 0, -1 and a very large pid must give false rather than
    // raise.
    EXPECT_FALSE(manager.queries().mostInstallerIsRunning(manifest, {::getpid(), 0, -1, 999'999'999}));
  }
}

}  // namespace
}  // namespace wrapper_queries
