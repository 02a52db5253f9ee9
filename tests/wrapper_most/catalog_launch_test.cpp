// Pressing "mods": on a prefix with the game but nothing of .NET or the
// catalog one press installs both and starts the catalog's installer, the
// next opens the catalog for the game; the publisher's newest build with
// the manifest's as its fallback; and what is refused or left alone.

#include <algorithm>
#include <sstream>

#include "basalt/game/most_compatibility.h"
#include "basalt/support/quoting.h"
#include "most_test.h"
#include "testkit/immutable_flag.h"
#include "testkit/macho_images.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "wrapper_queries/prefix_fixture.h"

namespace wrapper_most {
namespace {

namespace fs = std::filesystem;
using basalt::MostAvailability;
using basalt::MostCompatibility;
using basalt::WrapperLaunchResult;
using basalt::WrapperManagerError;
using Kind = basalt::WrapperStep::Kind;

using CatalogLaunch = MostTest;

constexpr const char* kFallbackLine = "Не удалось скачать актуальный МОСТ, пробуем резервный адрес...";

fs::path catalogConfig(const basalt::AppPaths& paths) {
  return paths.driveCDir() / "ProgramData/Lesta/Most Tanki/Tanki.Most.config";
}

TEST_F(CatalogLaunch, OnePressInstallsDotNetAndTheCatalogAndTheNextOpensTheCatalogForTheGame) {
  auto wrapper = manager();
  ASSERT_EQ(wrapper.queries().inspectMost(manifest), MostAvailability::needsCompatibility);

  EXPECT_EQ(wrapper.modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()),
            WrapperLaunchResult::requested);
  EXPECT_EQ(started(), (std::vector<Started>{frameworkInstaller(kDotNet40, "winxp64"),
                                             frameworkInstaller(kDotNet48, "win7"), catalogInstaller()}));
  EXPECT_TRUE(wrapperRuns("Tanki.Most.exe")) << "the installer handed over to the catalog";
  EXPECT_EQ(reports.plainSteps(), (std::vector<Kind>{Kind::preparingMost, Kind::launchingClient}));
  EXPECT_THAT(reports.logs(), testing::IsSupersetOf({"Скачивание: Компоненты МОСТ...", "Запуск официального МОСТ."}));
  EXPECT_FALSE(reports.logged(kFallbackLine));
  EXPECT_EQ(testkit::readFile(userRegistry()), ownUserRegistry) << "the prefix's own version is back";
  EXPECT_FALSE(versionSwitchRecorded());
  EXPECT_FALSE(fs::exists(paths().driveCDir() / kDotNet40));
  EXPECT_FALSE(fs::exists(paths().driveCDir() / kDotNet48));
  EXPECT_TRUE(fs::exists(paths().driveCDir() / kMostSetup)) << "the catalog's installer stays";
  EXPECT_TRUE(MostCompatibility::hasRequiredVersion(paths()));
  EXPECT_TRUE(MostCompatibility::hasHostDrive(paths()));
  EXPECT_EQ(server.requests(kConfigPath).size(), 1u);
  EXPECT_EQ(wrapper.queries().inspectMost(manifest), MostAvailability::installed);

  // Pressed again while the catalog is open: nothing is started.
  EXPECT_EQ(wrapper.modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()),
            WrapperLaunchResult::alreadyRunning);
  EXPECT_EQ(started().size(), 3u);

