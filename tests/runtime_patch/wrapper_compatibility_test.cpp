/*
 * Tests the runtime part of WrapperManager with a shell-script codesign that logs its arguments
 * and exits with a chosen status. installDXMT must merge the x86_64-unix, x86_64-windows and
 * i386-windows directories from a gzip tar archive into the DXMT directory. It signs only the Unix
 * module and removes its temporary directory on success and on failure. prepareCompatibility must
 * refuse to run without the host-fix library. Otherwise it patches Wine first, logs only what
 * changed, and stops at the first failing step.
 */
#include <gtest/gtest.h>

#include <map>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "basalt/wrapper/wrapper_tool.h"
#include "macho_fixture.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/tool_runs.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

// Every file below a directory with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
  // A missing root yields an empty map, so a directory that was never created compares equal to
  // having no files.
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = testkit::readFile(entry.path());
  }
  return files;
}

class WrapperCompatibility : public ::testing::Test {
 protected:
  // Only codesign is replaced. tar is the system one, so archive handling is real.
  WrapperCompatibility() {
    tools.codesign = dir / "tools/codesign";
    tools.tar = "/bin/tar";
    setCodesignStatus(0);
  }

  // A codesign stand-in that records its arguments, one call a line.
  void setCodesignStatus(int status) {
    // "$*" joins all arguments with spaces and each call appends one line, so the log reads as the
    // command lines in call order.
    testkit::writeScript(tools.codesign, "#!/bin/sh\necho \"$*\" >> '" + (dir / "codesign.calls").string() +
                                             "'\nexit " + std::to_string(status) + "\n");
  }
  std::string codesignCalls() const {
    return fs::exists(dir / "codesign.calls") ? testkit::readFile(dir / "codesign.calls") : "";
  }

  WrapperManager manager(std::optional<fs::path> resolver) {
    // Each call builds a new manager from the same paths and tools, so tests can switch resolvers
    // between runs.
    return environment.wrapperManager(paths, std::move(resolver), std::nullopt, tools);
  }

  // A gzip-compressed tar archive of `files` (relative path -> bytes).
  fs::path archive(const std::map<std::string, std::string>& files) {
    // The source tree is cleared first, so files from an earlier archive in the same test do not
    // end up in this one.
    const fs::path source = dir / "archive-source";
    fs::remove_all(source);
    for (const auto& [path, bytes] : files) testkit::writeFile(source / path, bytes);
    const fs::path file = dir / "dxmt.tar.gz";
    // Packing "." gives entries that start with "./", so installDXMT must search for its
    // directories rather than expect them at the top.
    runWrapperTool(testkit::toolRun("/bin/tar", {"-czf", file.string(), "-C", source.string(), "."}));
    return file;
  }

  // The user directory on drive C has to exist for the window-mode step, which the DXMT failure
  // test checks for by its AppData subdirectory.
  void installEngine() {
    const fs::path moduleDir = RuntimeCompatibility::unixModuleDir(paths);
    fs::create_directories(moduleDir);
    for (const char* name : {"wine", "ws2_32.so", "ntdll.so"}) {
      fs::copy_file(runtime_patch::fixturePath(name), moduleDir / name);
    }
    testkit::writeFile(hostResolver, "host-fix library");
    fs::create_directories(paths.driveCDir() / "users/Sikarugir");
  }

  testkit::TempDir dir;
  testkit::TestEnvironment environment;
  AppPaths paths{dir / "support"};
  HostTools tools = HostTools::platformDefaults();
  fs::path hostResolver = dir / "bundle/Frameworks/libpalisade.dylib";
};

// The directories sit under "dxmt-v0.60/". Existing files are overwritten one by one, so dxgi.dll,
// which is absent from the archive, survives.
TEST_F(WrapperCompatibility, InstallDXMTCopiesTheModuleDirectoriesFoundAnywhereInTheArchive) {
  testkit::writeFile(paths.dxmtDir() / "x86_64-windows/dxgi.dll", "kept");
  testkit::writeFile(paths.dxmtDir() / "x86_64-windows/d3d11.dll", "old");
  manager(std::nullopt)
      .runtime()
      .installDXMT(archive({{"dxmt-v0.60/x86_64-unix/winemetal.so", "metal bridge"},
                            {"dxmt-v0.60/x86_64-windows/d3d11.dll", "new"},
                            {"dxmt-v0.60/x86_64-windows/d3d10core.dll", "d3d10"}}),
                   paths);
  const std::map<std::string, std::string> expected = {{"x86_64-unix/winemetal.so", "metal bridge"},
                                                       {"x86_64-windows/d3d11.dll", "new"},
                                                       {"x86_64-windows/d3d10core.dll", "d3d10"},
                                                       {"x86_64-windows/dxgi.dll", "kept"}};
  EXPECT_EQ(filesBelow(paths.dxmtDir()), expected);
  // Only the x86_64-unix module is signed: ad hoc with "-s -", with --force, once, and no Windows
  // DLL is passed to codesign.
  EXPECT_EQ(codesignCalls(), "-s - --force " + (paths.dxmtDir() / "x86_64-unix/winemetal.so").string() + "\n");
  EXPECT_FALSE(fs::exists(paths.runtimeDir() / "dxmt-tmp"));

  // With a 32-bit directory, and with a signing tool that fails (ignored).
  setCodesignStatus(1);
  manager(std::nullopt)
      .runtime()
      .installDXMT(archive({{"x86_64-unix/winemetal.so", "metal bridge 2"},
                            {"x86_64-windows/d3d11.dll", "newer"},
                            {"i386-windows/d3d11.dll", "32-bit"}}),
                   paths);
  EXPECT_EQ(testkit::readFile(paths.dxmtDir() / "i386-windows/d3d11.dll"), "32-bit");
  EXPECT_EQ(testkit::readFile(paths.dxmtDir() / "x86_64-unix/winemetal.so"), "metal bridge 2");
  EXPECT_FALSE(fs::exists(paths.runtimeDir() / "dxmt-tmp"));
}

