// Component staging against the scripted HTTP server on the loopback.

#include <gtest/gtest.h>

#include <mutex>

#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/http_server.h"
#include "testkit/operation_reports.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Goes through Downloader::sha256Hex on a temporary file, so descriptors carry digests in the same
// form the staging code computes.
std::string sha256Of(std::string_view bytes) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "bytes", bytes);
  return Downloader::sha256Hex(dir / "bytes");
}

using Reports = testkit::OperationReports;

// Each test gets its own temporary folder, a support root at dir/support, a Resources folder for
// shipped copies, a loopback server and a recorder of step and log reports.
class ComponentStaging : public ::testing::Test {
 protected:
  // A component whose file the server serves at "/<file>".
  ComponentDescriptor component(const std::string& file, const std::string& body,
                                std::optional<int64_t> sizeBytes = std::nullopt) {
    // The route is registered before the descriptor is built, so the url points at a served file
    // whose digest matches body.
    server.serve("/" + file, testkit::Reply::bytes(body));
    return ComponentDescriptor{
        .name = file, .file = file, .url = server.url("/" + file), .sha256 = sha256Of(body), .sizeBytes = sizeBytes};
  }
  // A verified copy in the application's resources.
  void shipInResources(const ComponentDescriptor& descriptor, const std::string& body) {
    // Only the file name is used. Whether the copy counts as verified depends on body matching the
    // descriptor's digest, which is why shipping "an older template" makes the template get
    // fetched.
    testkit::writeFile(resources / descriptor.file, body);
  }
  WrapperManager manager() {
    // Each call builds a manager over the same paths and resources, so a later call sees what an
    // earlier one left on disk.
    return environment.wrapperManager(paths, std::nullopt, resources, environment.environment().tools);
  }
  ComponentsManifest manifest(bool withDxmt = true) {
    ComponentsManifest m;
    // The game title is passed to downloadRuntimeArchives in one test and names its reports.
    // Without it, the reports use "Компоненты запуска".
    m.templateArchive = component("Sikarugir-Template.tar.xz", "template bytes");
    m.engine = component("Engine.tar.xz", "engine bytes");
    if (withDxmt) m.dxmt = component("dxmt.tar.gz", "dxmt bytes");
    m.game.title = "Мир танков";
    return m;
  }
  // Tests use this as a total over every path, e.g. 2 for the template and engine alone.
  size_t getRequests() const { return server.requests({}, "GET").size(); }

  testkit::TempDir dir;
  testkit::TestEnvironment environment;
  AppPaths paths{dir / "support"};
  fs::path resources = dir / "Resources";
  testkit::HttpServer server;
  Reports reports;
};

