#pragma once

// One demonstration: the publisher on loopback, a bundle whose manifest
// points at it, a fresh support root, and the launcher's real window on a
// real view model built from them, with the notice that says what this is
// and which stand-ins run in Wine now.

#include <QQmlEngine>
#include <QQuickWindow>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_view_model.h"
#include "loopback_publisher.h"
#include "stand_ins.h"

namespace demo {

struct DemoFolders {
  // Everything of the run: the bundle, the support root, the pictures.
  std::filesystem::path run;
  // The stand-ins built by the real_wine_programs target.
  std::filesystem::path programs;
  // The product's bundle in the build folder (its Info.plist and manifest).
  std::filesystem::path builtBundle;
  // The machine's wineserver, to end the prefix's programs at the end.
  std::filesystem::path wineServer;
};

class DemoSession {
 public:
  // Starts the publisher, lays out the bundle and builds the view model and
  // the window (hidden). Throws std::runtime_error with the cause.
  explicit DemoSession(const DemoFolders& folders);
  // Ends every program of the prefix.
  ~DemoSession();

  treadbox::app::AppViewModel& viewModel() { return *viewModel_; }
  QQuickWindow& window() { return *window_; }
  const StandIns& standIns() const { return standIns_; }
  const LoopbackPublisher& publisher() const { return publisher_; }
  const std::filesystem::path& supportRoot() const { return supportRoot_; }

  // Looks at what runs in the prefix and shows it in the notice; returns
  // the programs seen.
  std::vector<std::string> refreshNotice();
  // Ends every program of the prefix (Wine's services included) and waits
  // for Wine's server to end.
  void endWine() const;

 private:
  DemoFolders folders_;
  std::filesystem::path supportRoot_;
  LoopbackPublisher publisher_;
  StandIns standIns_;
  QQmlEngine engine_;
  std::unique_ptr<treadbox::app::AppViewModel> viewModel_;
  std::unique_ptr<QQuickWindow> window_;
};

}  // namespace demo
