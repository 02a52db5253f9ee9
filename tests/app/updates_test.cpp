// The launcher's own updates through the view model: checks, automatic and
// manual, against the scripted update service answering with manifests
// signed by a test key; and the installation of a found release, which
// schedules the replacement and asks the application to quit, or fails in
// the words of its cause.

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <optional>

#include "app_fixture.h"
#include "app_suites.h"
#include "app_world.h"
#include "basalt/download/downloader.h"
#include "release_signer.h"
#include "view_model_probe.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using treadbox::app::AppViewModel;

constexpr const char* kEndpoint = "/v1/app-update";

// A world whose launcher asks the scripted server for its updates, running
// version 1.4.1 build 56 on macOS 15.0.
class UpdateWorld : public AppWorld {
 public:
  UpdateWorld() {
    environment().updateConfiguration =
        basalt::AppUpdater::Configuration{*basalt::Url::parse(server.url(kEndpoint)), signer.publicKey()};
    writeInfoPlist("1.4.1", "56");
  }
  // The service answers with `release`, signed.
  void publish(const json& release) {
    server.serve(kEndpoint, testkit::Reply::bytes(signer.withSignature(release).dump(), "application/json"));
  }
  size_t checks() const { return server.requests(kEndpoint).size(); }

  updatetest::ReleaseSigner signer;
};

