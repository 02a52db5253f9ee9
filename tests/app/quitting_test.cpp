// Quitting while an action runs: every step that can stop does so at once
// (a download, the Rosetta 2 installation, the wait for a started program,
// a .NET installer's long wait), no program started in the wrapper is ended
// with the launcher, and a step that cannot stop at once is waited for only
// as long as the caller allows.

#include <QTest>

#include <chrono>
#include <functional>

#include "app_suites.h"
#include "app_world.h"
#include "view_model_probe.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;
using treadbox::app::AppViewModel;

constexpr auto kQuitGrace = 5s;

class QuittingTest : public QObject {
  Q_OBJECT

 private slots:
  void theWorkersStopAndWhatWasStartedInTheWrapperRunsOn() {
    struct Case {
      const char* what;
      std::function<void(AppWorld&)> arrange;
      std::function<void(AppViewModel&)> press;
      // The status that shows the action is inside its long step.
      QString longStep;
      // What runs on in the wrapper once the launcher has gone (empty: nothing).
      std::string runsOn;
    };
    const Case cases[] = {
        {"a download that stalls",
         [](AppWorld& world) {
           world.publishRuntime();
           testkit::Reply stalling = testkit::Reply::file(world.wrapper.makeTemplateArchive());
           stalling.stallAfter = 1024;
           stalling.stall = 120s;
           world.server.serve("/" + world.manifest.templateArchive.file, stalling);
         },
         [](AppViewModel& viewModel) { viewModel.play(); }, "Скачиваем файлы…", ""},
        {"the wait for the publisher's launcher to show",
         [](AppWorld& world) {
           world.installWrapper();
           world.finishInstaller();
           world.wrapper.setProgramBehaviour("lgc.exe", {.startDelaySeconds = 2, .lifetimeSeconds = 30});
         },
         [](AppViewModel& viewModel) { viewModel.play(); }, "Открываем приложение…", "lgc.exe"},
        {"the Rosetta 2 installation, waiting for the administrator",
         [](AppWorld& world) {
           world.setRosetta(false);
           world.delayRosettaInstallation(120);
         },
         [](AppViewModel& viewModel) { viewModel.play(); }, "Подготовка Mac…", ""},
        {"a .NET installer that takes long",
         [](AppWorld& world) {
           world.installWrapperWithGame();
           world.wrapper.setProgramBehaviour("dotNetFx40_Full_x86_x64.exe", {.lifetimeSeconds = 120});
         },
         [](AppViewModel& viewModel) { viewModel.openMost(); },
         "Устанавливаем компоненты Microsoft и МОСТ. Это займёт пару минут.", "dotNetFx40_Full_x86_x64.exe"},
    };
    for (const auto& c : cases) {
      AppWorld world;
      c.arrange(world);
      auto viewModel = world.startViewModel();
      c.press(*viewModel);
      QVERIFY2(QTest::qWaitFor([&] { return viewModel->statusText() == c.longStep; }, 60'000), c.what);
      if (!c.runsOn.empty()) {
        QVERIFY2(QTest::qWaitFor([&] { return !world.wrapperIdle(); }, 10'000), c.what);
      }

      QVERIFY2(viewModel->shutdown(kQuitGrace), c.what);
      viewModel.reset();
      if (!c.runsOn.empty()) {
        const basalt::ProcessMonitor monitor(world.tools());
        QVERIFY2(
            QTest::qWaitFor([&] { return monitor.isRunning(c.runsOn, monitor.wrapperPIDs(world.paths())); }, 10'000),
            c.what);
      }
    }
  }

  void aStepThatCannotStopIsWaitedForOnlyWithinTheBound() {
    AppWorld world;
    world.setRosetta(false);
    world.delayRosettaInstallation(3, /*ignoresPoliteSignal=*/true);
    auto viewModel = world.startViewModel();
    viewModel->play();
    QTRY_COMPARE(viewModel->statusText(), QString("Подготовка Mac…"));
    QTRY_VERIFY(!world.rosettaInstallations().empty());

    // An installer that goes on when asked to stop is ended only once the
    // tool runner's grace has passed: quitting gives up waiting sooner and
    // tells its caller so, to end the process anyway.
    QVERIFY(!viewModel->shutdown(300ms));
    // Nothing new starts once quitting began.
    viewModel->refreshReadiness();
    QVERIFY(viewModel->shutdown(10s));
  }
};

const RegisterSuite<QuittingTest> registered;

}  // namespace
}  // namespace apptest

#include "quitting_test.moc"
