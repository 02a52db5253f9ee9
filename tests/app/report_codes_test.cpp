// How a failed action shows: the message (the error's own words or the
// generic one) and the report code that the support report records; and
// real failures of the wrapper and of the Rosetta 2 installation.

#include <QTest>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "action_context.h"
#include "app_suites.h"
#include "app_world.h"
#include "basalt/download/http_session.h"
#include "basalt/frontend/failure_report.h"
#include "basalt/update/app_updater_error.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "view_model_probe.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using basalt::WrapperManagerError;
using basalt::WrapperStep;
using treadbox::app::ActionContext;

// The message shown whenever a case does not show the error's own words.
const QString kGeneric = basalt::genericFailureMessage;

class ReportCodesTest : public QObject {
  Q_OBJECT

 private slots:
  // Throws each error from inside an action and checks the shown message, the report code and that
  // the last step stays in view.
  void eachFailureShowsItsMessageAndKeepsItsCode() {
    struct Case {
      const char* what;
      std::function<void()> fail;
      QString message;  // empty: the error's own words
      // The report code that diagnosticEvent must hold after the failure.
      std::string code;
    };
    // A command's exit status becomes part of its code: exit 1 gives "launch_exit_1" and -9 gives
    // "launch_exit_-9"; the last case throws an int, which is no std::exception at all.
    const Case cases[] = {
        {"unsupportedArchitecture", [] { throw WrapperManagerError::unsupportedArchitecture("x86_64"); }, kGeneric,
         "runtime_installation"},
        {"unsupportedOS", [] { throw WrapperManagerError::unsupportedOS("14.5.0"); }, "", "runtime_installation"},
        {"wineTooOld", [] { throw WrapperManagerError::wineTooOld("7.0"); }, "", "missing_system_component"},
        {"insufficientDiskSpace", [] { throw WrapperManagerError::insufficientDiskSpace(3, 5); }, "", "disk_space"},
        {"commandFailed 1", [] { throw WrapperManagerError::commandFailed("/usr/bin/tar", 1, "broken"); }, kGeneric,
         "launch_exit_1"},
        {"commandFailed -9", [] { throw WrapperManagerError::commandFailed("/usr/bin/tar", -9, ""); }, kGeneric,
         "launch_exit_-9"},
        {"invalidArchiveLayout", [] { throw WrapperManagerError::invalidArchiveLayout("нет движка"); }, kGeneric,
         "runtime_installation"},
        {"clientExecutableNotFound", [] { throw WrapperManagerError::clientExecutableNotFound("lgc.exe"); }, kGeneric,
         "game_center_missing"},
        {"rosettaMissing", [] { throw WrapperManagerError::rosettaMissing(); }, kGeneric, "missing_system_component"},
        {"wrapperInUse", [] { throw WrapperManagerError::wrapperInUse(); }, "", "session_in_use"},
        {"missingHostResolver", [] { throw WrapperManagerError::missingHostResolver(); }, kGeneric,
         "runtime_installation"},
        {"mostUnavailable", [] { throw WrapperManagerError::mostUnavailable(); }, "", "mods_compatibility"},
        {"closedDuringLaunch", [] { throw WrapperManagerError::closedDuringLaunch(); }, "", "process_exited"},
        {"launchTimeout", [] { throw WrapperManagerError::launchTimeout(); }, "", "launch_timeout"},
        {"an updater error", [] { throw basalt::AppUpdaterError::invalidSignature(); }, "", "app_update"},
        {"the updater refusing while the wrapper runs", [] { throw basalt::AppUpdaterError::wrapperInUse(); }, "",
         "session_in_use"},
        {"a failed Rosetta 2 installation", [] { throw basalt::SystemCheckError::rosettaInstallFailed(""); }, kGeneric,
         "operation_failed"},
        {"a network error",
         [] { throw basalt::NetworkError(7, std::string("127.0.0.1"), std::string("connection refused")); }, kGeneric,
         "operation_failed"},
        {"a file-system error",
         [] { throw fs::filesystem_error("rename", std::make_error_code(std::errc::permission_denied)); }, kGeneric,
         "operation_failed"},
        {"no exception type at all", [] { throw 42; }, kGeneric, "operation_failed"},
    };
    // One view model serves every case, so each case also shows that a new failure replaces the
    // previous error and code.
    AppWorld world;
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);
    for (const auto& c : cases) {
      // The error's own words come from throwing the case once outside any action; for the int
      // case they stay empty, and that case expects the generic message anyway.
      QString ownWords;
      try {
        c.fail();
      } catch (const std::exception& error) {
        ownWords = QString::fromStdString(error.what());
      } catch (...) {
      }
      // c is captured by reference; this holds because the loop waits for idle before the next
      // case.
      viewModel->perform([&c](ActionContext& context) {
        // The step comes before the throw so the status shows the opening step that must stay
        // beside the error.
        context.onStep()(WrapperStep::plain(WrapperStep::Kind::launchingClient));
        c.fail();
      });
      QVERIFY2(probe.waitForIdle(), c.what);
      QVERIFY2(viewModel->errorText() == (c.message.isEmpty() ? ownWords : c.message), c.what);
      QVERIFY2(viewModel->diagnosticEvent() == c.code, c.what);
      // The failed action's last step stays in view beside the error.
      QVERIFY2(viewModel->statusText() == "Открываем приложение…", c.what);
    }

