/*
 * Checks installWineCompatibility on a temporary engine that holds the wine loader, two modules
 * and a host-fix library in the bundle. Each run copies the library and writes three renamed
 * loaders with their own identities. It relinks the two modules, signs each staged file through
 * the callback, then renames everything into place and returns whether anything changed. The
 * fixture's callback records each signed path and can throw on a chosen call. Directory snapshots
 * are compared to show that failures before the commit leave the engine as it was, and that an
 * unchanged engine is left alone. A run broken off after the first rename must be finished by the
 * next run.
 */
#include <gtest/gtest.h>

#include <map>
#include <system_error>
#include <vector>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/runtime/runtime_patch_error.h"
#include "macho_fixture.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

// Every entry of a directory with its bytes and mode: a picture of the
// engine to compare before and after.
using Snapshot = std::map<std::string, std::pair<std::string, fs::perms>>;

// Only the top level is listed, and subdirectories are recorded as "<directory>". Staging
// directories left behind therefore still show up as differences, and permission changes count as
// well.
Snapshot snapshot(const fs::path& directory) {
  Snapshot entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string bytes = entry.is_regular_file() ? testkit::readFile(entry.path()) : "<directory>";
    entries[entry.path().filename().string()] = {bytes, entry.status().permissions()};
  }
  return entries;
}

class WineCompatibilityInstall : public ::testing::Test {
 protected:
  // Each test starts from a fresh engine: the three fixtures copied into the module directory and
  // build 1 of the library in the bundle.
  void SetUp() override {
    moduleDir = RuntimeCompatibility::unixModuleDir(paths);
    fs::create_directories(moduleDir);
    for (const char* name : {"wine", "ws2_32.so", "ntdll.so"}) {
      fs::copy_file(runtime_patch::fixturePath(name), moduleDir / name);
    }
    testkit::writeFile(library, "host-fix library, build 1");
  }

  // The callback pushes before comparing, so the count is at least 1 and a failSigningAt of 0
  // never matches. A value of 4 throws on the fourth signing.
  bool install() {
    return RuntimeCompatibility::installWineCompatibility(paths, library, [this](const fs::path& item) {
      signed_.push_back(item);
      if (signed_.size() == failSigningAt) throw std::runtime_error("codesign refused");
    });
  }

  std::vector<std::string> signedNames() const {
    std::vector<std::string> names;
    for (const auto& item : signed_) names.push_back(item.filename().string());
    return names;
  }

  // The ".hostfix-" prefix marks the staging directories. Any left over after a run, successful or
  // not, counts as a failure.
  bool stagingLeft() const {
    for (const auto& entry : fs::directory_iterator(moduleDir)) {
      if (entry.path().filename().string().rfind(".hostfix-", 0) == 0) return true;
    }
    return false;
  }

  testkit::TempDir dir;
  AppPaths paths{dir / "support"};
  fs::path moduleDir;
  fs::path library = dir / "bundle/libpalisade.dylib";
  std::vector<fs::path> signed_;
  size_t failSigningAt = 0;  // 0: signing never fails
};

// On a fresh engine every loader and module is staged and signed. The second run must find
// everything in place.
TEST_F(WineCompatibilityInstall, AFreshEngineGetsEverythingAndASecondRunChangesNothing) {
  EXPECT_TRUE(install());

  EXPECT_EQ(testkit::readFile(moduleDir / "libpalisade.dylib"), "host-fix library, build 1");
  // The order is the three loaders, then the two modules, with the library never passed to the
  // signer.
  const std::vector<std::string> expectedSigned{"Lesta Game Center", "Mir Tankov", "most", "ws2_32.so", "ntdll.so"};
  EXPECT_EQ(signedNames(), expectedSigned) << "the library is not signed again";
  for (const auto& item : signed_) {
    // Each file was signed in a staging directory directly inside the module directory, so it is
    // signed before being renamed into place.
    EXPECT_EQ(item.parent_path().parent_path(), moduleDir);
    EXPECT_EQ(item.parent_path().filename().string().rfind(".hostfix-", 0), 0u) << item;
  }
  EXPECT_FALSE(stagingLeft());

  const struct {
    const char* loader;
    const char* identifier;
  } loaders[] = {{"Lesta Game Center", "com.local.treadbox.lesta"},
                 {"Mir Tankov", "com.local.treadbox.game"},
                 {"most", "com.local.treadbox.most"}};
  for (const auto& loader : loaders) {
    const fs::path file = moduleDir / loader.loader;
    // The loaders are new files, and they must be executable with mode 0755 whatever mode their
    // source had.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, fs::perms(0755)) << loader.loader;
    const std::string plist = runtime_patch::objdumpInfoPlist(file);
    EXPECT_NE(plist.find(std::string("<string>") + loader.identifier + "</string>"), std::string::npos) << plist;
  }
  for (const char* module : {"ws2_32.so", "ntdll.so"}) {
    const std::string commands = runtime_patch::objdumpLoadCommands(moduleDir / module);
    EXPECT_NE(commands.find("name @rpath/libpalisade.dylib"), std::string::npos) << module;
  }
  // The named loaders are patched copies. The wine file they come from keeps the fixture's bytes.
  EXPECT_EQ(testkit::readFile(moduleDir / "wine"), runtime_patch::fixture("wine"))
      << "the loader itself is not touched";

  const Snapshot installed = snapshot(moduleDir);
  signed_.clear();
  // A run with nothing to do returns false, signs nothing and leaves every byte and mode as it
  // was.
  EXPECT_FALSE(install());
  EXPECT_TRUE(signed_.empty());
  EXPECT_EQ(snapshot(moduleDir), installed);
  EXPECT_FALSE(stagingLeft());
}

