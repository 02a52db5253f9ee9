// The update installation on this host: a real download over loopback, real
// zip archives, and stubs of the platform's tools.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <regex>

#include "app_fixture.h"
#include "basalt/download/downloader.h"
#include "basalt/foundation/app_paths.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/update/app_updater.h"
#include "basalt/update/app_updater_error.h"
#include "testkit/http_server.h"
#include "testkit/recording_tools.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace {

namespace fs = std::filesystem;
using basalt::AppUpdater;
using basalt::AppUpdaterError;
using updatetest::makeApp;
using Calls = std::vector<std::vector<std::string>>;

class InstallTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so dir exists before anything placed under it.
  // The stubs record tool calls under dir/tools. The updater gets no endpoint because only
  // installation is exercised. The running bundle lives under dir/Apps.
  InstallTest()
      : stubs(dir / "tools", testkit::StubbedTools::updateInstallation),
        updater(std::nullopt, basalt::Downloader(basalt::HttpSession()), stubs.tools()),
        paths(dir / "support"),
        monitor(stubs.tools()),
        running(basalt::host::BundleLayout::forExecutable(dir / "Apps/Treadbox.app/Contents/MacOS/treadbox")) {
    // The marker "running" lets tests confirm later that the running copy was left untouched.
    makeApp(running.bundle, "com.local.treadbox", "running");
  }

  // Serves a zip of the entries of `content` at `urlPath`; the release
  // names its digest.
  basalt::AppUpdateRelease publish(const fs::path& content, const std::string& urlPath) {
    const fs::path archive = dir / "published.zip";
    // The old archive is removed first, because zip would otherwise add to an archive left by an
    // earlier publish in the same test.
    fs::remove(archive);
    updatetest::zipFolder(content, archive);
    server.serve(urlPath, testkit::Reply::file(archive));
    // Digest and size are taken from the served file itself, so the download's checks pass unless
    // a test alters them afterwards.
    return basalt::AppUpdateRelease{.version = "1.4.2",
                                    .build = 57,
                                    .minOS = "14.6",
                                    .sha256 = basalt::Downloader::sha256Hex(archive),
                                    .size = static_cast<int64_t>(fs::file_size(archive)),
                                    .url = *basalt::Url::parse(server.url(urlPath))};
  }

  // An archive holding one application at `relativeApp`.
  basalt::AppUpdateRelease publishApp(const std::string& relativeApp, const std::optional<std::string>& identifier,
                                      const std::string& urlPath = "/Treadbox-1.4.2.zip") {
    const fs::path content = dir / "content";
    // The content folder is cleared so that the archive holds only this one application.
    fs::remove_all(content);
    makeApp(content / relativeApp, identifier);
    return publish(content, urlPath);
  }

  // Installs `release` and, when that succeeds, waits until the started
  // script has recorded its call, so that no late record lands in the log
  // of a later case.
  void install(const basalt::AppUpdateRelease& release) {
    // Counting sh calls before installing lets the wait below detect this run even when earlier
    // cases already started the script.
    const size_t scriptsBefore = stubs.calls("sh").size();
    updater.downloadAndScheduleInstall(release, paths, monitor, running, [this](double f) { lastProgress = f; });
    // If downloadAndScheduleInstall throws, this line is never reached and the exception goes to
    // the caller, which is what installFailure relies on.
    ASSERT_TRUE(testkit::waitUntil([&] { return stubs.calls("sh").size() > scriptsBefore; }))
        << "the replace script was not started";
  }

  // The kind of AppUpdaterError that install() throws.
  std::optional<AppUpdaterError::Kind> installFailure(const basalt::AppUpdateRelease& release,
                                                      std::string* message = nullptr) {
    try {
      install(release);
    } catch (const AppUpdaterError& error) {
      if (message) *message = error.what();
      return error.kind();
    }
    return std::nullopt;
  }

  fs::path updates() const { return paths.supportRoot() / "updates"; }

  // The error_code overload turns a missing updates folder into an empty list instead of an
  // exception, which the tests of refused installs rely on.
  std::vector<fs::path> stagingFolders() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(updates(), error)) {
      if (entry.path().filename().string().starts_with("stage-")) found.push_back(entry.path());
    }
    return found;
  }

  // Makes the later calls of `tool` fail with `errorOutput`; "hdiutil
  // attach" names the one subcommand that fails.
  void failTool(const std::string& tool, const std::string& errorOutput) {
    // For example, "hdiutil attach" makes only hdiutil's attach subcommand exit with 1, while
    // plain "codesign" makes every codesign call fail.
    const size_t space = tool.find(' ');
    if (space == std::string::npos) return stubs.fail(tool, 1, errorOutput);
    stubs.fail(tool.substr(0, space), 1, errorOutput, tool.substr(space + 1));
  }

  testkit::TempDir dir;
  testkit::HttpServer server;
  testkit::RecordingTools stubs;
  AppUpdater updater;
  basalt::AppPaths paths;
  basalt::ProcessMonitor monitor;
  basalt::host::BundleLayout running;
  // This holds the last fraction passed to the progress callback. A complete download is expected
  // to leave it at 1.0.
  std::atomic<double> lastProgress{0};
};

