/*
 * Drives the offscreen demonstration through the view model step by step and stops at the first
 * expectation that does not hold. run calls seven steps in a fixed order, each starting from the
 * state the previous one left: the installer has run, the game exists, the game has closed. Each
 * step sets step_, a function naming the picture's step from the current state, then makes view
 * model calls or StandIns commands and waits with waitUntil. waitUntil refreshes running_ from the
 * notice at most every 400 ms, records each status text into statusesSeen_, and asks WindowShots
 * for a picture whenever the window's signature changes. Every failure throws StepFailed quoting
 * the window's caption.
 */
#include "headless_run.h"

#include <QTest>

#include <algorithm>
#include <cmath>

#include "basalt/frontend/launcher_texts.h"
#include "stop_request.h"

namespace demo {
namespace {

namespace texts = basalt::launcher_texts;
using Kind = basalt::WrapperStep::Kind;
using namespace std::chrono_literals;

// Each step pairs the key that stepsWithoutPictures and shootIfChanged compare with a readable
// label.
const RunStep prepareStep{"prepare", QStringLiteral("Подготовка")};
const RunStep downloadStep{"download", QStringLiteral("Загрузка")};
const RunStep installerStep{"installer", QStringLiteral("Установщик")};
const RunStep gameInstalledStep{"game-installed", QStringLiteral("Игра установлена в Lesta")};
const RunStep playStep{"play", QStringLiteral("Играть")};
const RunStep gameRunningStep{"game-running", QStringLiteral("Игра запущена")};
const RunStep gameClosedStep{"game-closed", QStringLiteral("Игра закрыта")};
const RunStep modsInstallingStep{"mods-installing", QStringLiteral("Установка модов")};
const RunStep catalogOpenStep{"catalog-open", QStringLiteral("Каталог открыт")};
const RunStep catalogClosedStep{"catalog-closed", QStringLiteral("Каталог закрыт")};

// The steps of the path that must each be pictured.
const RunStep* const requiredSteps[] = {&prepareStep,     &downloadStep,       &installerStep,  &playStep,
                                        &gameRunningStep, &modsInstallingStep, &catalogOpenStep};

// How often the notice looks at what runs in Wine, and how often the window
// is looked at: a state shorter than a frame or two is never seen.
constexpr auto noticeInterval = 400ms;
// Milliseconds handed to QTest::qWait on each pass of waitUntil.
constexpr int pollInterval = 10;

// Overloads for std::string and const char* input, both decoded as UTF-8.
QString text(const std::string& value) { return QString::fromStdString(value); }
QString text(const char* value) { return QString::fromUtf8(value); }

// Names are compared with running_ as StandIns::running reports them, such as "Tanki.exe".
bool contains(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void HeadlessRun::run() {
  install();
  installGameInPublisherLauncher();
  play();
  gameRunning();
  closeGame();
  installCatalog();
  catalogOpen();
}

// A step counts as pictured when WindowShots holds at least one shot under its key; steps outside
// requiredSteps, such as game-closed, are never reported.
std::vector<std::string> HeadlessRun::stepsWithoutPictures() const {
  std::vector<std::string> missing;
  for (const RunStep* step : requiredSteps) {
    if (shots_.count(step->key) == 0) missing.push_back(step->key);
  }
  return missing;
}

// --- The path ---

void HeadlessRun::install() {
  // The step is read from the status line, so pictures of one install action fall under prepare,
  // download or installer as the status moves; any other status, an empty one included, counts as
  // prepare.
  step_ = [this] {
    const QString status = session_.viewModel().statusText();
    if (status == stepText(Kind::downloading)) return downloadStep;
    if (status == stepText(Kind::launchingInstaller) || status == text(texts::installerLaunch.requested)) {
      return installerStep;
    }
    return prepareStep;
  };
  // An always-true condition makes waitUntil run exactly one pass, which refreshes the notice and
  // takes the first picture before anything is pressed.
  waitUntil([] { return true; }, 5s, "the first picture");
  treadbox::app::AppViewModel& viewModel = session_.viewModel();
  const basalt::MainAction action = viewModel.mainAction();
  // A value in blockedBy means the main action cannot run; the failure quotes systemIssue for the
  // cause.
  require(!action.blockedBy, "the main button enabled; the window says: " + viewModel.systemIssue().toStdString());
  require(action.kind == basalt::MainAction::Kind::install,
          "the main button to install the game; it says " + viewModel.playTitle().toStdString());

  // play() runs the main action, here the installation; waitForAction then requires it to end
  // idle, without an error and with the installer-launch status.
  viewModel.play();
  waitForAction(240s, "the installation", texts::installerLaunch.requested);
  // The flag is set only by a picture under the download step whose progress lay strictly between
  // 0 and 1; the publisher's halfway pause keeps that state visible long enough.
  require(sawPartialDownload_, "a picture of the installer's download partway");
  waitUntil([this] { return session_.standIns().started(StandIn::launcher); }, 30s,
            "the publisher's launcher, started by its installer");
  // The recorded exit status is compared as the text "0"; an absent record compares unequal and
  // fails as well.
  require(session_.standIns().recorded(StandIn::installer, "exit") == "0", "the installer to end with status 0");
  // The action ends once the installer runs; the window looks again when the
  // player comes back to it from the installer's window.
  viewModel.refreshReadiness();
  waitUntil([&] { return viewModel.installState().kind == basalt::WrapperInstallState::Kind::ready; }, 20s,
            "the installation to be found ready");
}

void HeadlessRun::installGameInPublisherLauncher() {
  step_ = [] { return gameInstalledStep; };
  const StandIns& standIns = session_.standIns();
  // done counting above zero means the launcher has reported finishing install-game at least once.
  standIns.command(StandIn::launcher, "install-game");
  waitUntil([&] { return standIns.done(StandIn::launcher, "install-game") > 0; }, 30s,
            "the publisher's launcher to install the game");
  treadbox::app::AppViewModel& viewModel = session_.viewModel();
  // The game appeared outside the view model's own actions, so readiness is looked at again before
  // hasGame and the play action can be expected.
  viewModel.refreshReadiness();
  waitUntil([&] { return viewModel.hasGame() && viewModel.mainAction().kind == basalt::MainAction::Kind::play; }, 20s,
            "the game to be found and the main button to play");
  standIns.command(StandIn::launcher, "quit");
  // Closing is seen through running_, which is refreshed only every 400 ms, so this wait can lag
  // the exit by that much.
  waitUntil([this] { return !contains(running_, "lgc.exe"); }, 30s, "the publisher's launcher to close");
}

void HeadlessRun::play() {
  step_ = [] { return playStep; };
  // With the game installed the main action is play, and it must end with the client-launch
  // request status.
  session_.viewModel().play();
  waitForAction(90s, "Play", texts::clientLaunch.requested);
  // The launcher sees the program's process before the program has begun
  // its record.
  waitUntil([this] { return session_.standIns().started(StandIn::launcher); }, 15s,
            "the publisher's launcher to run after Play");
}

void HeadlessRun::gameRunning() {
  // Pictures stay under play until Tanki.exe shows in running_, then switch to game-running.
  step_ = [this] { return contains(running_, "Tanki.exe") ? gameRunningStep : playStep; };
  session_.standIns().command(StandIn::launcher, "play");
  waitUntil([this] { return contains(running_, "Tanki.exe"); }, 30s, "the game, started by the publisher's launcher");
  // Play again while the game runs: the launcher sees it.
  session_.viewModel().play();
  waitForAction(60s, "Play while the game runs", texts::clientLaunch.alreadyRunning);
}

void HeadlessRun::closeGame() {
  step_ = [] { return gameClosedStep; };
  // Both quits are sent at once; the wait needs running_ empty, so any other program left in the
  // prefix also makes it time out.
  session_.standIns().command(StandIn::game, "quit");
  session_.standIns().command(StandIn::launcher, "quit");
  waitUntil([this] { return running_.empty(); }, 30s, "the game and the publisher's launcher to close");
}

void HeadlessRun::installCatalog() {
  step_ = [] { return modsInstallingStep; };
  treadbox::app::AppViewModel& viewModel = session_.viewModel();
  // Sets the window's section property to mods, as the mods tab would; the catalog must then be
  // offered as needing compatibility or needing its installer.
  session_.window().setProperty("section", QStringLiteral("mods"));
  waitUntil(
      [&] {
        return viewModel.most() == basalt::MostAvailability::needsCompatibility ||
               viewModel.most() == basalt::MostAvailability::needsInstaller;
      },
      15s, "the mods tab to offer the catalog");
  // Here openMost installs the catalog; the status check below uses statusesSeen_, since the
  // preparing status may come and go between two pictures.
  viewModel.openMost();
  waitForAction(300s, "the catalog's installation", texts::mostInstall.requested);
  require(statusesSeen_.count(stepText(Kind::preparingMost)) > 0,
          "the status of the .NET and catalog installation to show");
}

void HeadlessRun::catalogOpen() {
  // The catalog's installer hands over to the catalog a moment later.
  step_ = [this] { return contains(running_, "Tanki.Most.exe") ? catalogOpenStep : modsInstallingStep; };
  treadbox::app::AppViewModel& viewModel = session_.viewModel();
  // Both must hold at once: the catalog's process running and the view model reporting it
  // installed.
  waitUntil(
      [&] { return contains(running_, "Tanki.Most.exe") && viewModel.most() == basalt::MostAvailability::installed; },
      60s, "the catalog to be installed and open");
  // A second openMost while the catalog runs must end with the already-running status.
  viewModel.openMost();
  waitForAction(60s, "the catalog's button while it is open", texts::mostOpen.alreadyRunning);
  // From here pictures fall under catalog-closed, which requiredSteps does not include.
  step_ = [] { return catalogClosedStep; };
  session_.standIns().command(StandIn::catalog, "quit");
  waitUntil([this] { return running_.empty(); }, 30s, "the catalog to close");
}

// --- Waiting and pictures ---

QString HeadlessRun::stepText(basalt::WrapperStep::Kind kind) const {
  // The expected text depends on the runtime the system report names, so it is computed on this
  // machine rather than fixed.
  return text(texts::step(kind, session_.viewModel().systemReport().runtime));
}

void HeadlessRun::waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit, const char* what) {
  // The deadline is per call, but noticeAt_ carries across calls, so a new wait does not
  // necessarily refresh the notice at once.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= noticeAt_) {
      running_ = session_.refreshNotice();
      noticeAt_ = now + noticeInterval;
    }
    // Lets queued events and timers run for pollInterval ms before the window and view model are
    // inspected.
    QTest::qWait(pollInterval);
    statusesSeen_.insert(session_.viewModel().statusText());
    shootIfChanged();
    // The condition is tested after the picture, so the state that satisfies it is pictured too;
    // stop and timeout are checked only when it fails, so a condition met at the deadline still
    // passes.
    if (condition()) return;
    if (stopRequested()) throw StepFailed(std::string("stopped while waiting for ") + what);
    if (std::chrono::steady_clock::now() >= deadline) {
      throw StepFailed(std::string("timed out waiting for ") + what + "; the window shows: " + caption().toStdString());
    }
  }
}