// The cases run in order on one engine, each starting from what the previous case's install left
// behind.
TEST_F(WineCompatibilityInstall, OnlyWhatDiffersFromTheInstalledStateIsStaged) {
  ASSERT_TRUE(install());
  const std::string lesta = testkit::readFile(moduleDir / "Lesta Game Center");
  // The section range comes from a fresh fixture, which works because the installed loaders keep
  // the fixture's layout around the rewritten section.
  const ImageRange section = [&] {
    std::string copy = runtime_patch::fixture("wine");
    return RuntimeCompatibility::setWineApplicationName("Lesta Game Center", copy);
  }();

  const struct {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> expectedSigned;
    bool changed;
  } cases[] = {
      {"loader differs only outside the section",
       [&] {
         std::string bytes = lesta;
         // Flipping the byte just before the section and the byte at its end changes only bytes
         // outside it. Install judges a loader by its section bytes, so the file is not staged
         // again.
         bytes[section.start - 1] ^= 1;
         bytes[section.end] ^= 1;
         testkit::writeFile(moduleDir / "Lesta Game Center", bytes);
       },
       {},
       false},
      {"loader differs inside the section",
       [&] {
         std::string bytes = lesta;
         // The last byte of the section is padding, and changing it is enough to restage that
         // loader.
         bytes[section.end - 1] = 'x';
         testkit::writeFile(moduleDir / "Lesta Game Center", bytes);
       },
       {"Lesta Game Center"},
       true},
      {"loader shorter than the section's end",
       [&] { testkit::writeFile(moduleDir / "most", lesta.substr(0, section.end - 1)); },
       {"most"},
       true},
      {"loader missing", [&] { fs::remove(moduleDir / "Mir Tankov"); }, {"Mir Tankov"}, true},
      {"module replaced by an engine update",
       [&] {
         // A fresh, unlinked ntdll.so from an engine update is relinked and signed again.
         // ws2_32.so, still relinked, is left alone.
         fs::copy_file(runtime_patch::fixturePath("ntdll.so"), moduleDir / "ntdll.so",
                       fs::copy_options::overwrite_existing);
       },
       {"ntdll.so"},
       true},
      {"newer library in the bundle", [&] { testkit::writeFile(library, "host-fix library, build 2"); }, {}, true},
      {"installed library missing", [&] { fs::remove(moduleDir / "libpalisade.dylib"); }, {}, true},
  };
  for (const auto& c : cases) {
    c.change();
    signed_.clear();
    EXPECT_EQ(install(), c.changed) << c.what;
    EXPECT_EQ(signedNames(), c.expectedSigned) << c.what;
    // After each case the installed library must equal the bundle's current copy, including build
    // 2 once the newer library case has run.
    EXPECT_EQ(testkit::readFile(moduleDir / "libpalisade.dylib"), testkit::readFile(library)) << c.what;
    EXPECT_FALSE(install()) << c.what << ": the next run finds everything in place";
  }
}

