// The wrapper build on the fixture's template and engine: what a first
// build and a rebuild leave at the live place.

#include <gmock/gmock.h>
#include <plist/plist.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "basalt/game/most_compatibility.h"
#include "basalt/host/file_identity.h"
#include "basalt/host/tool_runner.h"
#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/support/cancellation.h"
#include "basalt/support/plist.h"
#include "basalt/support/sha256.h"
#include "build_support.h"
#include "testkit/macho_images.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/tree_digest.h"
#include "testkit/wait.h"

namespace wrapperbuild {
namespace {

namespace fs = std::filesystem;
using basalt::WrapperStep;
using Kind = WrapperStep::Kind;

// Reads the "Program Name and Path" string from the wrapper's Info.plist. A missing key or a
// non-string value leaves text null, and the result is then empty.
std::string programPath(const basalt::AppPaths& paths) {
  auto root = basalt::plist::parse(testkit::readFile(paths.wrapperInfoPlist()));
  plist_t value = plist_dict_get_item(root.get(), "Program Name and Path");
  char* text = nullptr;
  plist_get_string_val(value, &text);
  std::string result = text ? text : "";
  // libplist hands back a malloc'd copy that the caller must free.
  free(text);
  return result;
}

TEST_F(WrapperBuildTest, AFirstBuildCreatesThePrefixInTheLiveWrapperAndWaitsForWinesServer) {
  // A WINEPREFIX that the user exported for something else must not leak in.
  testkit::ScopedEnv exported("WINEPREFIX", (environment.root() / "elsewhere").c_str());
  auto wrapper = manager();
  build(wrapper);

  // The exact order of the plain steps; a rebuild must lack the last one (see the rebuild test).
  EXPECT_EQ(reports.plainSteps(),
            (std::vector<Kind>{Kind::unpackingWrapper, Kind::installingDXMT, Kind::creatingPrefix}));
  EXPECT_THAT(reports.logs(),
              testing::IsSupersetOf({"Распаковка шаблона Sikarugir и Wine-движка...", "Установка слоя графики DXMT...",
                                     "Создание Wine-префикса (drive_c)..."}));
  // Only prefix creation runs the fixture's engine during a first build, so exactly one run is
  // expected.
  ASSERT_EQ(fixture.runs().size(), 1u);
  const auto run = fixture.runs().front();
  EXPECT_TRUE(run.createdPrefix);
  EXPECT_EQ(run.winePrefix, paths().winePrefixDir().string());
  EXPECT_EQ(run.workingDirectory, paths().supportRoot());
  EXPECT_TRUE(fs::is_directory(paths().driveCDir()));
  EXPECT_TRUE(basalt::MostCompatibility::hasHostDrive(paths()));
  // The server that prefix creation leaves behind is gone before the build
  // returns, so the installation that follows finds no wrapper process.
  EXPECT_TRUE(wrapper.context().processMonitor().wrapperPIDs(paths()).empty());

  EXPECT_EQ(programPath(paths()), kClientPath);
  EXPECT_TRUE(fs::exists(basalt::RuntimeCompatibility::unixModuleDir(paths()) / "libpalisade.dylib"));
  // The last codesign call must be a forced deep signing of a Wrapper.app under Runtime.noindex.
  // It must not be the live path itself, which shows that the staged copy was signed before it
  // went live.
  auto signing = recording.calls("codesign");
  ASSERT_FALSE(signing.empty());
  EXPECT_EQ(signing.back()[0], "--force");
  EXPECT_EQ(signing.back()[1], "--deep");
  EXPECT_THAT(signing.back().back(), testing::EndsWith("/Runtime.noindex/Wrapper.app"));
  EXPECT_NE(signing.back().back(), paths().wrapperApp().string()) << "signed after the swap, not before";
  // Exactly one xattr call for the whole build.
  EXPECT_EQ(recording.calls("xattr").size(), 1u);
  // A successful build leaves no ".rebuild-" folder behind.
  EXPECT_TRUE(stagingRoots().empty());
}

TEST_F(WrapperBuildTest, ARebuildCarriesEveryFileOfTheUsersPrefixOverAndDiscardsTheOldWrapper) {
  installOldWrapperWithUserPrefix();
  const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());
  const std::string outsideBefore = testkit::treeDigest(outside());
  // Captured before the build; an equal identity afterwards shows that drive_c was renamed into
  // the new wrapper rather than copied.
  const auto driveCIdentity = basalt::host::fileIdentity(paths().driveCDir());
  // Counted after installing, since installing the old wrapper may itself record a run.
  const size_t runsBefore = fixture.runs().size();

  auto wrapper = manager();
  build(wrapper);

  EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
  EXPECT_EQ(basalt::host::fileIdentity(paths().driveCDir()), driveCIdentity) << "moved by a rename, not copied";
  EXPECT_EQ(testkit::treeDigest(outside()), outsideBefore);
  EXPECT_FALSE(fs::exists(paths().lastRunWineLog())) << "the old wrapper's other contents go";
  EXPECT_EQ(fixture.runs().size(), runsBefore) << "a rebuild never creates a prefix";
  EXPECT_THAT(reports.plainSteps(), testing::Not(testing::Contains(Kind::creatingPrefix)));
  EXPECT_TRUE(stagingRoots().empty());
  // Waits for the trash's background removal, so the empty listing below is not a race.
  EXPECT_TRUE(wrapper.trash().waitUntilEmptied({}));
  EXPECT_TRUE(trashEntries().empty());
}

// Whether anything of a prefix lies anywhere below `tree`.
bool holdsAPrefix(const fs::path& tree) {
  // The overload without error_code throws if `tree` is missing. Any entry named prefix, drive_c
  // or dosdevices at any depth counts.
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    const std::string name = entry.path().filename().string();
    if (name == "prefix" || name == "drive_c" || name == "dosdevices") return true;
  }
  return false;
}

// A build returns once the new wrapper is live, with the old one still in
// the trash; a second build meanwhile works and leaves the first one's
// removal alone, and in the end both old wrappers are gone.
TEST_F(WrapperBuildTest, ABuildReturnsBeforeTheOldWrapperIsRemovedAndTheNextLeavesThatRemovalAlone) {
  installOldWrapperWithUserPrefix();
  const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());
  const std::string outsideBefore = testkit::treeDigest(outside());
  auto wrapper = manager();
  // Declared after wrapper, so it is destroyed first and releases the hook while the trash still
  // exists.
  HeldRemoval held(wrapper.trash());

  build(wrapper);
  // The build has already returned while the removal of the old wrapper is parked in the hook.
  ASSERT_TRUE(held.waitUntilReached());
  const auto first = trashedTrees();
  ASSERT_EQ(first.size(), 1u);
  // The old wrapper sits in its trashed tree as PreviousWrapper.app, still holding its log.
  EXPECT_EQ(testkit::readFile(first.front() / "PreviousWrapper.app/Contents/SharedSupport/Logs/LastRunWine.log"),
            "old wrapper's log");
  // Taken while the removal is held, to show later that the second build left this tree untouched.
  const std::string firstBefore = testkit::treeDigest(first.front());

  build(wrapper);
  EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
  const auto both = trashedTrees();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_THAT(both, testing::Contains(first.front()));
  EXPECT_EQ(testkit::treeDigest(first.front()), firstBefore) << "the second build touched the first one's removal";
  for (const fs::path& tree : both) EXPECT_FALSE(holdsAPrefix(tree)) << tree;

  // Lets both parked removals go on, so the trash can empty.
  held.release();
  EXPECT_TRUE(wrapper.trash().waitUntilEmptied({}));
  EXPECT_TRUE(trashEntries().empty());
  EXPECT_TRUE(stagingRoots().empty());
  EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
  EXPECT_EQ(testkit::treeDigest(outside()), outsideBefore);
}