// The wait ends when busy() turns false; an empty status skips the status comparison.
void HeadlessRun::waitForAction(std::chrono::seconds limit, const char* what, const std::string& status) {
  treadbox::app::AppViewModel& viewModel = session_.viewModel();
  waitUntil([&] { return !viewModel.busy(); }, limit, what);
  require(viewModel.errorText().isEmpty(), std::string(what) + " to end without an error");
  if (!status.empty()) {
    require(viewModel.statusText() == text(status), std::string(what) + " to end with \"" + status + "\"");
  }
}

void HeadlessRun::require(bool condition, const std::string& what) const {
  if (condition) return;
  std::string failure = "expected " + what + "; the window shows: " + caption().toStdString();
  // A diagnostic event, when present, adds its report code to the failure message.
  if (const auto& code = session_.viewModel().diagnosticEvent()) failure += " (report code " + *code + ")";
  throw StepFailed(failure);
}

void HeadlessRun::shootIfChanged() {
  // takeIfChanged is given a function producing the current step, signature and caption; when it
  // reports a new shot, that shot is shots().back().
  if (!shots_.takeIfChanged([this] { return Look{step_(), signature(), caption()}; })) return;
  const QVariant progress = session_.viewModel().progressValue();
  // Example: progress 0.37 under the download step sets the flag; 0, 1 or no progress value leaves
  // it unset.
  if (shots_.shots().back().step.key == downloadStep.key && !progress.isNull() && progress.toDouble() > 0 &&
      progress.toDouble() < 1) {
    sawPartialDownload_ = true;
  }
}

