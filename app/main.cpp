// The launcher's entry: one view model for the life of the process, one
// window that comes to the front on start, and the application quitting
// when that window closes.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "app_view_model.h"

namespace {

using treadbox::app::AppViewModel;

// How long quitting waits for the workers. A worker in a step that stops on
// request returns at once; one inside a wrapper swap finishes its renames
// within this time. Anything slower (a download without a stop, an installer
// dialog, a prefix still being created) is left behind: the process ends
// anyway, the next start recovers an interrupted swap, and every program
// started in the wrapper runs on in its own session.
constexpr std::chrono::seconds quitGrace{5};

// Stands in until the window arrives: the launcher's title over its state.
constexpr const char* placeholderWindow = R"(
import QtQuick
import QtQuick.Window
Window {
    required property QtObject viewModel
    title: "Treadbox"
    width: 920
    height: 560
    minimumWidth: 830
    minimumHeight: 545
    color: Qt.rgba(0.065, 0.078, 0.093, 1)
    Text {
        anchors.centerIn: parent
        color: "white"
        text: viewModel.error !== "" ? viewModel.error : viewModel.playTitle
    }
}
)";

std::optional<std::filesystem::path> askForSaveLocation(const std::string& proposedName) {
  const QString chosen = QFileDialog::getSaveFileName(nullptr, QString(),
                                                      QDir::home().filePath(QString::fromStdString(proposedName)));
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdString());
}

}  // namespace

int main(int argc, char* argv[]) {
  // Widgets only for the platform's modal save dialog.
  QApplication application(argc, argv);

  std::unique_ptr<AppViewModel> viewModel;
  try {
    const basalt::AppPaths paths = AppViewModel::resolvePaths(QApplication::arguments(), true);
    viewModel = std::make_unique<AppViewModel>(basalt::LauncherEnvironment::platform(paths.supportRoot()));
  } catch (const std::exception& error) {
    std::cerr << "Treadbox: " << error.what() << "\n";
    return EXIT_FAILURE;
  }
  viewModel->setSaveLocationChooser(askForSaveLocation);
  QObject::connect(viewModel.get(), &AppViewModel::terminationRequested, &application, &QApplication::quit,
                   Qt::QueuedConnection);
  // Changes made outside the launcher show when the user comes back to it.
  QObject::connect(&application, &QGuiApplication::applicationStateChanged, viewModel.get(),
                   [&viewModel](Qt::ApplicationState state) {
                     if (state == Qt::ApplicationActive) viewModel->refreshReadiness();
                   });

  QQmlApplicationEngine engine;
  engine.setInitialProperties({{"viewModel", QVariant::fromValue(static_cast<QObject*>(viewModel.get()))}});
  engine.loadData(placeholderWindow);
  if (engine.rootObjects().isEmpty()) return EXIT_FAILURE;
  if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first())) {
    window->show();
    window->raise();
    window->requestActivate();
  }
  // Once per window, silently, when it is first shown.
  viewModel->checkForUpdates(false);

  const int status = QApplication::exec();
  if (!viewModel->shutdown(quitGrace)) {
    // A worker is still inside a step that does not stop; the services it
    // uses must not be torn down under it, so the process ends here.
    std::_Exit(status);
  }
  return status;
}