  // The user closes the catalog, which has listed the game beside an older
  // client that it still treats as the active one.
  testkit::WrapperFixture::killWrapperProcesses(paths());
  testkit::writeFile(catalogConfig(paths()), wrapper_queries::mostConfig({"C:\\Games\\Old", "C:\\Games\\Tanki"}, 0));
  server.clearLog();
  testkit::OperationReports next;
  EXPECT_EQ(wrapper.modCatalog().launchMost(manifest, next.onStep(), next.onLog()), WrapperLaunchResult::requested);
  EXPECT_EQ(started().back(), catalog());
  EXPECT_EQ(MostCompatibility::activeClientPath(paths()), "C:\\Games\\Tanki");
  EXPECT_THAT(testkit::readFile(catalogConfig(paths())),
              testing::HasSubstr("Path=\"C:\\Games\\Old\" IsActive=\"false\""));
  EXPECT_EQ(next.plainSteps(), std::vector<Kind>{Kind::launchingClient});
  EXPECT_THAT(server.requests(), testing::IsEmpty())
      << "neither the configuration nor a download for an installed catalog";
}

TEST_F(CatalogLaunch, ANewestBuildThatCannotBeFetchedGivesWayToTheManifestsBuildWithOneLogLine) {
  installDotNet();
  const std::string newest = "https://dl." + std::string(TREADBOX_PUBLISHER_DOMAIN) + "/most/MOST_Setup_2.4.exe";
  publishNewestBuild(newest);
  // The newest build's server cannot be reached: its connection goes to a
  // proxy on a closed port, so no request leaves this machine.
  const testkit::ScopedEnv proxy("https_proxy", "http://127.0.0.1:1");
  const testkit::ScopedEnv noProxy("no_proxy", nullptr);
  const testkit::ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  // The manifest's server has a bad moment, which lasts until the launcher
  // turns to it on its own.
  const std::string manifestBuild = "/" + std::string(kMostSetup);
  server.route(manifestBuild, testkit::Route{
                                  .reply = testkit::Reply::bytes("MZ stand-in for " + std::string(kMostSetup)),
                                  .pick = [&](const testkit::RecordedRequest&) -> std::optional<testkit::Reply> {
                                    if (reports.logged(kFallbackLine)) return std::nullopt;
                                    return testkit::Reply::withStatus(503);
                                  },
                              });

  EXPECT_EQ(manager().modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()),
            WrapperLaunchResult::requested);
  const auto logs = reports.logs();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), kFallbackLine), 1);
  EXPECT_EQ(testkit::readFile(paths().driveCDir() / kMostSetup), "MZ stand-in for " + std::string(kMostSetup));
  EXPECT_EQ(started(), std::vector<Started>{catalogInstaller()});
  EXPECT_TRUE(reports.logged("Скачивание: МОСТ...")) << "each staging is announced under the build's name";
}

TEST_F(CatalogLaunch, AnInstalledCatalogOpensWithoutAskingThePublisherOrDownloadingAnything) {
  installDotNet();
  installCatalog();
  // A prefix whose host drive went missing needs only that put back.
  fs::remove(paths().winePrefixDir() / "dosdevices/z:");
  ASSERT_EQ(manager().queries().inspectMost(manifest), MostAvailability::needsCompatibility);

  EXPECT_EQ(manager().modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()),
            WrapperLaunchResult::requested);
  EXPECT_EQ(started(), std::vector<Started>{catalog()});
  EXPECT_THAT(server.requests(), testing::IsEmpty());
  EXPECT_TRUE(MostCompatibility::hasHostDrive(paths()));
  EXPECT_EQ(reports.plainSteps(), std::vector<Kind>{Kind::launchingClient});
}

