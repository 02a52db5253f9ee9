// The machine's Wine as the wrapper's runtime: which of its executables the
// monitor watches, how a process is tied to the wrapper's prefix, and how a
// program is started.
#include "basalt/runtime/wine_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "basalt/runtime/process_monitor.h"
#include "basalt/runtime/windows_image.h"
#include "basalt/wrapper/wrapper_plist.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

bool contains(const std::vector<fs::path>& list, const fs::path& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

TEST(WineRuntime, NamesProgramsAndLocalesByWinesRules) {
  EXPECT_EQ(WineRuntime::windowsPath("/LGC_Install.exe"), "C:\\LGC_Install.exe");
  EXPECT_EQ(WineRuntime::windowsPath("/Program Files/Lesta/GameCenter/lgc.exe"),
            "C:\\Program Files\\Lesta\\GameCenter\\lgc.exe");
  EXPECT_EQ(WineRuntime::windowsPath("/Игры/Мост.exe"), "C:\\Игры\\Мост.exe");

  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},       {nullptr, nullptr, "ru_RU.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},       {"C", nullptr, "ru_RU.UTF-8", false},  // LC_ALL wins over LANG
      {"", "en_US.UTF-8", "C", true},                                                  // an empty value is skipped
      {nullptr, "POSIX", "ru_RU.UTF-8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WineRuntime::localeUsesUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// Debian's layout: /usr/bin/wine links to a script beside it, and the real
// loader and server live below lib/wine.
TEST(WineRuntime, FindsTheRealLoaderAndServerBehindTheScriptThatStartsThem) {
  testkit::TempDir dir;
  const fs::path usr = dir / "usr";
  testkit::writeScript(usr / "bin/wine-stable", "#!/bin/sh\nexec true\n");
  fs::create_symlink("wine-stable", usr / "bin/wine");
  const AppPaths paths(dir / "support");
  const WineRuntime wine = WineRuntime::machineWine(usr / "bin/wine");

  const auto executables = wine.executables(paths);
  EXPECT_TRUE(contains(executables, usr / "lib/wine/wine64"));
  EXPECT_TRUE(contains(executables, usr / "lib/wine/wineserver64"));
  EXPECT_TRUE(contains(executables, usr / "bin/wine64"));
  EXPECT_FALSE(contains(executables, paths.wrapperMacOSDir() / "Sikarugir"));
  EXPECT_FALSE(wine.isWrapperEngine());

  EXPECT_TRUE(wine.isLoader((usr / "lib/wine/wine64").string()));
  EXPECT_TRUE(wine.isLoader((usr / "lib/wine/../wine/wine64").string()));
  EXPECT_FALSE(wine.isLoader((usr / "lib/wine/wineserver64").string()));
  EXPECT_FALSE(wine.isLoader("C:\\windows\\system32\\services.exe"));
  EXPECT_FALSE(WineRuntime::wrapperEngine().isLoader((usr / "lib/wine/wine64").string()));
}

TEST(WineRuntime, StartsTheConfiguredProgramWithItsFlagsInTheWrappersPrefix) {
  testkit::TempDir dir;
  const AppPaths paths(dir / "support");
  const WineRuntime wine = WineRuntime::machineWine("/usr/bin/wine");
  EXPECT_FALSE(wine.canStartPrograms(paths));

  writeBareWrapperPlist(paths);
  EXPECT_TRUE(wine.canStartPrograms(paths));
  EXPECT_THROW(configuredWrapperProgram(paths), std::exception);  // no program yet

  configureWrapperPlist(paths, "/Program Files/Lesta/Most Tanki/Tanki.Most.Setup.exe", "/VERYSILENT  /NORESTART");
  const WindowsProgram program = configuredWrapperProgram(paths);
  EXPECT_EQ(program.pathBelowDriveC, "/Program Files/Lesta/Most Tanki/Tanki.Most.Setup.exe");
  EXPECT_EQ(program.arguments, (std::vector<std::string>{"/VERYSILENT", "/NORESTART"}));

  const ProcessSpec start = wine.programStart(paths, program);
  EXPECT_EQ(start.executable, "/usr/bin/wine");
  EXPECT_EQ(start.arguments, (std::vector<std::string>{"C:\\Program Files\\Lesta\\Most Tanki\\Tanki.Most.Setup.exe",
                                                       "/VERYSILENT", "/NORESTART"}));
  EXPECT_EQ(start.environment.at("WINEPREFIX"), paths.winePrefixDir().string());
  EXPECT_EQ(start.workingDirectory, paths.supportRoot());

  const ProcessSpec boot = wine.prefixCreation(paths);
  EXPECT_EQ(boot.arguments, (std::vector<std::string>{"wineboot", "-i"}));
  EXPECT_EQ(boot.standardOutput, OutputMode::discard);  // never wait for Wine's services to let go of it
  EXPECT_EQ(boot.environment.at("WINEDLLOVERRIDES"), "mscoree,mshtml=");  // no dialog that waits for the user
}

// Wine looks for a builtin module in its own folder and then in each of
// WINEDLLPATH's: the wrapper's folder comes first there, the user's own after.
TEST(WineRuntime, PutsTheWrappersModuleFolderOnWinesDllPathAheadOfTheUsersOwn) {
  const AppPaths paths("/support");
  const WineRuntime machine = WineRuntime::machineWine("/usr/bin/wine");
  EXPECT_EQ(machine.builtinModuleDir(paths), paths.sharedSupportDir() / "wine-dlls/x86_64-windows");
  EXPECT_EQ(WineRuntime::wrapperEngine().builtinModuleDir(paths), paths.wineDir() / "lib/wine/x86_64-windows");

  const std::string folder = (paths.sharedSupportDir() / "wine-dlls").string();
  const struct Case {
    const char* own;
    std::string dllPath;
  } cases[] = {{nullptr, folder}, {"", folder}, {"/opt/dlls:/srv/dlls", folder + ":/opt/dlls:/srv/dlls"}};
  for (const Case& c : cases) {
    testkit::ScopedEnv own("WINEDLLPATH", c.own);
    EXPECT_EQ(machine.programStart(paths, {"/x.exe", {}}).environment.at("WINEDLLPATH"), c.dllPath);
    EXPECT_EQ(machine.prefixCreation(paths).environment.at("WINEDLLPATH"), c.dllPath);
  }
  // The engine's own folder is one Wine always searches.
  EXPECT_FALSE(WineRuntime::wrapperEngine().programStart(paths, {}).environment.contains("WINEDLLPATH"));
}

// Real processes of a stand-in "loader" (a copy of sh, which runs the file
// its first argument names, so that the program's Windows path is argv[1]
// as while Wine starts a program): the monitor counts those whose
// WINEPREFIX names the wrapper's prefix, by any spelling of it, and reads
// the program from the argument after the loader.
TEST(WineRuntime, CountsOnlyTheProcessesOfTheWrappersPrefix) {
  testkit::TempDir dir;
  const fs::path loader = dir / "usr/lib/wine/wine64";
  fs::create_directories(loader.parent_path());
  fs::copy_file("/bin/sh", loader);
  testkit::writeScript(dir / "usr/bin/wine", "#!/bin/sh\n");
  const AppPaths paths(dir / "support");
  fs::create_directories(paths.winePrefixDir());
  const fs::path work = dir / "work";
  // The shell stays while sleep runs as its child.
  testkit::writeFile(work / "C:\\Games\\Tanki\\win64\\Tanki.exe", "sleep 60\n:\n");

  auto start = [&](const std::string& prefix) {
    return ChildProcess::start(ProcessSpec{.executable = loader,
                                           .arguments = {"C:\\Games\\Tanki\\win64\\Tanki.exe"},
                                           .environment = {{"WINEPREFIX", prefix}},
                                           .workingDirectory = work,
                                           .standardOutput = OutputMode::discard,
                                           .standardError = OutputMode::discard});
  };
  const ProcessMonitor monitor(HostTools::platformDefaults(), ProcessMonitor::defaultListingTimeLimit,
                               WineRuntime::machineWine(dir / "usr/bin/wine"));
  ChildProcess other = start((dir / "other-prefix").string());
  ASSERT_TRUE(testkit::waitUntil([&] { return fs::exists("/proc/" + std::to_string(other.pid()) + "/exe"); }));
  EXPECT_EQ(monitor.wrapperPIDs(paths), std::vector<int32_t>{}) << "another prefix's program counted";

  ChildProcess ours = start(paths.winePrefixDir().string() + "/");
  std::vector<int32_t> pids;
  ASSERT_TRUE(testkit::waitUntil([&] {
    pids = monitor.wrapperPIDs(paths);
    return !pids.empty();
  })) << "the wrapper's own program was not seen";
  EXPECT_EQ(pids, std::vector<int32_t>{ours.pid()});
  EXPECT_TRUE(monitor.isRunning("Tanki.exe", pids));
  EXPECT_EQ(monitor.programName(ours.pid()), "Tanki.exe");
}

TEST(WindowsImage, ReadsTheProcessorFromThePEHeader) {
  auto image = [](uint16_t machine, uint32_t peOffset = 0x80) {
    std::string bytes(peOffset + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>((peOffset >> (8 * i)) & 0xFF);
    bytes.replace(peOffset, 4, std::string("PE\0\0", 4));
    bytes[peOffset + 4] = static_cast<char>(machine & 0xFF);
    bytes[peOffset + 5] = static_cast<char>(machine >> 8);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<WindowsMachine> machine;
  } cases[] = {
      {"32-bit", image(0x014C), WindowsMachine::x86},
      {"64-bit", image(0x8664), WindowsMachine::x86_64},
      {"ARM64", image(0xAA64), WindowsMachine::arm64},
      {"another processor", image(0x01C4), WindowsMachine::other},
      {"empty", "", std::nullopt},
      {"an ELF program",
       "\x7f"
       "ELF" +
           std::string(60, '\0'),
       std::nullopt},
      {"PE header beyond the end", image(0x8664).substr(0, 0x82), std::nullopt},
      {"PE offset far outside", image(0x8664, 0x80).replace(0x3C, 4, std::string("\xff\xff\xff\x7f", 4)), std::nullopt},
      {"no PE signature", image(0x8664).replace(0x80, 2, "NE"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsImageMachine(c.bytes), c.machine) << c.what;

  testkit::TempDir dir;
  EXPECT_EQ(windowsProgramMachine(dir / "missing.exe"), std::nullopt);
  testkit::writeFile(dir / "x86.exe", image(0x014C));
  EXPECT_EQ(windowsProgramMachine(dir / "x86.exe"), WindowsMachine::x86);
}

}  // namespace
}  // namespace basalt
