/*
 * Builds one demonstration session. The constructor refuses an existing support root, reads the
 * built bundle's components manifest, has the loopback publisher rewrite it into a fresh bundle,
 * then builds the view model and the QML main window on that bundle. refreshNotice asks StandIns
 * which programs run in the Wine prefix and puts a text naming the publisher's origin and those
 * programs into the window's notice property. The destructor calls endWine, which asks the
 * machine's wineserver to kill the prefix's processes and then waits for the server to exit, each
 * call bounded by thirty seconds.
 */
#include "demo_session.h"

#include <iostream>
#include <stdexcept>

#include "basalt/host/process.h"
#include "basalt/launcher/launcher_environment.h"
#include "basalt/support/atomic_file.h"
#include "demo_bundle.h"
#include "main_window.h"

namespace demo {
namespace fs = std::filesystem;

namespace {

// How long ending the prefix's programs may take.
constexpr std::chrono::seconds wineEndLimit{30};

// Builds the notice's two lines: the first names the publisher's origin; the second either says
// nothing runs in Wine or lists each running program through describeProgram, joined by commas and
// ended by a period.
QString noticeText(const std::string& origin, const std::vector<std::string>& running) {
  QString text =
      QStringLiteral("Демонстрация: издатель — локальный сервер %1, его программы — заглушки, Wine — этой машины.\n")
          .arg(QString::fromStdString(origin));
  if (running.empty()) return text + QStringLiteral("В Wine сейчас ничего не запущено.");
  QStringList programs;
  for (const std::string& program : running) programs << QString::fromStdString(describeProgram(program));
  return text + QStringLiteral("В Wine сейчас: ") + programs.join(QStringLiteral(", ")) + QLatin1Char('.');
}

}  // namespace

DemoSession::DemoSession(const DemoFolders& folders)
    : folders_(folders),
      supportRoot_(folders.run / "support"),
      publisher_(folders.programs),
      standIns_(basalt::AppPaths(supportRoot_)) {
  // The check comes before anything is written under the root, so a run never builds on an earlier
  // run's prefix or state.
  if (fs::exists(supportRoot_))
    throw std::runtime_error(supportRoot_.string() + " exists: a demonstration starts afresh");
  const fs::path builtBundle = folders.builtBundle;
  const std::string shipped = basalt::readFile(builtBundle / "Contents/Resources/components.json");

  // The environment keeps the platform defaults for supportRoot_ except the bundle, which is
  // written under the run folder with the shipped manifest pointed at the publisher.
  basalt::LauncherEnvironment environment = basalt::LauncherEnvironment::platform(supportRoot_);
  environment.bundle = writeDemoBundle(folders.run / "bundle", builtBundle, publisher_.manifestJson(shipped));
  // The launcher's own update service is not part of the demonstration.
  environment.updateConfiguration.reset();
  viewModel_ = std::make_unique<treadbox::app::AppViewModel>(std::move(environment));
  // A missing manifest means the view model could not load the written bundle; its errorText
  // carries the cause into the exception.
  if (!viewModel_->manifest()) {
    throw std::runtime_error("the launcher did not load the demonstration's manifest: " +
                             viewModel_->errorText().toStdString());
  }
  // engine_ is declared before viewModel_ and window_, so it is destroyed after both of them.
  window_ = treadbox::window::createMainView(engine_, *viewModel_, {});
  window_->setTitle(QStringLiteral("Treadbox — демонстрация"));
  refreshNotice();
}

DemoSession::~DemoSession() {
  // A destructor must not throw, so a failure to end Wine is only reported on stderr.
  try {
    endWine();
  } catch (const std::exception& error) {
    std::cerr << "treadbox-demo: " << error.what() << "\n";
  }
}

std::vector<std::string> DemoSession::refreshNotice() {
  std::vector<std::string> running = standIns_.running();
  window_->setProperty("notice", noticeText(publisher_.origin(), running));
  return running;
}

void DemoSession::endWine() const {
  const fs::path prefix = basalt::AppPaths(supportRoot_).winePrefixDir();
  // No prefix directory means Wine never ran for this root, so there is nothing to end.
  if (!fs::is_directory(prefix)) return;
  const basalt::ProcessSpec kill{
      .executable = folders_.wineServer,
      .arguments = {"-k"},
      .environment = {{"WINEPREFIX", prefix.string()}},
  };
  // wineserver -k kills the prefix's processes and -w waits until the server exits; both need the
  // same WINEPREFIX, so the wait copies the kill spec and only swaps the argument.
  basalt::runToCompletion(kill, {}, basalt::RunBounds{.timeLimit = wineEndLimit});
  basalt::ProcessSpec wait = kill;
  wait.arguments = {"-w"};
  basalt::runToCompletion(wait, {}, basalt::RunBounds{.timeLimit = wineEndLimit});
}

}  // namespace demo
