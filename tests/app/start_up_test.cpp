// What the view model shows from its start: the support root from the
// command line, the Mac's issues, the disk warning and the main button's
// title for the state it finds, its version label, and a launcher without a
// manifest.

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>
#include <optional>

#include "app_suites.h"
#include "app_world.h"
#include "basalt/frontend/launcher_texts.h"
#include "testkit/temp_dir.h"
#include "view_model_probe.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using treadbox::app::AppViewModel;

// Shifting by 30 multiplies by 2^30, so 3 gives 3,221,225,472 bytes; int64_t keeps 85 << 30, about
// 9.1e10, from overflowing, and both fields of VolumeCapacity get the same value.
basalt::host::VolumeCapacity gigabytesFree(int64_t gigabytes) {
  return basalt::host::VolumeCapacity{gigabytes << 30, gigabytes << 30};
}

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void theSupportRootComesOnlyFromAnAbsoluteValueAfterTheFirstFlag() {
    // A default-constructed AppPaths gives the root expected whenever the override is not taken.
    const fs::path defaultRoot = basalt::AppPaths().supportRoot();
    struct Case {
      const char* what;
      QStringList arguments;
      bool allowOverride;
      fs::path expected;
    };
    // Only an absolute path in its own argument right after the first flag counts, and only when
    // allowOverride is true; "--support-root=/x" is not read as the flag, and a first flag with a
    // relative value wins over a later absolute one.
    const Case cases[] = {
        {"absolute value", {"Treadbox", "--support-root", "/Volumes/Games/T"}, true, "/Volumes/Games/T"},
        {"relative value", {"Treadbox", "--support-root", "Games/T"}, true, defaultRoot},
        {"flag last", {"Treadbox", "--support-root"}, true, defaultRoot},
        {"joined with =", {"Treadbox", "--support-root=/x"}, true, defaultRoot},
        {"only the first flag counts",
         {"Treadbox", "--support-root", "rel", "--support-root", "/y"},
         true,
         defaultRoot},
        {"override not allowed", {"Treadbox", "--support-root", "/Volumes/Games/T"}, false, defaultRoot},
        {"no arguments", {"Treadbox"}, true, defaultRoot},
    };
    for (const auto& c : cases) {
      // resolvePaths is static, so each case is checked without starting a view model.
      QVERIFY2(AppViewModel::resolvePaths(c.arguments, c.allowOverride).supportRoot() == c.expected, c.what);
    }
  }

  void theMacsIssuesTheDiskWarningAndTheButtonFollowWhatTheLauncherFinds() {
    struct Case {
      const char* what;
      std::function<void(AppWorld&)> arrange;
      QString systemIssue;
      QString diskSpaceWarning;
      QString playTitle;
    };
    const QString install = "Установить игру";
    // The warning's text with the free gigabytes filled in; the cases compare against it in full.
    auto warning = [](int free) {
      return QString(
                 "На системном диске свободно %1 ГБ. Для установки «Мира танков» нужно около 80 ГБ — освободите "
                 "место или выберите внешний накопитель в Lesta Game Center.")
          .arg(free);
    };
    // Creating drive_c is enough for the launcher to treat the installation as started, which
    // turns the title into "Продолжить установку".
    auto prefix = [](AppWorld& world) { fs::create_directories(world.paths().driveCDir()); };
    const Case cases[] = {
        {"an Intel Mac on an old macOS",
         [](AppWorld& world) {
           // Two issues apply here, yet only the chip issue is expected, so it takes precedence
           // over the old macOS.
           world.machine().setMachineName("x86_64");
           world.machine().setOSVersion({13, 6, 0});
         },
         "Для игры нужен Mac с чипом Apple серии M.", "", install},
        {"arm64e is no Apple Silicon here", [](AppWorld& world) { world.machine().setMachineName("arm64e"); },
         "Для игры нужен Mac с чипом Apple серии M.", "", install},
        {"macOS 14.5.9",
         [](AppWorld& world) {
           // 14.5.9 is still below 14.6, so the patch number does not lift it over the minimum.
           world.machine().setOSVersion({14, 5, 9});
         },
         "Обновите macOS до версии 14.6 или новее.", "", install},
        {"3 GB free and no prefix", [](AppWorld& world) { world.machine().setVolumeCapacity(gigabytesFree(3)); },
         "Для установки освободите 2 ГБ.", "", install},
        {"3 GB free and a prefix",
         [&](AppWorld& world) {
           // The same 3 GB with a started prefix is only a warning, not an issue, and the title
           // becomes continuing the installation.
           world.machine().setVolumeCapacity(gigabytesFree(3));
           prefix(world);
         },
         "", warning(3), "Продолжить установку"},
        {"84 GB free", [](AppWorld& world) { world.machine().setVolumeCapacity(gigabytesFree(84)); }, "", warning(84),
         install},
        {"85 GB free", [](AppWorld& world) { world.machine().setVolumeCapacity(gigabytesFree(85)); }, "", "", install},
        {"the publisher's launcher without a game",
         [&](AppWorld& world) {
           prefix(world);
           world.finishInstaller();
         },
         "", "", "Установить в Lesta"},
        {"84 GB free and a game",
         [&](AppWorld& world) {
           // With the game installed, even 84 GB free shows no disk warning.
           world.machine().setVolumeCapacity(gigabytesFree(84));
           world.finishInstaller();
           world.installGame();
         },
         "", "", "Играть"},
        {"no Rosetta 2 with the game installed",
         [&](AppWorld& world) {
           // Without Rosetta 2 the title goes back to preparing the Mac even though the game is
           // installed.
           world.setRosetta(false);
           world.finishInstaller();
           world.installGame();
         },
         "", "", "Подготовить Mac"},
    };
    for (const auto& c : cases) {
      // A fresh world per case, so no case sees another's files or machine settings.
      AppWorld world;
      c.arrange(world);
      const auto viewModel = world.startViewModel();
      QVERIFY2(viewModel->systemIssue() == c.systemIssue, c.what);
      QVERIFY2(viewModel->diskSpaceWarning() == c.diskSpaceWarning, c.what);
      QVERIFY2(viewModel->playTitle() == c.playTitle, c.what);
    }
  }

  void theVersionLabelHasDefaultsForWhatTheBundleLacks() {
    struct Case {
      std::optional<std::string> version;
      std::optional<std::string> build;
      QString label;
    };
    // A missing version gives "0.2.0" and a missing build gives "2"; each is filled in separately.
    const Case cases[] = {
        {"1.4.0", "37", "1.4.0 (37)"},
        {std::nullopt, "37", "0.2.0 (37)"},
        {"1.4.0", std::nullopt, "1.4.0 (2)"},
    };
    for (const auto& c : cases) {
      AppWorld world;
      world.writeInfoPlist(c.version, c.build);
      QCOMPARE(world.startViewModel()->appVersionLabel(), c.label);
    }
    // Without any Info.plist both defaults apply at once.
    AppWorld withoutInfo;
    QCOMPARE(withoutInfo.startViewModel()->appVersionLabel(), QString("0.2.0 (2)"));
  }

  // The window refreshes readiness when the application becomes active and
  // the installation alone on "Проверить файлы"; the later request can
  // answer first.
  void aSlowMacCheckIsNotUndoneByAQuickerInstallationCheck() {
    AppWorld world;
    world.installWrapperWithGame();
    auto viewModel = world.startViewModel();
    QCOMPARE(viewModel->systemIssue(), QString());

    // Holding the machine makes its next query wait, so the readiness check stalls inside the Mac
    // check; heldCalls shows it got there.
    world.machine().hold(true);
    world.machine().setMachineName("x86_64");
    viewModel->refreshReadiness();
    QVERIFY(QTest::qWaitFor([&] { return world.machine().heldCalls() > 0; }, 10'000));
    QSignalSpy installation(viewModel.get(), &AppViewModel::gameChanged);
    // Without the Games folder the quicker installation check must report no game.
    fs::remove_all(world.paths().driveCDir() / "Games");
    viewModel->refreshInstallation();
    // The installation check answers while the Mac check is still held.
    QVERIFY(installation.wait(10'000));
    // Once released, the slower Mac check must still set the chip issue, and the game stays
    // absent.
    world.machine().hold(false);
    QTRY_COMPARE(viewModel->systemIssue(), QString("Для игры нужен Mac с чипом Apple серии M."));
    QVERIFY(!viewModel->hasGame());
  }

  // The main button is disabled by a system issue; "Центр игры" on the help
  // tab runs the same action and says why nothing starts.
  void theGameCenterPressOnAMachineWithAnIssueSaysWhyNothingStarts() {
    AppWorld world;
    world.installWrapperWithGame();
    world.machine().setMachineName("x86_64");
    auto viewModel = world.startViewModel();
    QCOMPARE(viewModel->systemIssue(), QString("Для игры нужен Mac с чипом Apple серии M."));

    // With a system issue the press starts no action and puts the issue into the status instead.
    viewModel->play();
    QVERIFY(!viewModel->busy());
    QCOMPARE(viewModel->statusText(), QString("Для игры нужен Mac с чипом Apple серии M."));
  }

  void withoutAManifestTheLauncherSaysSoAndDoesNothing() {
    AppWorld world;
    world.finishInstaller();
    // Built directly rather than through startViewModel, so no components.json exists.
    auto viewModel = std::make_unique<AppViewModel>(world.environment());  // no components.json
    ViewModelProbe probe(*viewModel);
    QCOMPARE(viewModel->errorText(), QString(basalt::launcher_texts::manifestMissing));
    QCOMPARE(viewModel->installStateName(), QString("notInstalled"));

    // Each of these entry points must do nothing without a manifest: no action, no status and no
    // state change.
    viewModel->play();
    viewModel->openMost();
    viewModel->refreshInstallation();
    viewModel->watchMods();
    QVERIFY(!viewModel->busy());
    // settle lets any queued work run before the test checks that nothing changed.
    ViewModelProbe::settle();
    QCOMPARE(viewModel->installStateName(), QString("notInstalled"));
    QVERIFY(probe.statuses.isEmpty());
    QCOMPARE(viewModel->errorText(), QString(basalt::launcher_texts::manifestMissing));
  }
};

const RegisterSuite<StartUpTest> registered;

}  // namespace
}  // namespace apptest

#include "start_up_test.moc"
