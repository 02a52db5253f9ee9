// The launcher's entry: one view model for the life of the process, one
// window that comes to the front on start, and the application quitting
// when that window closes.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTranslator>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "app_view_model.h"
#include "main_window.h"
#include "platform/window_chrome.h"

namespace {

using treadbox::app::AppViewModel;

// How long quitting waits for the workers. A worker in a step that stops on
// request returns at once; one inside a wrapper swap finishes its renames
// within this time. Anything slower (a download without a stop, an installer
// dialog, a prefix still being created) is left behind: the process ends
// anyway, the next start recovers an interrupted swap, and every program
// started in the wrapper runs on in its own session.
constexpr std::chrono::seconds quitGrace{5};

// Without a display (Qt's offscreen platform) nobody can see the window:
// its first frame is saved as a PNG in the temporary folder, the file is
// named on standard output, and the launcher ends with status 0.
void saveFirstFrameAndQuit(QQuickWindow& window) {
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [&window] {
        const QString file = QDir::temp().filePath(QStringLiteral("treadbox-window.png"));
        if (!window.grabWindow().save(file)) {
          std::cerr << "Treadbox: cannot save the window to " << file.toStdString() << "\n";
          QCoreApplication::exit(EXIT_FAILURE);
          return;
        }
        std::cout << file.toStdString() << std::endl;
        QCoreApplication::exit(EXIT_SUCCESS);
      },
      Qt::SingleShotConnection);
}

// Qt's own words (the save dialog that Qt draws: "Сохранить", "Имя файла")
// in Russian, from the translations that come with Qt. Without them the
// dialog stays English; nothing else depends on them.
void useQtRussianTexts(QApplication& application, QTranslator& translator) {
  if (translator.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    application.installTranslator(&translator);
  }
}

std::optional<std::filesystem::path> askForSaveLocation(const std::string& proposedName) {
  const QString chosen =
      QFileDialog::getSaveFileName(nullptr, QString(), QDir::home().filePath(QString::fromStdString(proposedName)));
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdString());
}

}  // namespace

int main(int argc, char* argv[]) {
  // Widgets only for the platform's modal save dialog.
  QApplication application(argc, argv);
  QTranslator qtTexts;
  useQtRussianTexts(application, qtTexts);
  treadbox::platform::useDarkAppearance();

  std::unique_ptr<AppViewModel> viewModel;
  QUrl cover;
  try {
    const basalt::AppPaths paths = AppViewModel::resolvePaths(QApplication::arguments(), true);
    basalt::LauncherEnvironment environment = basalt::LauncherEnvironment::platform(paths.supportRoot());
    cover = treadbox::window::findGameCover(environment.bundle.resources);
    viewModel = std::make_unique<AppViewModel>(std::move(environment));
  } catch (const std::exception& error) {
    std::cerr << "Treadbox: " << error.what() << "\n";
    return EXIT_FAILURE;
  }
  viewModel->setSaveLocationChooser(askForSaveLocation);
  QObject::connect(viewModel.get(), &AppViewModel::terminationRequested, &application, &QApplication::quit,
                   Qt::QueuedConnection);

  // The window's own hooks refresh readiness when the application becomes
  // active and check for updates once when it is first shown.
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  try {
    window = treadbox::window::createMainView(engine, *viewModel, cover);
  } catch (const std::exception& error) {
    std::cerr << "Treadbox: " << error.what() << "\n";
    return EXIT_FAILURE;
  }
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    saveFirstFrameAndQuit(*window);
    window->show();
  } else {
    window->show();
    window->setProperty("titleBarHeight", treadbox::platform::extendContentUnderTitleBar(*window));
    window->raise();
    window->requestActivate();
  }

  const int status = QApplication::exec();
  if (!viewModel->shutdown(quitGrace)) {
    // A worker is still inside a step that does not stop; the services it
    // uses must not be torn down under it, so the process ends here.
    std::_Exit(status);
  }
  return status;
}