TEST_F(InstallTest, ZipReleaseIsCheckedStagedAndHandedToTheScript) {
  // The upper-case .ZIP suffix is still handled as a zip. The staged identifier differs from the
  // running one by a suffix, and it is accepted.
  auto release = publishApp("Treadbox.app", "com.local.treadbox.commercial", "/dl/Treadbox-1.4.2.ZIP");
  install(release);

  // The archive's name is built from the release's version and build, not from the URL's file
  // name.
  const fs::path archive = updates() / "Treadbox-1.4.2-57.zip";
  EXPECT_EQ(basalt::Downloader::sha256Hex(archive), release.sha256);
  EXPECT_EQ(lastProgress.load(), 1.0);
  auto stages = stagingFolders();
  ASSERT_EQ(stages.size(), 1u);
  const fs::path stage = stages[0];
  // The staging folder is named after a random upper-case version-4 UUID: note the fixed 4 and the
  // variant digit 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(stage.filename().string(),
                               std::regex("stage-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << stage;
  const fs::path staged = stage / "Treadbox.app";
  EXPECT_EQ(updatetest::appMarker(staged), "build 57");

  const fs::path script = stage / "apply-update.sh";
  // The script must end up readable, writable and executable by its owner only.
  EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_all);
  // The script is expected to match, byte for byte, what buildReplaceScript produces for this
  // process, the staged copy, the running bundle's canonical path and the stage, with the final
  // flag false.
  EXPECT_EQ(testkit::readFile(script),
            updater.buildReplaceScript(::getpid(), staged, fs::canonical(running.bundle), stage, false));

  // The expected order is: unpack the zip, copy the application out of unpack, drop the quarantine
  // attribute, verify the signature, then start the script.
  EXPECT_EQ(stubs.toolsCalled(), (std::vector<std::string>{"ditto", "ditto", "xattr", "codesign", "sh"}));
  EXPECT_EQ(stubs.calls("ditto"), (Calls{{"-x", "-k", archive.string(), (stage / "unpack").string()},
                                         {(stage / "unpack/Treadbox.app").string(), staged.string()}}));
  EXPECT_EQ(stubs.calls("xattr"), (Calls{{"-dr", "com.apple.quarantine", staged.string()}}));
  EXPECT_EQ(stubs.calls("codesign"), (Calls{{"--verify", "--deep", "--strict", staged.string()}}));
  EXPECT_EQ(stubs.calls("sh"), (Calls{{script.string()}}));
  // The running copy is the script's business alone.
  EXPECT_EQ(updatetest::appMarker(running.bundle), "running");
}

TEST_F(InstallTest, EveryOtherArchiveIsTreatedAsADiskImage) {
  // Anything not ending in .zip, including a .pkg and a path with no suffix, goes through hdiutil
  // and is saved under a .dmg name.
  for (const std::string urlPath : {"/Treadbox-1.4.2.dmg", "/Treadbox-1.4.2.pkg", "/download/latest"}) {
    SCOPED_TRACE(urlPath);
    // The support root is reset on each pass so that exactly one staging folder exists when it is
    // inspected.
    fs::remove_all(paths.supportRoot());
    stubs.clearLog();
    install(publishApp("Treadbox.app", "com.local.treadbox", urlPath));

    auto stages = stagingFolders();
    ASSERT_EQ(stages.size(), 1u);
    const fs::path mount = stages[0] / "mnt";
    const fs::path archive = updates() / "Treadbox-1.4.2-57.dmg";
    EXPECT_TRUE(fs::exists(archive));
    // The image is attached read-only at the stage's mnt folder, and it is force-detached after
    // the single copy out of it.
    EXPECT_EQ(stubs.calls("hdiutil"),
              (Calls{{"attach", "-nobrowse", "-readonly", "-mountpoint", mount.string(), archive.string()},
                     {"detach", mount.string(), "-force"}}));
    EXPECT_EQ(stubs.calls("ditto"),
              (Calls{{(mount / "Treadbox.app").string(), (stages[0] / "Treadbox.app").string()}}));
    EXPECT_EQ(updatetest::appMarker(stages[0] / "Treadbox.app"), "build 57");
  }
}