TEST_F(WrapperBuildTest, TemplatesAndEnginesOfEveryAcceptedShapeMakeTheSameWrapper) {
  struct Case {
    const char* what;
    testkit::TemplateSpec templateSpec;
    testkit::EngineSpec engineSpec;
  };
  testkit::TemplateSpec oneLevelDown;
  oneLevelDown.enclosingFolder = "Sikarugir-Template-1.0";
  testkit::TemplateSpec regularLauncher;
  regularLauncher.launcherIsSymlink = false;
  testkit::TemplateSpec ownPrefix;
  ownPrefix.withOwnPrefix = true;
  testkit::EngineSpec bundledEngine;
  bundledEngine.topDirectory = "wswine.bundle";
  const std::vector<Case> cases{
      {"plain", {}, {}},
      {"bundle one level down", oneLevelDown, {}},
      {"launcher as a regular file", regularLauncher, {}},
      {"template with a prefix of its own", ownPrefix, {}},
      {"engine named wswine.bundle", {}, bundledEngine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts clean. Processes are killed before the support root is removed, so nothing
    // is left running on the deleted files.
    testkit::WrapperFixture::killWrapperProcesses(paths());
    fs::remove_all(paths().supportRoot());
    installOldWrapperWithUserPrefix();
    const std::string prefixBefore = testkit::treeDigest(paths().winePrefixDir());

    auto wrapper = manager();
    build(wrapper, c.templateSpec, c.engineSpec);

    EXPECT_EQ(testkit::treeDigest(paths().winePrefixDir()), prefixBefore);
    // A template's own prefix is dropped, not merged into the user's drive_c.
    EXPECT_FALSE(fs::exists(paths().driveCDir() / "template-prefix.txt"));
    EXPECT_TRUE(fs::is_regular_file(paths().wineUnixBinary()));
    EXPECT_FALSE(fs::exists(paths().sharedSupportDir() / "wswine.bundle"));
    const fs::path launcher = paths().wrapperMacOSDir() / "launcher";
    // Whether the template shipped the launcher as a link or as a file, it ends up as a regular
    // file with the same bytes as the executable read beside it.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(launcher)));
    EXPECT_EQ(testkit::readFile(launcher), testkit::readFile(paths().wrapperMacOSDir() / "Sikarugir"));
    EXPECT_TRUE(stagingRoots().empty());
  }
}

TEST_F(WrapperBuildTest, TheTemplatesOwnDXMTIsPatchedOnlyWithoutASeparateArchive) {
  installOldWrapperWithUserPrefix();
  const std::string wrapperBefore = testkit::treeDigest(paths().wrapperApp());
  testkit::TemplateSpec templateSpec;
  auto wrapper = manager();

  // Without an archive the template's d3d11.dll goes to the DXMT patch,
  // which knows no build of the fixture's stand-in and refuses it by its
  // digest: the proof that it was asked. The live wrapper stays as it was.
  try {
    // With std::nullopt in place of a DXMT archive, the template's built-in d3d11.dll has to go
    // through the DXMT patch.
    wrapper.builder().buildWrapperBundle(
        basalt::RuntimeArchives{fixture.makeTemplateArchive(templateSpec), fixture.makeEngineArchive(), std::nullopt},
        kClientPath, reports.onStep(), reports.onLog());
    ADD_FAILURE() << "the unknown built-in DXMT was accepted";
  } catch (const basalt::WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), basalt::WrapperManagerError::Kind::invalidArchiveLayout);
    EXPECT_EQ(std::string(error.what()), "Неожиданная структура архива: Неизвестная версия DXMT d3d11.dll (SHA-256 " +
                                             basalt::Sha256::hexDigestOf(templateSpec.d3d11) + ").");
  }
  // The refused build changed nothing live and removed its staging root.
  EXPECT_EQ(testkit::treeDigest(paths().wrapperApp()), wrapperBefore);
  EXPECT_TRUE(stagingRoots().empty());

  // With an archive the template's own library is left alone.
  build(wrapper, templateSpec);
  const fs::path dxmt = paths().dxmtDir();
  EXPECT_TRUE(fs::exists(dxmt / "x86_64-unix/winemetal.so"));
  EXPECT_NE(testkit::readFile(dxmt / "x86_64-windows/d3d11.dll"), templateSpec.d3d11)
      << "the archive's library replaced the template's";
}

TEST_F(WrapperBuildTest, ARebuildTakesTheShippedArchivesAndKeepsThePublishersLauncherConfigured) {
  installOldWrapperWithUserPrefix();
  const fs::path resources = environment.bundle().resources;
  auto component = [&](const fs::path& archive) {
    // Each archive is copied into the bundle's resources and described by its file name and its
    // digest. The URL points at a local port, so the rebuild is meant to be satisfied by the copy
    // in resources.
    fs::copy_file(archive, resources / archive.filename(), fs::copy_options::overwrite_existing);
    return basalt::ComponentDescriptor{.name = archive.filename().string(),
                                       .file = archive.filename().string(),
                                       .url = "http://127.0.0.1:9/" + archive.filename().string(),
                                       .sha256 = basalt::fileSha256Hex(archive)};
  };
  basalt::ComponentsManifest manifest;
  manifest.templateArchive = component(fixture.makeTemplateArchive());
  manifest.engine = component(fixture.makeEngineArchive());
  manifest.dxmt = component(fixture.makeDXMTArchive());
  // The search name is in upper case, while the configured program afterwards still reads as
  // kClientPath.
  manifest.game.executableSearchName = "LGC.EXE";

  auto wrapper = manager(resources);
  wrapper.builder().rebuildWrapperPreservingPrefix(manifest, reports.onStep(), reports.onLog());
  EXPECT_EQ(programPath(paths()), kClientPath);
  // The in-progress flag is cleared after a successful rebuild, and after the refused one below as
  // well.
  EXPECT_FALSE(wrapper.context().operationInProgress());

  // While a program of the wrapper runs, nothing is touched.
  const std::string wrapperBefore = testkit::treeDigest(paths().wrapperApp());
  auto running = testkit::WrapperFixture::startStandIn(paths(), "C:\\Games\\Tanki\\Tanki.exe");
  try {
    wrapper.builder().rebuildWrapperPreservingPrefix(manifest, reports.onStep(), reports.onLog());
    ADD_FAILURE() << "rebuilt while the game runs";
  } catch (const basalt::WrapperManagerError& error) {
    EXPECT_EQ(error.kind(), basalt::WrapperManagerError::Kind::wrapperInUse);
  }
  EXPECT_EQ(testkit::treeDigest(paths().wrapperApp()), wrapperBefore);
  EXPECT_FALSE(wrapper.context().operationInProgress());

  // Once the game has closed, Wine's own services that stay a moment longer
  // are waited out, not taken for a running game.
  running.kill(SIGKILL);
  // Reaped, so the game no longer appears among the wrapper's processes.
  running.wait();
  auto lingering = testkit::WrapperFixture::startStandIn(paths(), "C:\\windows\\system32\\services.exe", 1.5);
  wrapper.builder().rebuildWrapperPreservingPrefix(manifest, reports.onStep(), reports.onLog());
  EXPECT_EQ(programPath(paths()), kClientPath);
}

