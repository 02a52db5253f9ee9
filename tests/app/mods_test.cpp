// The mods tab: the catalog's button installing .NET and the catalog on the
// fixture's wrapper and then opening it, and the polling that shows what
// changes outside the launcher, notifies only on change, announces a
// finished installation only while no action runs, and stores nothing once
// it was stopped.

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "action_context.h"
#include "app_suites.h"
#include "app_world.h"
#include "view_model_probe.h"
#include "wrapper_queries/prefix_fixture.h"

namespace apptest {
namespace {

using treadbox::app::ActionContext;
using treadbox::app::AppViewModel;

const QString kMostInstalled = "МОСТ установлен.";

// Every signal that tells the window that something of the mods tab changed.
struct ModsSignals {
  explicit ModsSignals(AppViewModel& viewModel)
      : game(&viewModel, &AppViewModel::gameChanged),
        most(&viewModel, &AppViewModel::mostChanged),
        folder(&viewModel, &AppViewModel::expectedMostFolderChanged),
        texts(&viewModel, &AppViewModel::derivedTextsChanged),
        status(&viewModel, &AppViewModel::statusChanged) {}
  int total() const { return game.count() + most.count() + folder.count() + texts.count() + status.count(); }

  QSignalSpy game;
  QSignalSpy most;
  QSignalSpy folder;
  QSignalSpy texts;
  QSignalSpy status;
};

class ModsTest : public QObject {
  Q_OBJECT

 private slots:
  void theCatalogIsInstalledInItsWindowAndThePollingShowsWhenItIsDone() {
    AppWorld world;
    world.installWrapperWithGame();
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    QStringList catalogStates;
    connect(viewModel.get(), &AppViewModel::mostChanged, this, [&] { catalogStates << viewModel->mostName(); });
    QCOMPARE(viewModel->mostName(), QString("needsCompatibility"));
    QCOMPARE(viewModel->mostDescription(),
             QString("Установите компоненты Microsoft и официальный каталог модификаций."));

    viewModel->setWatchingMods(true);
    viewModel->openMost();
    QVERIFY(probe.waitForIdle(120'000));
    QCOMPARE(viewModel->errorText(), QString());
    QVERIFY(probe.statuses.contains("Устанавливаем компоненты Microsoft и МОСТ. Это займёт пару минут."));
    QCOMPARE(probe.statuses.last(), QString("Устанавливаем МОСТ. Окно каталога откроется автоматически."));
    // The installer finishes in its own window a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(viewModel->statusText(), kMostInstalled, 15'000);
    // A poll during the action may also have caught a .NET installer.
    QCOMPARE(catalogStates.mid(catalogStates.size() - 2), QStringList({"installing", "installed"}));
    QCOMPARE(viewModel->mostDescription(), QString("Каталог доступен для установленной игры."));

    // Nothing changes: the polling goes on without a notification.
    {
      ModsSignals changes(*viewModel);
      ViewModelProbe::settle(5'000);
      QCOMPARE(changes.total(), 0);
    }
    // Changes outside the launcher arrive.
    world.installGame(2);
    QTRY_COMPARE_WITH_TIMEOUT(viewModel->onDiskMods(), QString("Пакетов для версии 1.36.0.123 — 2"), 5'000);
    testkit::writeFile(world.paths().driveCDir() / "ProgramData/Lesta/Most Tanki/Tanki.Most.config",
                       wrapper_queries::mostConfig({R"(C:\Games\Other)"}, 0));
    QTRY_COMPARE_WITH_TIMEOUT(viewModel->expectedMostFolderText(), QString(R"(C:\Games\Tanki)"), 5'000);
    QCOMPARE(viewModel->mostDescription(),
             QString("В МОСТ выбран другой клиент. Проверьте папку в разделе «Выбор клиента». В Lesta Game Center "
                     "выбрана C:\\Games\\Tanki."));

    // Installed before the press, the catalog opens; pressed again, it is open.
    viewModel->openMost();
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->statusText(), QString("Выберите и примените моды в окне МОСТ."));
    viewModel->openMost();
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->statusText(), QString("МОСТ уже открыт."));
    QCOMPARE(viewModel->diagnosticEvent(), std::nullopt);
  }

  void aFinishedInstallationIsAnnouncedOnlyWhileNoActionRunsAndAStoppedPollingStoresNothing() {
    AppWorld world;
    world.installWrapperWithGame();
    world.installDotNet();
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    QCOMPARE(viewModel->mostName(), QString("needsInstaller"));

    std::optional<basalt::ChildProcess> installer =
        testkit::WrapperFixture::startStandIn(world.paths(), R"(C:\users\Sikarugir\Downloads\MOST_Setup.exe)", 60);
    viewModel->watchMods();
    QTRY_COMPARE_WITH_TIMEOUT(viewModel->mostName(), QString("installing"), 5'000);

    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    viewModel->perform([&](ActionContext&) {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
    });
    installer.reset();
    world.installCatalog();
    QTRY_COMPARE_WITH_TIMEOUT(viewModel->mostName(), QString("installed"), 5'000);
    {
      std::lock_guard lock(mutex);
      release = true;
      released.notify_all();
    }
    QVERIFY(probe.waitForIdle());
    ViewModelProbe::settle();
    QVERIFY(!probe.statuses.contains(kMostInstalled));

    // Stopped, or stopped right after it started: nothing more is stored.
    viewModel->setWatchingMods(false);
    world.installGame(3);
    ViewModelProbe::settle(3'000);
    QCOMPARE(viewModel->game()->modPackageCount, std::optional<int64_t>(0));
    viewModel->watchMods();
    viewModel->stopWatchingMods();
    ViewModelProbe::settle(3'000);
    QCOMPARE(viewModel->game()->modPackageCount, std::optional<int64_t>(0));
  }
};

const RegisterSuite<ModsTest> registered;

}  // namespace
}  // namespace apptest

#include "mods_test.moc"