QString HeadlessRun::signature() const {
  const treadbox::app::AppViewModel& viewModel = session_.viewModel();
  const QVariant progress = viewModel.progressValue();
  // Progress in tenths: every small advance is not a new state.
  const QString tenths =
      progress.isNull() ? QStringLiteral("-") : QString::number(std::floor(progress.toDouble() * 10));
  // Every shown field joined by '|': a change in any of them, the notice included, makes a new
  // signature and so a new picture.
  return QStringList{session_.window().property("section").toString(),
                     viewModel.installStateName(),
                     viewModel.playTitle(),
                     viewModel.gameState(),
                     viewModel.mostDescription(),
                     viewModel.busy() ? QStringLiteral("busy") : QStringLiteral("idle"),
                     viewModel.statusText(),
                     viewModel.errorText(),
                     tenths,
                     session_.window().property("notice").toString()}
      .join(QLatin1Char('|'));
}

QString HeadlessRun::caption() const {
  const treadbox::app::AppViewModel& viewModel = session_.viewModel();
  // An error replaces everything else in the caption.
  if (!viewModel.errorText().isEmpty()) return QStringLiteral("Ошибка: ") + viewModel.errorText();
  QString line;
  if (!viewModel.statusText().isEmpty()) {
    line = viewModel.statusText();
    const QVariant progress = viewModel.progressValue();
    // Progress is appended as a rounded percentage, e.g. 0.456 becomes " 46 %".
    if (!progress.isNull()) line += QStringLiteral(" %1 %").arg(std::lround(progress.toDouble() * 100));
  } else if (session_.window().property("section").toString() == QLatin1String("mods")) {
    line = viewModel.mostDescription();
  } else {
    line = viewModel.playTitle() + QStringLiteral(" · ") + viewModel.gameState();
  }
  QStringList running;
  for (const std::string& program : running_) running << QString::fromStdString(program);
  // The program list comes from running_, which may be up to 400 ms old.
  if (!running.isEmpty()) line += QStringLiteral(" — в Wine: ") + running.join(QStringLiteral(", "));
  return line;
}

}  // namespace demo
