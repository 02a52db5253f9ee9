#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <filesystem>
#include <memory>

namespace treadbox::window {

// The launcher's main window, MainView, from the Treadbox.Window module.

// The cover image of the hero block: the first of the bundle's
// "game-cover.jpg" and the working directory's "Resources/game-cover.jpg"
// that reads as an image; an empty URL when neither does. Each file is read
// once per process.
QUrl findGameCover(const std::filesystem::path& bundleResources);

// Creates the window bound to `viewModel` (an AppViewModel), with `cover` as
// the hero block's image (empty: none), hidden until the caller shows it.
// The caller owns the window; `engine` and `viewModel` must outlive it.
// Throws std::runtime_error with QML's errors when the window cannot be
// created.
std::unique_ptr<QQuickWindow> createMainView(QQmlEngine& engine, QObject& viewModel, const QUrl& cover);

}  // namespace treadbox::window