TEST_F(InstallTest, ApplicationIsLookedForAtTheTopOfTheArchiveOnly) {
  {
    SCOPED_TRACE("another name at the top");
    auto release = publishApp("Other.app", "com.local.treadbox");
    install(release);
    // A top-level application with another name is still accepted, and the second ditto call
    // copies it out of unpack.
    EXPECT_EQ(stubs.calls("ditto").at(1).at(0), (stagingFolders().at(0) / "unpack/Other.app").string());
  }
  {
    SCOPED_TRACE("Treadbox.app before any other");
    const fs::path content = dir / "two";
    // Aaa.app comes first by name and carries a foreign identifier, yet the copy is expected to
    // take Treadbox.app.
    makeApp(content / "Aaa.app", "com.evil.app");
    makeApp(content / "Treadbox.app", "com.local.treadbox");
    fs::remove_all(paths.supportRoot());
    install(publish(content, "/two.zip"));
    EXPECT_TRUE(stubs.calls("ditto").back().at(0).ends_with("/unpack/Treadbox.app"));
  }
  for (const std::string urlPath : {"/nested.zip", "/nested.dmg"}) {
    SCOPED_TRACE(urlPath);
    stubs.clearLog();
    // An application one folder down is not found at the top level, so the install fails as
    // invalidBundle and no script starts.
    EXPECT_EQ(installFailure(publishApp("Folder/Treadbox.app", "com.local.treadbox", urlPath)),
              AppUpdaterError::Kind::invalidBundle);
    EXPECT_TRUE(stubs.calls("sh").empty());
    // A mounted image is detached also when nothing was found in it.
    if (urlPath.ends_with(".dmg")) {
      EXPECT_EQ(stubs.calls("hdiutil").back().at(0), "detach");
    }
  }
}

TEST_F(InstallTest, OnlyTheLaunchersOwnIdentitiesAreAccepted) {
  struct Case {
    std::optional<std::string> runningIdentifier;
    std::optional<std::string> stagedIdentifier;
    bool accepted;
  };
  // A pair is accepted when the identifiers match, or when one is the other plus ".commercial".
  // Any other suffix, or an empty identifier, is refused. A missing identifier on either side
  // skips the comparison.
  const Case cases[] = {
      {"com.local.treadbox", "com.local.treadbox.commercial", true},
      {"com.local.treadbox.commercial", "com.local.treadbox", true},
      {"app.treadbox.launcher", "app.treadbox.launcher", true},
      {"com.local.treadbox", "com.local.treadbox.evil", false},
      {"com.local.treadbox", "", false},
      {"com.local.treadbox", std::nullopt, true},  // nothing to compare with
      {std::nullopt, "com.example.other", true},   // nothing to compare against
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runningIdentifier.value_or("(none)") + " running, " + c.stagedIdentifier.value_or("(none)") +
                 " staged");
    // The running bundle is rewritten in each case so that its identifier varies, while its marker
    // stays "running".
    makeApp(running.bundle, c.runningIdentifier, "running");
    fs::remove_all(paths.supportRoot());
    auto failure = installFailure(publishApp("Treadbox.app", c.stagedIdentifier));
    EXPECT_EQ(failure, c.accepted ? std::nullopt : std::optional(AppUpdaterError::Kind::invalidBundle));
  }
}

