// The demonstration's entry (scripts/demo.sh starts it): the launcher's
// window against the publisher on loopback, on this machine's own Wine.
// On a desktop the user clicks through it; without a display (Qt's
// offscreen platform) the path is driven through the view model and
// pictured, and the status says whether every step got where it should.
//
//   treadbox-demo <run folder>
//
// The run folder must not hold a support root yet; the pictures go to
// <run folder>/pictures.

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "demo_session.h"
#include "desktop_player.h"
#include "headless_run.h"
#include "stop_request.h"
#include "window_shots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long quitting waits for the view model's workers.
constexpr auto quitGrace = 5s;
// The window's height on a desktop.
constexpr int desktopHeight = 640;

int runHeadless(demo::DemoSession& session, const fs::path& pictures) {
  demo::WindowShots shots(session.window(), pictures);
  demo::HeadlessRun run(session, shots);
  session.window().show();
  bool passed = true;
  try {
    run.run();
  } catch (const std::exception& error) {
    std::cerr << "treadbox-demo: step failed: " << error.what() << "\n";
    passed = false;
  }
  for (const std::string& step : run.stepsWithoutPictures()) {
    std::cerr << "treadbox-demo: no picture of the step " << step << "\n";
    passed = false;
  }
  for (const demo::Shot& shot : shots.shots()) std::cout << shot.file.string() << "\n";
  if (!shots.shots().empty()) std::cout << "overview: " << shots.saveOverview().string() << "\n";
  std::cout << "requests to the publisher on loopback:";
  for (const std::string& request : session.publisher().requestLog()) std::cout << "\n  " << request;
  std::cout << std::endl;
  if (passed) std::cout << "every step got where it should; pictures: " << shots.shots().size() << std::endl;
  return passed ? EXIT_SUCCESS : EXIT_FAILURE;
}

int runOnDesktop(demo::DemoSession& session) {
  demo::DesktopPlayer player(session);
  // Room for the notice above the page at the window's usual size.
  session.window().resize(session.window().width(), desktopHeight);
  session.window().show();
  // The application ends when its one window closes, or on a stop request.
  QTimer stopWatch;
  QObject::connect(&stopWatch, &QTimer::timeout, [] {
    if (demo::stopRequested()) QCoreApplication::quit();
  });
  stopWatch.start(200ms);
  return QGuiApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  demo::stopOnSignals();
  if (argc != 2 || argv[1][0] != '/') {
    std::cerr << "usage: treadbox-demo <absolute path of a run folder>\n";
    return EXIT_FAILURE;
  }
  const fs::path run = argv[1];
  try {
    demo::DemoSession session({
        .run = run,
        .programs = DEMO_PROGRAMS_DIR,
        .builtBundle = TREADBOX_BUNDLE_DIR,
        .wineServer = DEMO_WINE_SERVER,
    });
    std::cout << "support root: " << session.supportRoot().string() << "\n"
              << "publisher: " << session.publisher().origin() << std::endl;
    const int status = QGuiApplication::platformName() == QLatin1String("offscreen")
                           ? runHeadless(session, run / "pictures")
                           : runOnDesktop(session);
    session.viewModel().shutdown(quitGrace);
    return status;
  } catch (const std::exception& error) {
    std::cerr << "treadbox-demo: " << error.what() << "\n";
    return EXIT_FAILURE;
  }
}