    // An action that succeeds clears both the error text and the report code.
    viewModel->perform([](ActionContext&) {});
    QVERIFY(probe.waitForIdle());
    QCOMPARE(viewModel->errorText(), QString());
    QCOMPARE(viewModel->diagnosticEvent(), std::nullopt);
  }

  void realFailuresOfTheWrapperAndOfTheMacArriveTheSameWay() {
    AppWorld world;
    world.installWrapperWithGame();
    auto viewModel = world.startViewModel();
    ViewModelProbe probe(*viewModel);

    // Another program of the wrapper runs: Play is refused in its own words.
    {
      // A program of the wrapper started outside the launcher makes Play refuse with
      // session_in_use.
      auto other = testkit::WrapperFixture::startStandIn(world.paths(), "C:\\windows\\system32\\winecfg.exe");
      viewModel->play();
      QVERIFY(probe.waitForIdle());
      QCOMPARE(viewModel->errorText(), QString("Закройте игру, Lesta Game Center и МОСТ, затем повторите действие."));
      QCOMPARE(viewModel->diagnosticEvent(), std::optional<std::string>("session_in_use"));
    }
    // Ends whatever still runs in the wrapper so the later press is not refused the same way.
    testkit::WrapperFixture::killWrapperProcesses(world.paths());

    // The user cancels the administrator dialog of the Rosetta 2 installation.
    world.setRosetta(false);
    // Readiness is refreshed so the view model sees Rosetta 2 as missing again.
    viewModel->refreshReadiness();
    QTRY_COMPARE(viewModel->playTitle(), QString("Подготовить Mac"));
    // This file beside the osascript tool is how the test makes the Rosetta 2 installation fail
    // with a cancelled-dialog message.
    testkit::writeFile(world.environment().tools.osascript.parent_path() / "fail", "User canceled. (-128)");
    probe.statuses.clear();
    viewModel->play();
    QVERIFY(probe.waitForIdle());
    // Only the preparing status: the failure stops the action before the Mac-ready status.
    QCOMPARE(probe.statuses, QStringList({"Подготовка Mac…"}));
    QCOMPARE(viewModel->errorText(), kGeneric);
    QCOMPARE(viewModel->diagnosticEvent(), std::optional<std::string>("operation_failed"));
    // The title stays on preparing the Mac, so the user can press again.
    QCOMPARE(viewModel->playTitle(), QString("Подготовить Mac"));
  }
};

// Adds a factory for this suite to appSuites during static initialisation; main then runs it with
// the others.
const RegisterSuite<ReportCodesTest> registered;

}  // namespace
}  // namespace apptest

#include "report_codes_test.moc"