TEST_F(InstallTest, ToolFailuresStopTheInstallation) {
  struct Case {
    std::string tool;
    std::string errorOutput;
    std::string urlPath;
    std::string message;
  };
  // The expected message is a fixed prefix followed by the tool's standard error, trimmed of
  // surrounding white space and line breaks. With no error output, "exit" and the status follow
  // the prefix instead.
  const Case cases[] = {
      {"codesign", "", "/a.zip", "Не удалось установить обновление: exit 1"},
      {"codesign", "  Treadbox.app: a sealed resource is missing or invalid\n", "/a.zip",
       "Не удалось установить обновление: Treadbox.app: a sealed resource is missing or invalid"},
      {"ditto", "ditto: Couldn't read PKZip signature", "/a.zip",
       "Не удалось установить обновление: ditto: Couldn't read PKZip signature"},
      {"ditto", "ditto: No space left on device", "/a.dmg",
       "Не удалось установить обновление: ditto: No space left on device"},
      {"hdiutil attach", "hdiutil: attach failed - image not recognized", "/a.dmg",
       "Не удалось установить обновление: hdiutil: attach failed - image not recognized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.urlPath);
    // A fresh RecordingTools in an emptied folder drops the failure armed by the previous case,
    // since failTool can only add failures.
    fs::remove_all(stubs.folder());
    stubs = testkit::RecordingTools(stubs.folder(), testkit::StubbedTools::updateInstallation);
    failTool(c.tool, c.errorOutput);
    fs::remove_all(paths.supportRoot());
    std::string message;
    EXPECT_EQ(installFailure(publishApp("Treadbox.app", "com.local.treadbox", c.urlPath), &message),
              AppUpdaterError::Kind::installFailed);
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(stubs.calls("sh").empty());
    // An image that was attached is detached again, whatever failed after.
    const auto hdiutil = stubs.calls("hdiutil");
    // When attach itself fails there is nothing to detach, so a final detach is expected only for
    // images that did get attached.
    const bool attached = c.urlPath.ends_with(".dmg") && c.tool != "hdiutil attach";
    EXPECT_EQ(!hdiutil.empty() && hdiutil.back().at(0) == "detach", attached);
    // The failed attempt's staging folder does not pile up; the archive stays.
    EXPECT_TRUE(stagingFolders().empty());
    // Whichever kind the URL chose, the downloaded archive is kept after a failed installation.
    EXPECT_EQ(fs::exists(updates() / "Treadbox-1.4.2-57.zip") || fs::exists(updates() / "Treadbox-1.4.2-57.dmg"), true);
  }
}

// Removing the quarantine attribute and detaching the image are clean-ups:
// their failures do not stop an update.
TEST_F(InstallTest, FailedCleanUpStepsAreIgnored) {
  stubs.fail("xattr", 1, "xattr: No such xattr: com.apple.quarantine");
  // Only the detach subcommand fails here, so the attach before it still succeeds and the copy can
  // proceed.
  stubs.fail("hdiutil", 1, "hdiutil: couldn't eject disk4 - Resource busy", "detach");
  install(publishApp("Treadbox.app", "com.local.treadbox", "/Treadbox-1.4.2.dmg"));
  // Both clean-up tools are still called, in their usual places, and the script starts despite
  // their failures.
  EXPECT_EQ(stubs.toolsCalled(), (std::vector<std::string>{"hdiutil", "ditto", "hdiutil", "xattr", "codesign", "sh"}));
}

TEST_F(InstallTest, NothingIsDownloadedWhileTheWrapperRuns) {
  // An executable at the wine server path, plus an lsof stub whose output names one process, make
  // the wrapper appear to be in use.
  testkit::writeScript(paths.wineServerBinary(), "");
  testkit::writeFile(stubs.folder() / "lsof.out", "4242\n");
  auto release = publishApp("Treadbox.app", "com.local.treadbox");
  try {
    install(release);
    ADD_FAILURE() << "installed while the wrapper runs";
  } catch (const basalt::AppUpdaterError& error) {
    EXPECT_EQ(error.kind(), basalt::AppUpdaterError::Kind::wrapperInUse);
    EXPECT_STREQ(error.what(), "Закройте игру, Lesta Game Center и МОСТ, затем повторите действие.");
  }
  // The refusal comes before any download: the server saw no request, and no updates folder was
  // created.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(updates()));
}

// A launcher that macOS runs translocated cannot be replaced where it runs:
// the user is told to move it, before anything is downloaded.
TEST_F(InstallTest, TranslocatedLauncherIsToldToMoveBeforeAnythingIsDownloaded) {
  // The flag is set on the layout directly, so no real translocation is needed to take this path.
  running.translocated = true;
  std::string message;
  EXPECT_EQ(installFailure(publishApp("Treadbox.app", "com.local.treadbox"), &message),
            AppUpdaterError::Kind::translocated);
  EXPECT_EQ(message,
            "macOS запустила Treadbox из временной копии, которую нельзя обновить. Перенесите Treadbox в папку "
            "«Программы», откройте его оттуда и повторите обновление.");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(updates()));
  EXPECT_TRUE(stubs.toolsCalled().empty());
}