// Runs one check and waits for its end.
bool check(AppViewModel& viewModel, bool manual) {
  viewModel.checkForUpdates(manual);
  return QTest::qWaitFor([&] { return !viewModel.checkingUpdates(); }, 30'000);
}

class UpdatesTest : public QObject {
  Q_OBJECT

 private slots:
  void checksFindClearOrKeepTheReleaseAndSpeakOnlyWhenAsked() {
    UpdateWorld world;
    world.publish(updatetest::sampleManifest());
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    QSignalSpy checking(viewModel.get(), &AppViewModel::checkingUpdatesChanged);

    // The silent check when the window shows.
    viewModel->checkForUpdates(false);
    QVERIFY(viewModel->checkingUpdates());
    QTRY_VERIFY(!viewModel->checkingUpdates());
    QCOMPARE(checking.count(), 2);
    QCOMPARE(viewModel->availableUpdateVersion(), QString("1.4.2"));
    QCOMPARE(viewModel->availableUpdateNotes(), QString("Исправления"));
    QVERIFY(probe.statuses.isEmpty());

    // A manual check that finds nothing newer clears the release.
    world.server.serve(kEndpoint, testkit::Reply::withStatus(204));
    QVERIFY(check(*viewModel, true));
    QCOMPARE(viewModel->availableUpdate(), std::nullopt);
    QCOMPARE(viewModel->availableUpdateValue(), QVariant());
    QCOMPARE(viewModel->statusText(), QString("Установлена актуальная версия Treadbox."));

    world.publish(updatetest::sampleManifest());
    QVERIFY(check(*viewModel, true));
    QCOMPARE(viewModel->statusText(), QString("Доступна версия 1.4.2."));

    // Failures: silent and keeping the release when automatic, told when manual.
    world.server.serve(kEndpoint, testkit::Reply::withStatus(500));
    QVERIFY(check(*viewModel, false));
    QCOMPARE(viewModel->errorText(), QString());
    QCOMPARE(viewModel->availableUpdateVersion(), QString("1.4.2"));
    QVERIFY(check(*viewModel, true));
    QCOMPARE(viewModel->errorText(), QString("Не удалось проверить обновления. Проверьте интернет."));
    QCOMPARE(viewModel->availableUpdateVersion(), QString("1.4.2"));

    // A check while one runs does nothing.
    testkit::Reply slow = testkit::Reply::withStatus(204);
    slow.delay = std::chrono::milliseconds(1'000);
    world.server.serve(kEndpoint, slow);
    const size_t before = world.checks();
    viewModel->checkForUpdates(true);
    viewModel->checkForUpdates(true);
    QTRY_VERIFY(!viewModel->checkingUpdates());
    QCOMPARE(world.checks(), before + 1);
  }

  void theRunningVersionBuildAndMacDecideWhatIsNewer() {
    struct Case {
      const char* what;
      std::optional<std::string> version;  // of the running bundle
      basalt::host::OSVersion os;
      std::string minOS;
      bool available;
    };
    // Each release is build 56, the running build, so its version decides.
    const Case cases[] = {
        {"same version", "1.4.2", {15, 0, 0}, "14.6", false},
        {"no short version checks as 0.0.0", std::nullopt, {15, 0, 0}, "14.6", true},
        {"older running version", "1.4.1", {15, 0, 0}, "14.6", true},
        {"a release for a newer macOS", "1.4.1", {14, 7, 0}, "15", false},
    };
    for (const auto& c : cases) {
      UpdateWorld world;
      world.writeInfoPlist(c.version, "56");
      world.machine().setOSVersion(c.os);
      json manifest = updatetest::sampleManifest();
      manifest["build"] = 56;
      manifest["minOS"] = c.minOS;
      world.publish(manifest);
      auto viewModel = world.startViewModel();
      QVERIFY2(check(*viewModel, true), c.what);
      QVERIFY2(viewModel->availableUpdate().has_value() == c.available, c.what);
    }
  }

  // Without an update service in the build nothing is asked: the automatic
  // check stays silent, and a press says why nothing happens.
  void withoutAnUpdateServiceNothingIsAsked() {
    AppWorld world;
    auto viewModel = world.startViewModel();
    QSignalSpy checking(viewModel.get(), &AppViewModel::checkingUpdatesChanged);
    viewModel->checkForUpdates(false);
    QCOMPARE(viewModel->statusText(), QString());
    viewModel->checkForUpdates(true);
    viewModel->installAvailableUpdate();
    ViewModelProbe::settle(300);
    QCOMPARE(checking.count(), 0);
    QVERIFY(!viewModel->busy());
    QCOMPARE(viewModel->statusText(), QString(basalt::launcher_texts::updatesNotConfigured));
    QVERIFY(world.server.requests(kEndpoint).empty());
  }

  void aFoundReleaseIsInstalledAndTheApplicationAskedToQuit() {
    UpdateWorld world;
    testkit::RecordingTools stubs(world.test.root() / "update-tools", testkit::StubbedTools::updateInstallation);
    basalt::HostTools tools = world.tools();
    for (auto tool : {&basalt::HostTools::ditto, &basalt::HostTools::hdiutil, &basalt::HostTools::codesign,
                      &basalt::HostTools::xattr, &basalt::HostTools::open, &basalt::HostTools::sh}) {
      tools.*tool = stubs.tools().*tool;
    }
    world.environment().tools = tools;

    // The release archive, already fetched by an earlier attempt: its digest
    // matches, so nothing is requested from its https address.
    const fs::path content = world.test.root() / "release";
    updatetest::makeApp(content / "Treadbox.app", "com.local.treadbox");
    const fs::path archive = world.paths().supportRoot() / "updates/Treadbox-1.4.2-57.zip";
    fs::create_directories(archive.parent_path());
    updatetest::zipFolder(content, archive);
    json manifest = updatetest::sampleManifest();
    manifest["sha256"] = basalt::Downloader::sha256Hex(archive);
    manifest["size"] = fs::file_size(archive);
    world.publish(manifest);

    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    QSignalSpy quit(viewModel.get(), &AppViewModel::terminationRequested);
    QVERIFY(check(*viewModel, false));
    viewModel->installAvailableUpdate();
    QVERIFY(quit.wait(30'000));
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->errorText(), QString());
    QCOMPARE(probe.statuses,
             QStringList({"Скачивание обновления Treadbox 1.4.2…", "Перезапуск Treadbox для завершения обновления…"}));
    // The replacement script was started, in the background.
    QTRY_COMPARE(stubs.calls("sh").size(), size_t(1));
    QVERIFY(fs::exists(stubs.calls("sh")[0][0]));
    QCOMPARE(quit.count(), 1);

    // A program of the wrapper runs: the launcher must not restart.
    world.installWrapper();
    auto game = testkit::WrapperFixture::startStandIn(world.paths(), R"(C:\Games\Tanki\win64\Tanki.exe)");
    viewModel->installAvailableUpdate();
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->errorText(), QString("Закройте игру, Lesta Game Center и МОСТ, затем повторите действие."));
    QCOMPARE(viewModel->diagnosticEvent(), std::optional<std::string>("session_in_use"));
    QCOMPARE(viewModel->statusText(), QString("Скачивание обновления Treadbox 1.4.2…"));
    QCOMPARE(quit.count(), 1);
  }

  void aReleaseThatCannotBeFetchedFailsWithoutQuitting() {
    UpdateWorld world;
    json manifest = updatetest::sampleManifest();
    // The scripted server speaks plain HTTP, so a secure exchange with it fails.
    manifest["url"] = "https://127.0.0.1:" + std::to_string(world.server.port()) + "/Treadbox-1.4.2.zip";
    world.publish(manifest);
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    QSignalSpy quit(viewModel.get(), &AppViewModel::terminationRequested);
    QVERIFY(check(*viewModel, false));
    viewModel->installAvailableUpdate();
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->errorText(),
             QString("Не удалось завершить действие. Повторите попытку или сохраните отчёт для поддержки."));
    QCOMPARE(viewModel->diagnosticEvent(), std::optional<std::string>("operation_failed"));
    QCOMPARE(quit.count(), 0);
  }
};

const RegisterSuite<UpdatesTest> registered;

}  // namespace
}  // namespace apptest

#include "updates_test.moc"