TEST_F(ComponentStaging, RuntimeArchivesShippedInTheResourcesNeedNoNetworkAndNoReports) {
  auto m = manifest();
  shipInResources(m.templateArchive, "template bytes");
  shipInResources(m.engine, "engine bytes");
  shipInResources(*m.dxmt, "dxmt bytes");

  auto archives =
      manager().staging().downloadRuntimeArchives(m, std::nullopt, std::nullopt, reports.onStep(), reports.onLog());

  // Every archive verifies in the resources, so each result path points there.
  EXPECT_EQ(archives,
            (RuntimeArchives{resources / m.templateArchive.file, resources / m.engine.file, resources / m.dxmt->file}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(reports.steps().empty());
  EXPECT_TRUE(reports.logs().empty());
}

TEST_F(ComponentStaging, RuntimeArchivesMissingFromTheResourcesAreFetchedInOneBatchWithTheExtraItem) {
  auto m = manifest();
  shipInResources(m.engine, "engine bytes");
  shipInResources(m.templateArchive, "an older template");  // does not verify: fetched
  server.serve("/LGC_Install.exe", testkit::Reply::bytes("installer bytes"));
  DownloadItem installer{.url = server.url("/LGC_Install.exe"),
                         .destination = paths.supportRoot() / "LGC_Install.exe",
                         .estimatedBytes = 4'500'000};

  auto archives =
      manager().staging().downloadRuntimeArchives(m, installer, m.game.title, reports.onStep(), reports.onLog());

  // The engine verifies in the resources and is used in place. The template does not and, like the
  // missing dxmt, is fetched into the support root in the same batch as the installer item.
  EXPECT_EQ(archives, (RuntimeArchives{paths.supportRoot() / m.templateArchive.file, resources / m.engine.file,
                                       paths.supportRoot() / m.dxmt->file}));
  EXPECT_EQ(testkit::readFile(archives->templateArchive), "template bytes");
  EXPECT_EQ(testkit::readFile(*archives->dxmt), "dxmt bytes");
  EXPECT_EQ(testkit::readFile(paths.supportRoot() / "LGC_Install.exe"), "installer bytes");
  EXPECT_TRUE(server.requests("/" + m.engine.file).empty());

  // The whole batch, installer included, gives a single log line named after the title passed in.
  EXPECT_EQ(reports.logs(), std::vector<std::string>{"Скачивание: Мир танков..."});
  auto steps = reports.steps();
  ASSERT_FALSE(steps.empty());
  // Progress runs from 0 on the first step to 1.0 on the last, with every step under the one name.
  EXPECT_EQ(steps.front(), WrapperStep::downloading("Мир танков", 0));
  EXPECT_DOUBLE_EQ(steps.back().progress, 1.0);
  for (const auto& step : steps) EXPECT_EQ(step.name, "Мир танков");

  // The next build finds the archives verified in the support root and
  // fetches nothing again (the installer, without a digest, is fetched anew).
  server.clearLog();
  // Template and dxmt now verify in the support root and the engine in the resources. No title is
  // passed this time, so the last log line carries the default name.
  manager().staging().downloadRuntimeArchives(m, std::nullopt, std::nullopt, reports.onStep(), reports.onLog());
  EXPECT_EQ(getRequests(), 0u);
  EXPECT_EQ(reports.logs().back(), "Скачивание: Компоненты запуска...");
}

TEST_F(ComponentStaging, WithoutDxmtNoDxmtIsFetched) {
  auto m = manifest(/*withDxmt=*/false);
  auto archives =
      manager().staging().downloadRuntimeArchives(m, std::nullopt, std::nullopt, reports.onStep(), reports.onLog());
  // Without dxmt in the manifest, only the template and engine are requested.
  EXPECT_EQ(archives->dxmt, std::nullopt);
  EXPECT_EQ(getRequests(), 2u);
  EXPECT_EQ(reports.steps().front(), WrapperStep::downloading("Компоненты запуска", 0));
}

TEST_F(ComponentStaging, ProgressIsWeightedByKnownSizesAndEstimates) {
  // The template weighs its estimate of 94,000,000; the engine its size.
  // The engine answers late, so the template's completion shows alone.
  auto m = manifest(/*withDxmt=*/false);
  // The template's 94,000,000 plus the engine's 282,000,000 make 376,000,000, so the template
  // finishing alone gives 94/376 = 0.25.
  m.engine.sizeBytes = 282'000'000;
  // The 500 ms delay lets the template complete first, so the 0.25 step can be seen.
  server.serve("/" + m.engine.file,
               testkit::Reply{.body = std::make_shared<const std::string>("engine bytes"), .delay = 500ms});
  manager().staging().downloadRuntimeArchives(m, std::nullopt, std::nullopt, reports.onStep(), reports.onLog());
  EXPECT_TRUE(reports.sawProgress(0.25));

  // The .NET 4.8 installer without a size weighs 121,500,000, whatever the
  // manifest names its file.
  std::vector<StagingEntry> entries{
      {component("ndp48-x86-x64-allos-enu.exe", "dotnet 4.8"), paths.driveCDir() / "ndp48-x86-x64-allos-enu.exe",
       std::nullopt, StagedInstaller::dotNetFramework48},
      {component("late.bin", "late", 40'500'000), paths.driveCDir() / "late.bin"},
  };
  // Delaying late.bin lets the installer's completion show by itself at 0.75.
  server.serve("/late.bin", testkit::Reply{.body = std::make_shared<const std::string>("late"), .delay = 500ms});
  manager().staging().stageOrDownloadComponents(entries, "Компоненты МОСТ", reports.onStep(), reports.onLog());
  EXPECT_TRUE(reports.sawProgress(0.75));
}

TEST_F(ComponentStaging, StagingUsesVerifiedFilesAndResourceCopiesWithoutTheNetwork) {
  auto present = component("dotNetFx40.exe", "dotnet 4.0");
  testkit::writeFile(paths.driveCDir() / "dotNetFx40.exe", "dotnet 4.0");
  auto shipped = component("NDP48.exe", "dotnet 4.8");
  shipInResources(shipped, "dotnet 4.8");

  // The first entry is found verified on drive C. The second verifies in the resources and is
  // copied to a subfolder that did not exist before.
  manager().staging().stageOrDownloadComponents(
      {{present, paths.driveCDir() / "dotNetFx40.exe"}, {shipped, paths.driveCDir() / "sub/NDP48.exe"}},
      "Компоненты МОСТ", reports.onStep(), reports.onLog());

  EXPECT_EQ(testkit::readFile(paths.driveCDir() / "sub/NDP48.exe"), "dotnet 4.8");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(reports.logs().empty());
  EXPECT_TRUE(reports.steps().empty());
}

TEST_F(ComponentStaging, ADescriptorWithoutADigestIsAlwaysFetchedAgain) {
  // Both an empty digest and a whitespace-only digest count as none, so bundledFileURL refuses the
  // resources copy for either.
  for (const char* digest : {"", "  \n"}) {
    auto unverified = component("MOST_Setup.exe", "current setup");
    unverified.sha256 = digest;
    testkit::writeFile(resources / "MOST_Setup.exe", "setup in the resources");
    testkit::writeFile(paths.driveCDir() / "MOST_Setup.exe", "stale setup");
    EXPECT_EQ(manager().staging().bundledFileURL(unverified), std::nullopt) << "digest '" << digest << "'";
    if (*digest != '\0') continue;  // a blank digest takes a present file as it is

    // With the empty digest, neither the resources copy nor the stale file on drive C is taken,
    // and exactly one GET replaces the file.
    manager().staging().stageOrDownloadComponents({{unverified, paths.driveCDir() / "MOST_Setup.exe"}},
                                                  "Компоненты МОСТ", reports.onStep(), reports.onLog());
    EXPECT_EQ(testkit::readFile(paths.driveCDir() / "MOST_Setup.exe"), "current setup");
    EXPECT_EQ(server.requests("/MOST_Setup.exe", "GET").size(), 1u);
  }
}

TEST_F(ComponentStaging, AFailedBatchIsRetriedWithTheFallbacks) {
  auto manifestMost = component("MOST_Setup.exe", "manifest setup");
  ComponentDescriptor announced = manifestMost;
  // This path is never served.
  announced.url = server.url("/announced/MOST_Setup.exe");  // answers 404
  // Clearing the digest means the announced entry's own copy cannot verify. The third member of
  // the entry is the fallback used for the retry.
  announced.sha256.clear();

  manager().staging().stageOrDownloadComponents({{announced, paths.driveCDir() / "MOST_Setup.exe", manifestMost}},
                                                "Компоненты МОСТ", reports.onStep(), reports.onLog());

  EXPECT_EQ(testkit::readFile(paths.driveCDir() / "MOST_Setup.exe"), "manifest setup");
  EXPECT_EQ(reports.logs(), std::vector<std::string>{"Скачивание: Компоненты МОСТ..."});
  // Counts steps back at 0 under the batch name. At least one is required, whether or not the
  // retry restarts from 0.
  size_t initialSteps = 0;
  for (const auto& step : reports.steps()) {
    EXPECT_EQ(step.name, "Компоненты МОСТ");
    if (step == WrapperStep::downloading("Компоненты МОСТ", 0)) ++initialSteps;
  }
  EXPECT_GE(initialSteps, 1u);
}

// Both attempts fail: first the 404 of the announced url, then the digest check of the fallback.
// The retry's checksumMismatch is thrown with the first batch's 404 nested inside, and
// std::rethrow_if_nested reads it back.
TEST_F(ComponentStaging, AFailedRetryKeepsTheFirstBatchsErrorAsItsCause) {
  auto fallback = component("MOST_Setup.exe", "manifest setup");
  fallback.sha256 = std::string(64, 'a');  // the fallback's file fails its digest
  ComponentDescriptor announced = fallback;
  announced.url = server.url("/announced/MOST_Setup.exe");  // answers 404

  try {
    manager().staging().stageOrDownloadComponents({{announced, paths.driveCDir() / "MOST_Setup.exe", fallback}},
                                                  "Компоненты МОСТ", reports.onStep(), reports.onLog());
    ADD_FAILURE() << "no error";
  } catch (const DownloaderError& retryError) {
    EXPECT_EQ(retryError.kind(), DownloaderError::Kind::checksumMismatch);
    try {
      std::rethrow_if_nested(retryError);
      ADD_FAILURE() << "no cause";
    } catch (const DownloaderError& cause) {
      EXPECT_EQ(cause.kind(), DownloaderError::Kind::httpError);
      EXPECT_EQ(cause.status(), 404);
    }
  }
}

TEST_F(ComponentStaging, WithoutAFallbackOfAnotherUrlTheFirstErrorIsReported) {
  auto missing = component("NDP48.exe", "dotnet 4.8");
  missing.url = server.url("/gone/NDP48.exe");
  // Neither no fallback nor a fallback with the same url leads to a retry, so each of the two
  // calls makes one request.
  for (const std::optional<ComponentDescriptor>& fallback :
       {std::optional<ComponentDescriptor>(), std::optional(missing)}) {
    try {
      manager().staging().stageOrDownloadComponents({{missing, paths.driveCDir() / "NDP48.exe", fallback}},
                                                    "Компоненты МОСТ", reports.onStep(), reports.onLog());
      ADD_FAILURE() << "no error";
    } catch (const DownloaderError& error) {
      EXPECT_EQ(error.kind(), DownloaderError::Kind::httpError);
      EXPECT_EQ(error.status(), 404);
    }
  }
  EXPECT_EQ(server.requests("/gone/NDP48.exe", "GET").size(), 2u) << "one attempt per call, no retry";
}

TEST_F(ComponentStaging, ARetryAlsoFetchesEntriesThatTheFailedBatchLeftMissing) {
  // The .NET installer is still on its way when the announced setup fails;
  // the downloader then stops it. A successful retry must not leave it out.
  auto dotnet = component("NDP48.exe", "dotnet 4.8");
  // The installer's first request hangs for 10 s and then answers 500, so it is still in flight
  // when the announced setup fails. A later request gets the bytes.
  server.route("/NDP48.exe", testkit::Route{.reply = testkit::Reply::bytes("dotnet 4.8"),
                                            .failFirst = 1,
                                            .failure = testkit::Reply{.status = 500, .delay = 10s}});
  auto manifestMost = component("MOST_Setup.exe", "manifest setup");
  ComponentDescriptor announced = manifestMost;
  announced.url = server.url("/announced/MOST_Setup.exe");
  // The announced setup fails only once the installer's first request
  // hangs, so that the failure stops the installer halfway.
  testkit::Route announcedRoute{.reply = testkit::Reply::withStatus(404)};
  // Holds the announced request until the installer has been asked for. Returning nullopt leaves
  // the route's 404 reply to be used.
  announcedRoute.pick = [this](const testkit::RecordedRequest&) -> std::optional<testkit::Reply> {
    testkit::waitUntil([this] { return !server.requests("/NDP48.exe", "GET").empty(); });
    return std::nullopt;
  };
  server.route("/announced/MOST_Setup.exe", announcedRoute);

  manager().staging().stageOrDownloadComponents(
      {{dotnet, paths.driveCDir() / "NDP48.exe"}, {announced, paths.driveCDir() / "MOST_Setup.exe", manifestMost}},
      "Компоненты МОСТ", reports.onStep(), reports.onLog());

  // Both files exist, so the retry fetched the installer the failed batch had stopped, not only
  // the entry that failed.
  EXPECT_EQ(testkit::readFile(paths.driveCDir() / "NDP48.exe"), "dotnet 4.8");
  EXPECT_EQ(testkit::readFile(paths.driveCDir() / "MOST_Setup.exe"), "manifest setup");
}

TEST_F(ComponentStaging, ACancelledBatchIsNotRetried) {
  auto manifestMost = component("MOST_Setup.exe", "manifest setup");
  ComponentDescriptor announced = manifestMost;
  announced.url = server.url("/announced/MOST_Setup.exe");
  std::stop_source stop;
  // The stop is requested before the call, so the batch ends at once and the fallback's
  // /MOST_Setup.exe is never requested.
  stop.request_stop();
  EXPECT_ANY_THROW(manager().staging().stageOrDownloadComponents(
      {{announced, paths.driveCDir() / "MOST_Setup.exe", manifestMost}}, "Компоненты МОСТ", reports.onStep(),
      reports.onLog(), stop.get_token()));
  EXPECT_TRUE(server.requests("/MOST_Setup.exe").empty());
}

}  // namespace
}  // namespace basalt