TEST_F(InstallTest, ArchiveWithAnotherDigestIsRefusedByTheDownload) {
  auto release = publishApp("Treadbox.app", "com.local.treadbox");
  // Sixty-four zeros differ from the real digest. The downloader itself is expected to throw,
  // before any staging folder is made or any tool runs.
  release.sha256 = std::string(64, '0');
  EXPECT_THROW(install(release), basalt::DownloaderError);
  EXPECT_TRUE(stagingFolders().empty());
  EXPECT_TRUE(stubs.toolsCalled().empty());
}

// A version is a text from the service, not a path: it cannot lead the
// archive out of the updates folder.
TEST_F(InstallTest, ArchiveStaysInTheUpdatesFolder) {
  auto release = publishApp("Treadbox.app", "com.local.treadbox");
  // Path separators in the version become underscores in the archive name. For example,
  // "../../escaped" gives Treadbox-.._.._escaped-57.zip inside the updates folder.
  release.version = "../../escaped";
  install(release);
  EXPECT_TRUE(fs::exists(updates() / "Treadbox-.._.._escaped-57.zip"));
}

TEST(InstallTarget, ReplacesTheRunningCopyUnlessItRunsFromAVolume) {
  testkit::TempDir dir;
  // The setup is a real bundle folder, a same-named folder without the .app suffix, and a symlink
  // pointing at the bundle.
  const fs::path own = dir / "Apps/Treadbox.app";
  fs::create_directories(own);
  fs::create_directories(dir / "Apps/treadbox");
  fs::create_directory_symlink(own, dir / "Link.app");
  // A copy on a mounted volume, a folder without the .app suffix, and the suffix in upper case all
  // give defaultInstallLocation. The real bundle, with a trailing slash or reached through the
  // symlink, resolves to its canonical path.
  const std::pair<fs::path, fs::path> cases[] = {
      {"/Volumes/Installer/Treadbox.app", AppUpdater::defaultInstallLocation},
      {own, fs::canonical(own)},
      {own.string() + "/", fs::canonical(own)},
      {dir / "Link.app", fs::canonical(own)},
      {dir / "Apps/treadbox", AppUpdater::defaultInstallLocation},
      {dir / "Apps/Treadbox.APP", AppUpdater::defaultInstallLocation},
  };
  for (const auto& [bundle, expected] : cases) {
    EXPECT_EQ(AppUpdater::targetApplicationURL(bundle), expected) << bundle;
  }
}

TEST(RunSync, ReportsTheToolsOwnWords) {
  testkit::TempDir dir;
  struct Case {
    std::string body;
    std::optional<std::string> output;   // on success
    std::optional<std::string> message;  // on failure
  };
  // On success, standard output is returned as is and standard error is ignored. On failure, the
  // message carries the trimmed standard error, or the exit status when that output is empty or
  // not UTF-8. A tool still running at the limit is stopped, even one that ignores TERM.
  const Case cases[] = {
      {"echo ok; echo noise >&2", "ok\n", std::nullopt},
      {"printf '\\377'", "", std::nullopt},  // output that is not UTF-8
      {"echo '  disk full  ' >&2; exit 3", std::nullopt, "Не удалось установить обновление: disk full"},
      {"exit 1", std::nullopt, "Не удалось установить обновление: exit 1"},
      {"printf '\\377' >&2; exit 2", std::nullopt, "Не удалось установить обновление: exit 2"},
      // A tool that hangs, even past the polite signal, is ended at the limit.
      {"trap '' TERM; sleep 60", std::nullopt,
       "Не удалось установить обновление: Программа " + (dir / "tool").string() +
           " не завершилась за 1 с и была остановлена (установка обновления Treadbox)."},
  };
  for (const auto& c : cases) {
    testkit::writeScript(dir / "tool", "#!/bin/sh\n" + c.body + "\n");
    try {
      // The one-second limit keeps the hanging case short.
      auto output = AppUpdater::runSync(dir / "tool", {}, std::chrono::seconds(1));
      EXPECT_EQ(std::optional(output), c.output) << c.body;
    } catch (const AppUpdaterError& error) {
      EXPECT_EQ(error.kind(), AppUpdaterError::Kind::installFailed);
      EXPECT_EQ(std::optional<std::string>(error.what()), c.message) << c.body;
    }
  }
  // A missing executable surfaces as std::system_error rather than as an AppUpdaterError.
  EXPECT_THROW(AppUpdater::runSync(dir / "missing", {}), std::system_error);
}

}  // namespace
