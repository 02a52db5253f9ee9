// The game tab's main button along a whole installation, on the fixture's
// wrapper with its archives and installers served over loopback; and the
// rules that keep actions apart: one at a time, and each action's steps and
// progress for that action alone.

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "action_context.h"
#include "app_suites.h"
#include "app_world.h"
#include "view_model_probe.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using basalt::WrapperStep;
using treadbox::app::ActionContext;
using treadbox::app::AppViewModel;

// Holds an action on its worker until the test lets it go.
class Gate {
 public:
  // Blocks the calling worker until open() has set open_; the predicate form also copes with
  // spurious wake-ups and with an open() that came before wait(), in which case the action passes
  // at once.
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  // Sets the flag under the mutex before notifying, so a waiter cannot test the flag, miss the
  // notification and then sleep for good; notify_all lets every action held on this gate go, and
  // nothing ever closes it again.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Guarded by mutex_; false until open() and never reset, so one Gate serves one hold.
  bool open_ = false;
};

class PlayPathTest : public QObject {
  Q_OBJECT

 private slots:
  // Presses the main button once per state: preparing the Mac without Rosetta 2, installing,
  // continuing after the installer was closed, installing in the publisher's launcher, and
  // playing, each title checked before the next press.
  void theButtonFollowsTheInstallationFromPreparingTheMacToPlaying() {
    AppWorld world;
    world.setRosetta(false);
    world.publishRuntime();
    // The user closes the first installer before it finishes.
    world.wrapper.setProgramBehaviour("LGC_Install.exe", {.lifetimeSeconds = 1});
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    std::vector<std::optional<double>> progress;
    // Every value is recorded, not only the last, because the action clears progress at its end
    // and the test must still see that 1.0 passed through.
    connect(viewModel.get(), &AppViewModel::progressChanged, this, [&] { progress.push_back(viewModel->progress()); });
    QCOMPARE(viewModel->playTitle(), QString("Подготовить Mac"));

    viewModel->play();
    // Checked right after play() returns and before any event is processed, so busy must be set at
    // once when the action is accepted.
    QVERIFY(viewModel->busy());
    QVERIFY(probe.waitForIdle());
    QCOMPARE(probe.statuses, QStringList({"Подготовка Mac…", "Mac готов. Теперь можно установить игру."}));
    // The Rosetta 2 installation runs exactly once, through osascript with administrator
    // privileges; the whole argument list is compared.
    QCOMPARE(world.rosettaInstallations(),
             (std::vector<std::vector<std::string>>{
                 {"-e",
                  "do shell script \"/usr/sbin/softwareupdate --install-rosetta --agree-to-license\" with "
                  "administrator privileges"}}));
    // QTRY because the new title comes from a readiness refresh that can arrive after the action
    // is already idle.
    QTRY_COMPARE(viewModel->playTitle(), QString("Установить игру"));

    probe.statuses.clear();
    viewModel->play();
    // The long timeout covers the download and preparation of the wrapper from the served
    // archives.
    QVERIFY(probe.waitForIdle(120'000));
    QCOMPARE(viewModel->errorText(), QString());
    QCOMPARE(probe.statuses, QStringList({"Проверяем готовность Mac…", "Скачиваем файлы…", "Подготавливаем игру…",
                                          "Открываем установку…", "Завершите установку в открывшемся окне."}));
    QVERIFY2(std::find(progress.begin(), progress.end(), std::optional<double>(1.0)) != progress.end(),
             "the download's progress reached the window");
    // Progress is back to nullopt once the action is over, although it reached 1.0 during the
    // download.
    QCOMPARE(viewModel->progress(), std::nullopt);
    QTRY_COMPARE(viewModel->playTitle(), QString("Продолжить установку"));
    // The installer lives one second; waiting for an idle wrapper keeps the next press from
    // finding it still running.
    QVERIFY2(QTest::qWaitFor([&] { return world.wrapperIdle(); }, 10'000), "the installer was closed");

    // Started again, the installer hands over to the launcher it installed.
    world.wrapper.setProgramBehaviour("LGC_Install.exe", {.lifetimeSeconds = 1, .successor = kClientWindowsPath});
    probe.statuses.clear();
    viewModel->play();
    QVERIFY(probe.waitForIdle());
    // Only two statuses this time: the Mac check, the download and the preparation are not
    // repeated once their results exist.
    QCOMPARE(probe.statuses, QStringList({"Открываем установку…", "Завершите установку в открывшемся окне."}));
    world.finishInstaller();
    viewModel->refreshReadiness();  // the user comes back to the launcher
    QTRY_COMPARE(viewModel->playTitle(), QString("Установить в Lesta"));

    world.installGame();
    viewModel->refreshReadiness();
    QTRY_COMPARE(viewModel->playTitle(), QString("Играть"));
    // Ends the launcher that the installer handed over to, so the Play press below finds no
    // program of the wrapper running.
    testkit::WrapperFixture::killWrapperProcesses(world.paths());
    probe.statuses.clear();
    viewModel->play();
    QVERIFY(probe.waitForIdle());
    QCOMPARE(probe.statuses, QStringList({"Открываем приложение…", "Продолжите в окне Lesta Game Center."}));
    QVERIFY(fs::exists(world.paths().installedMarkerFile()));
    // A second press while the launcher from the first still runs is answered with a status, not
    // an error, and records no diagnostic.
    viewModel->play();
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->statusText(), QString("Игра или Lesta Game Center уже открыты."));
    QCOMPARE(viewModel->diagnosticEvent(), std::nullopt);
  }

  void stepsAndProgressThatComeLateAreDropped() {
    AppWorld world;
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    std::mutex mutex;
    // A copy of the first action's context, kept past the end of its run; the mutex guards it
    // between the worker and the test thread.
    std::optional<ActionContext> first;
    auto lateStep = [&](double fraction) {
      std::lock_guard lock(mutex);
      first->onStep()(WrapperStep::downloading("Компоненты запуска", fraction));
      first->setProgress(fraction);
    };

    viewModel->perform([&](ActionContext& context) {
      std::lock_guard lock(mutex);
      first.emplace(context);
      context.onStep()(WrapperStep::downloading("Компоненты запуска", 0.25));
    });
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->statusText(), QString("Скачиваем файлы…"));

    // After its action ended.
    lateStep(0.5);
    // settle lets any queued update reach the view model before progress is read.
    ViewModelProbe::settle(500);
    QCOMPARE(viewModel->progress(), std::nullopt);

    // While the next action runs.
    Gate gate;
    // Held on the gate, this action is still running when the late step from the first context
    // arrives.
    viewModel->perform([&](ActionContext& context) {
      context.onStep()(WrapperStep::plain(WrapperStep::Kind::launchingClient));
      gate.wait();
    });
    QTRY_COMPARE(viewModel->statusText(), QString("Открываем приложение…"));
    lateStep(0.75);
    ViewModelProbe::settle(500);
    QCOMPARE(viewModel->statusText(), QString("Открываем приложение…"));
    // The late step changed neither the running action's status nor its progress.
    QCOMPARE(viewModel->progress(), std::nullopt);
    gate.open();
    QVERIFY(probe.waitForIdle());

    // After the view model is gone.
    viewModel.reset();
    // The copied context is used after its view model was destroyed; the test passes if this and
    // the settle below run without a crash.
    lateStep(1.0);
    ViewModelProbe::settle(200);
  }

  void aSecondPressWhileAnActionRunsIsDropped() {
    AppWorld world;
    world.installWrapperWithGame();
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    const size_t runsBefore = world.wrapper.runs().size();
    Gate gate;
    // Atomic because the action increments it on its worker while the test reads it.
    std::atomic<int> actions{0};
    auto action = [&](ActionContext& context) {
      ++actions;
      context.setStatus("первое действие");
      gate.wait();
    };
    // Created before the first perform, so a count of one means busy went on once and no later
    // press toggled it.
    QSignalSpy busy(viewModel.get(), &AppViewModel::busyChanged);

    viewModel->perform(action);
    QTRY_COMPARE(viewModel->statusText(), QString("первое действие"));
    viewModel->play();
    viewModel->openMost();
    viewModel->perform(action);
    ViewModelProbe::settle(500);
    QCOMPARE(actions.load(), 1);
    QCOMPARE(busy.count(), 1);
    QCOMPARE(viewModel->statusText(), QString("первое действие"));
    gate.open();
    QVERIFY(probe.waitForIdle());
    // Neither play() nor openMost() started a program in the wrapper.
    QCOMPARE(world.wrapper.runs().size(), runsBefore);
    QCOMPARE(probe.statuses, QStringList({"первое действие"}));
  }
};

const RegisterSuite<PlayPathTest> registered;

}  // namespace
}  // namespace apptest

#include "play_path_test.moc"
