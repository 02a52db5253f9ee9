#include "main_window.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>

#include <stdexcept>

#include "rounded_image.h"

// Generated with the module: registers its C++ types. Referring to it keeps
// the registration in the program, which the linker would otherwise drop
// from the static library as nothing else refers to it.
void qml_register_types_Treadbox_Window();

namespace treadbox::window {
namespace {

// Where the module's files sit in the application's resources.
const QString moduleRoot = QStringLiteral("qrc:/Treadbox/Window/");
// The fonts compiled into the resources (see fonts.cmake).
const char* const fontFiles[] = {
    ":/fonts/Inter-Regular.otf",   ":/fonts/Inter-SemiBold.otf",        ":/fonts/Inter-Bold.otf",
    ":/fonts/Inter-ExtraBold.otf", ":/fonts/MaterialIcons-Regular.ttf",
};

// Makes the fonts that ship with the window known to the application, and
// its text face the default font; once per process.
void installWindowFonts() {
  static const bool installed = [] {
    for (const char* file : fontFiles) {
      if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
        throw std::runtime_error(std::string("the window's font ") + file + " is missing from the resources");
      }
    }
    QFont textFont(QStringLiteral("Inter"));
    textFont.setPixelSize(13);
    QGuiApplication::setFont(textFont);
    return true;
  }();
  (void)installed;
}

}  // namespace

QUrl findGameCover(const std::filesystem::path& bundleResources) {
  const QString candidates[] = {
      QString::fromStdString((bundleResources / "game-cover.jpg").string()),
      QFileInfo(QStringLiteral("Resources/game-cover.jpg")).absoluteFilePath(),
  };
  for (const QString& candidate : candidates) {
    if (!RoundedImage::cachedImage(candidate).isNull()) return QUrl::fromLocalFile(candidate);
  }
  return {};
}

std::unique_ptr<QQuickWindow> createMainView(QQmlEngine& engine, QObject& viewModel, const QUrl& cover) {
  volatile auto registerTypes = &qml_register_types_Treadbox_Window;
  (void)registerTypes;
  installWindowFonts();
  QQmlComponent component(&engine, QUrl(moduleRoot + QStringLiteral("MainView.qml")));
  // Creating from a component that failed to load crashes this Qt release.
  if (!component.isReady()) {
    throw std::runtime_error("the main window cannot be loaded: " + component.errorString().toStdString());
  }
  std::unique_ptr<QObject> created(component.createWithInitialProperties(
      {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}, {QStringLiteral("cover"), cover}}));
  if (!created) {
    throw std::runtime_error("the main window cannot be created: " + component.errorString().toStdString());
  }
  auto* window = qobject_cast<QQuickWindow*>(created.get());
  if (!window) throw std::runtime_error("the main window's root is not a window");
  created.release();
  return std::unique_ptr<QQuickWindow>(window);
}

}  // namespace treadbox::window