// An archive with x86_64-windows but no x86_64-unix is rejected before the DXMT directory is
// created. The leftover temporary directory from an earlier run is removed too.
TEST_F(WrapperCompatibility, InstallDXMTFailsOnAnArchiveWithoutItsDirectoriesOrNoArchiveAtAll) {
  testkit::writeFile(paths.runtimeDir() / "dxmt-tmp/left-over", "from an earlier run");
  try {
    manager(std::nullopt).runtime().installDXMT(archive({{"dxmt/x86_64-windows/d3d11.dll", "x"}}), paths);
    FAIL() << "no error";
  } catch (const WrapperManagerError& error) {
    EXPECT_STREQ(error.what(),
                 "Неожиданная структура архива: В архиве DXMT отсутствуют каталоги x86_64-unix / x86_64-windows");
  }
  EXPECT_FALSE(fs::exists(paths.dxmtDir()));
  EXPECT_FALSE(fs::exists(paths.runtimeDir() / "dxmt-tmp"));

  // tar failing on a file that is not an archive is reported as commandFailed naming /bin/tar,
  // again with the temporary directory removed.
  testkit::writeFile(dir / "broken.tar.gz", "not an archive");
  try {
    manager(std::nullopt).runtime().installDXMT(dir / "broken.tar.gz", paths);
    FAIL() << "no error";
  } catch (const WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), WrapperManagerError::Kind::commandFailed);
    EXPECT_EQ(std::get<WrapperManagerError::CommandFailure>(error.payload()).command, "/bin/tar");
  }
  EXPECT_FALSE(fs::exists(paths.runtimeDir() / "dxmt-tmp"));
}

// Both an absent resolver and a path to a file that does not exist give missingHostResolver, with
// no log line, no file change and no codesign call.
TEST_F(WrapperCompatibility, WithoutTheHostFixLibraryNothingIsTouched) {
  installEngine();
  const auto before = filesBelow(paths.wrapperApp());
  for (const std::optional<fs::path>& resolver :
       {std::optional<fs::path>(), std::optional<fs::path>(dir / "missing")}) {
    std::vector<std::string> log;
    try {
      manager(resolver).runtime().prepareCompatibility(paths, true,
                                                       [&](const std::string& line) { log.push_back(line); });
      FAIL() << "no error";
    } catch (const WrapperManagerError& error) {
      EXPECT_EQ(error.kind(), WrapperManagerError::Kind::missingHostResolver);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(filesBelow(paths.wrapperApp()), before);
    EXPECT_EQ(codesignCalls(), "");
  }
}

// The first run logs one line for the Wine patch and one for the window mode. The second run logs
// nothing, because nothing differs any more.
TEST_F(WrapperCompatibility, PrepareAppliesThePatchesInOrderAndLogsOnlyWhatChanged) {
  installEngine();
  std::vector<std::string> log;
  auto onLog = [&](const std::string& line) { log.push_back(line); };
  manager(hostResolver).runtime().prepareCompatibility(paths, false, onLog);
  const std::vector<std::string> firstRun = {
      "Обновлён Wine: разрешение имени Mac и отдельный процесс игры для правил VPN.",
      "Для «Мира танков» задан режим без рамки."};
  EXPECT_EQ(log, firstRun);
  const fs::path moduleDir = RuntimeCompatibility::unixModuleDir(paths);
  // Every staged binary was signed and verified through the wrapper manager.
  const std::string calls = codesignCalls();
  for (const char* name : {"Lesta Game Center", "Mir Tankov", "most", "ws2_32.so", "ntdll.so"}) {
    // Verification runs on the staged paths under a ".hostfix-" directory, before the files are
    // renamed into the module directory.
    EXPECT_NE(calls.find(std::string("--verify ") + moduleDir.string() + "/.hostfix-"), std::string::npos);
    EXPECT_NE(calls.find(std::string("/") + name + "\n"), std::string::npos) << name;
  }

  log.clear();
  manager(hostResolver).runtime().prepareCompatibility(paths, false, onLog);
  // The message operand is evaluated only when the check fails, and then the log is not empty, so
  // front() is safe here.
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(WrapperCompatibility, ADXMTFailureStopsBeforeTheWindowMode) {
  installEngine();
  // A different DXMT build already installed makes the DXMT step throw after the Wine step has
  // logged, so the window-mode step after it never runs.
  testkit::writeFile(paths.dxmtDir() / "x86_64-windows/d3d11.dll", "some other DXMT build");
  std::vector<std::string> log;
  EXPECT_THROW(manager(hostResolver)
                   .runtime()
                   .prepareCompatibility(paths, true, [&](const std::string& line) { log.push_back(line); }),
               WrapperManagerError);
  EXPECT_EQ(log,
            std::vector<std::string>{"Обновлён Wine: разрешение имени Mac и отдельный процесс игры для правил VPN."});
  EXPECT_FALSE(fs::exists(paths.driveCDir() / "users/Sikarugir/AppData")) << "the window mode step did not run";

  // A failing signature aborts before anything is committed.
  setCodesignStatus(1);
  fs::remove(RuntimeCompatibility::unixModuleDir(paths) / "most");
  EXPECT_THROW(manager(hostResolver).runtime().prepareCompatibility(paths, false, [](const std::string&) {}),
               WrapperManagerError);
  EXPECT_FALSE(fs::exists(RuntimeCompatibility::unixModuleDir(paths) / "most"));
}

}  // namespace
}  // namespace basalt