// Failures in signing, relinking, loader patching or reading the library must all come before the
// first rename, so the engine directory stays exactly as it was.
TEST_F(WineCompatibilityInstall, AFailureBeforeTheCommitLeavesTheEngineAsItWas) {
  const Snapshot before = snapshot(moduleDir);

  // The fourth signing is ws2_32.so, the first module after the three loaders.
  failSigningAt = 4;  // the first module
  EXPECT_THROW(install(), std::runtime_error);
  EXPECT_EQ(snapshot(moduleDir), before);
  EXPECT_FALSE(stagingLeft());

  // A module that cannot be relinked, and an unusable loader.
  failSigningAt = 0;
  // The no-rpath.so fixture is installed under the name ntdll.so, and the relink error names the
  // file as it is installed.
  fs::copy_file(runtime_patch::fixturePath("no-rpath.so"), moduleDir / "ntdll.so",
                fs::copy_options::overwrite_existing);
  const Snapshot withBadModule = snapshot(moduleDir);
  try {
    install();
    FAIL() << "no error";
  } catch (const RuntimePatchError& error) {
    EXPECT_STREQ(error.what(), "Неожиданная структура архива: Не удалось перелинковать ntdll.so с libpalisade.dylib.");
  }
  EXPECT_EQ(snapshot(moduleDir), withBadModule);

  // wine-small as the loader fails the section rewrite, which again must happen before any commit.
  fs::copy_file(runtime_patch::fixturePath("wine-small"), moduleDir / "wine", fs::copy_options::overwrite_existing);
  const Snapshot withBadLoader = snapshot(moduleDir);
  EXPECT_THROW(install(), RuntimePatchError);
  EXPECT_EQ(snapshot(moduleDir), withBadLoader);
  EXPECT_FALSE(stagingLeft());

  fs::remove(library);
  // A missing bundle library surfaces as the filesystem error from reading it, still with no
  // staging left.
  EXPECT_THROW(install(), fs::filesystem_error) << "the library to install is missing";
  EXPECT_FALSE(stagingLeft());
}

// The commit renames the library first and then the loaders. Renaming onto a non-empty directory
// fails, so only the library ends up in place.
TEST_F(WineCompatibilityInstall, ARunStoppedAfterTheFirstRenameIsCompletedByTheNextRun) {
  // A directory where the first named loader goes makes the second rename
  // fail: the library is already in place, nothing else is.
  fs::create_directories(moduleDir / "Lesta Game Center/in-the-way");
  try {
    install();
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_NE(error.code().value(), 0);
  }
  // The library committed before the failure stays installed, while neither the later loaders nor
  // the relinked modules were moved.
  EXPECT_EQ(testkit::readFile(moduleDir / "libpalisade.dylib"), "host-fix library, build 1");
  EXPECT_FALSE(fs::exists(moduleDir / "Mir Tankov"));
  EXPECT_FALSE(fs::exists(moduleDir / "most"));
  EXPECT_EQ(testkit::readFile(moduleDir / "ws2_32.so"), runtime_patch::fixture("ws2_32.so"));
  EXPECT_FALSE(stagingLeft());

  fs::remove_all(moduleDir / "Lesta Game Center");
  signed_.clear();
  // Once the obstacle is gone, all five files are staged and signed again, since none of them was
  // committed. The run after that finds nothing to do.
  EXPECT_TRUE(install());
  const std::vector<std::string> rest{"Lesta Game Center", "Mir Tankov", "most", "ws2_32.so", "ntdll.so"};
  EXPECT_EQ(signedNames(), rest);
  EXPECT_FALSE(install());
}

TEST_F(WineCompatibilityInstall, ModulesKeepTheirPermissions) {
  // Modes that differ from the defaults show that relinked modules keep their own permissions
  // instead of getting the loaders' 0755.
  fs::permissions(moduleDir / "ws2_32.so", fs::perms(0700));
  fs::permissions(moduleDir / "ntdll.so", fs::perms(0644));
  ASSERT_TRUE(install());
  EXPECT_EQ(fs::status(moduleDir / "ws2_32.so").permissions() & fs::perms::mask, fs::perms(0700));
  EXPECT_EQ(fs::status(moduleDir / "ntdll.so").permissions() & fs::perms::mask, fs::perms(0644));
}

TEST_F(WineCompatibilityInstall, AnEngineWithoutItsModuleDirectoryFails) {
  // Without its module directory the engine cannot be patched, and the error is the filesystem
  // one, not a structure error.
  fs::remove_all(moduleDir);
  EXPECT_THROW(install(), fs::filesystem_error);
}

}  // namespace
}  // namespace basalt