// One look at the wrapper's processes answers both "is the catalog open
// already?" and "does anything else run?", and the start goes by it: the
// process list is read once before the catalog starts.
TEST_F(CatalogLaunch, AnInstalledCatalogStartsAfterOneLookAtWhatRuns) {
  installDotNet();
  installCatalog();
  testkit::TempDir counting;
  basalt::HostTools tools = recording.tools();
  // Each run of the lister notes how many programs Sikarugir had started by then.
  testkit::writeScript(counting / "lsof", "#!/bin/sh\nwc -l < " +
                                              basalt::quoting::shellWord(fixture.runLog().string()) + " >> " +
                                              basalt::quoting::shellWord((counting / "looks").string()) + "\nexec " +
                                              basalt::quoting::shellWord(tools.lsof.string()) + " \"$@\"\n");
  tools.lsof = counting / "lsof";
  const std::string startsBefore = std::to_string(fixture.runs().size());
  // The first look after the start comes a second later, when Sikarugir
  // has long noted its start.
  basalt::WrapperTiming timing = testkit::WrapperFixture::quickTiming();
  timing.launchPollInterval = std::chrono::seconds(1);
  basalt::WrapperManager counted =
      environment.wrapperManager(paths(), testkit::hostResolverLibrary(), std::nullopt, tools, timing);

  ASSERT_EQ(counted.modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()),
            WrapperLaunchResult::requested);
  ASSERT_EQ(started(), std::vector<Started>{catalog()});
  std::istringstream looks(testkit::readFile(counting / "looks"));
  int looksBeforeTheStart = 0;
  for (std::string line; std::getline(looks, line);) looksBeforeTheStart += line == startsBefore ? 1 : 0;
  EXPECT_EQ(looksBeforeTheStart, 1);
}

TEST_F(CatalogLaunch, ACatalogWhoseClientCannotBeSelectedStillOpens) {
  installDotNet();
  installCatalog();
  testkit::writeFile(catalogConfig(paths()), wrapper_queries::mostConfig({"C:\\Games\\Old", "C:\\Games\\Tanki"}, 0));
  const std::string configBefore = testkit::readFile(catalogConfig(paths()));
  if (!testkit::immutableFlagSupported(catalogConfig(paths()).parent_path())) {
    GTEST_SKIP() << "no immutable attribute on this file system";
  }
  testkit::ImmutableFlag locked(catalogConfig(paths()).parent_path());

  EXPECT_EQ(manager().modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()),
            WrapperLaunchResult::requested);
  EXPECT_TRUE(reports.logged("Не удалось обновить выбор клиента в МОСТ."));
  EXPECT_EQ(started(), std::vector<Started>{catalog()});
  locked.clear();
  EXPECT_EQ(testkit::readFile(catalogConfig(paths())), configBefore);
}

TEST_F(CatalogLaunch, AnyOfTheCatalogsProgramsRunningAnswersAlreadyRunningAndAnythingElseRefuses) {
  struct Case {
    const char* windowsPath;
    std::optional<WrapperLaunchResult> result;  // nullopt: wrapperInUse
  };
  const std::vector<Case> cases{
      {"C:\\Program Files\\Lesta\\Most Tanki\\TANKI.MOST.EXE", WrapperLaunchResult::alreadyRunning},
      {"C:\\most_setup.EXE", WrapperLaunchResult::alreadyRunning},
      {"C:/users/Sikarugir/Temp/DOTNETFX40_FULL_X86_X64.exe", WrapperLaunchResult::alreadyRunning},
      {"c:\\NDP48-x86-x64-AllOS-ENU.EXE", WrapperLaunchResult::alreadyRunning},
      {"C:\\windows\\system32\\winecfg.exe", std::nullopt},
  };
  const std::string userRegistryBefore = testkit::readFile(userRegistry());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowsPath);
    auto program = testkit::WrapperFixture::startStandIn(paths(), c.windowsPath);
    auto wrapper = manager();
    if (c.result) {
      EXPECT_EQ(wrapper.modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()), *c.result);
    } else {
      EXPECT_EQ(errorOf([&] { wrapper.modCatalog().launchMost(manifest, reports.onStep(), reports.onLog()); }),
                WrapperManagerError::Kind::wrapperInUse);
    }
    testkit::WrapperFixture::killWrapperProcesses(paths());
  }
  EXPECT_THAT(started(), testing::IsEmpty());
  EXPECT_THAT(server.requests(), testing::IsEmpty());
  EXPECT_TRUE(reports.steps().empty());
  EXPECT_EQ(testkit::readFile(userRegistry()), userRegistryBefore);
}

}  // namespace
}  // namespace wrapper_most