TEST_F(WrapperBuildTest, AStopRequestEndsTheBuildBetweenStepsAndLeavesTheLiveWrapperAlone) {
  installOldWrapperWithUserPrefix();
  const std::string wrapperBefore = testkit::treeDigest(paths().wrapperApp());
  auto wrapper = manager();

  std::stop_source stop;
  // Parks the deep codesign call, which is the last step before the swap, so the stop request
  // arrives while the build is inside a step.
  recording.hold("codesign", "--deep");
  std::thread builder([&] {
    EXPECT_THROW(wrapper.builder().buildWrapperBundle(
                     basalt::RuntimeArchives{fixture.makeTemplateArchive(), fixture.makeEngineArchive(),
                                             fixture.makeDXMTArchive()},
                     kClientPath, reports.onStep(), reports.onLog(), stop.get_token()),
                 basalt::OperationCancelled);
  });
  ASSERT_TRUE(recording.waitUntilHeld("codesign", std::chrono::seconds(60)));
  // The stop is requested before the held tool is released, so the build sees it when the signing
  // step returns and throws OperationCancelled from the thread.
  stop.request_stop();
  recording.release("codesign");
  builder.join();

  // The cancelled build never reached the swap, so the live tree is identical.
  EXPECT_EQ(testkit::treeDigest(paths().wrapperApp()), wrapperBefore);
  EXPECT_TRUE(stagingRoots().empty());
}

// A tool that hangs is ended at its limit with its whole process group: the
// build fails naming the tool and its step, removes its staging root and
// leaves the live wrapper as it was.
TEST_F(WrapperBuildTest, AToolThatHangsEndsTheBuildAtItsLimitNamingTheToolAndItsStep) {
  installOldWrapperWithUserPrefix();
  const std::string wrapperBefore = testkit::treeDigest(paths().wrapperApp());
  basalt::WrapperTiming timing = testkit::WrapperFixture::quickTiming();
  // One-second limits, so the held tar or codesign is timed out quickly instead of hanging the
  // test.
  timing.unpackTimeLimit = std::chrono::seconds(1);
  timing.bundleSigningTimeLimit = std::chrono::seconds(1);
  struct Case {
    const char* tool;
    const char* whenArgument;
    const char* purpose;
  };
  // tar is held on any call (empty argument), and codesign only on its "--deep" call; each case
  // expects its own purpose text.
  for (const Case& c : {Case{"tar", "", "распаковка шаблона обёртки"}, Case{"codesign", "--deep", "подпись обёртки"}}) {
    SCOPED_TRACE(c.tool);
    recording.hold(c.tool, c.whenArgument);
    // A fresh manager per case, built with the shortened timing.
    auto wrapper =
        environment.wrapperManager(paths(), testkit::hostResolverLibrary(), std::nullopt, recording.tools(), timing);
    try {
      wrapper.builder().buildWrapperBundle(
          basalt::RuntimeArchives{fixture.makeTemplateArchive(), fixture.makeEngineArchive(),
                                  fixture.makeDXMTArchive()},
          kClientPath, reports.onStep(), reports.onLog());
      ADD_FAILURE() << "the build went through";
    } catch (const basalt::ToolTimedOut& timedOut) {
      // The reported executable is the recording tool's own path, not a system tool.
      EXPECT_EQ(timedOut.executable(), recording.folder() / c.tool);
      EXPECT_EQ(timedOut.purpose(), c.purpose);
      EXPECT_NE(std::string(timedOut.what()).find(c.purpose), std::string::npos) << timedOut.what();
    }
    // Released before the next case, so this hold does not catch the next build's call.
    recording.release(c.tool);
    EXPECT_TRUE(stagingRoots().empty());
    EXPECT_EQ(testkit::treeDigest(paths().wrapperApp()), wrapperBefore);
  }
}

}  // namespace
}  // namespace wrapperbuild
