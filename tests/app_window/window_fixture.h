#pragma once

// The real window on a real view model: an AppViewModel built from a test
// environment (a fake Mac, a temporary support root, a bundle with the
// shipped manifest and Info.plist), its installation laid out as real files
// the way the publisher's programs leave them, and MainView created from the
// Treadbox.Window module as the application creates it.

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_view_model.h"
#include "basalt/host/process.h"
#include "basalt/wrapper/wrapper_types.h"
#include "testkit/http_server.h"
#include "testkit/wrapper_fixture.h"
#include "update/release_signer.h"
#include "wrapper_queries/prefix_fixture.h"

namespace window_test {

class WindowTest : public wrapper_queries::PrefixTest {
 protected:
  WindowTest();
  ~WindowTest() override;

  // --- The Mac and the installation, before open() ---

  void withoutRosetta();
  void withFreeSpaceGB(int64_t gigabytes);
  // A Wine prefix without the publisher's launcher.
  void layPrefix();
  // The publisher's launcher in its default place.
  void layClient();
  // The game registered by the launcher, with `modPackages` packages for
  // its version.
  void layGame(int modPackages = 0);
  // The .NET runtime and the host drive the mod catalog needs.
  void layCatalogComponents();
  // The catalog itself, installed where its installer puts it (after its
  // components).
  void layCatalog();
  // The catalog set to a client other than the detected game.
  void chooseOtherCatalogClient();
  // The fixture's wrapper, and the catalog's installer running in it.
  void runCatalogInstaller();
  // An update service with a signed release 1.4.2; `notes` replace the
  // release's notes when given ("" for empty notes).
  void offerUpdate(std::optional<std::string> notes = std::nullopt);

  // --- The window ---

  // Builds the view model and shows the window on the game tab.
  void open(const QUrl& cover = {});
  // An item of the scene by its objectName; fails the test when absent.
  QQuickItem* item(const char* objectName) const;
  // Whether an item with this objectName is in the scene and visible.
  bool shows(const char* objectName) const;
  // Clicks the centre of the item, as the user would.
  void click(QQuickItem* target);
  void selectTab(const char* key);
  // The text property of an item.
  QString text(const char* objectName) const;
  // Processes events until `condition` holds; fails the test otherwise.
  void waitFor(const std::function<bool()>& condition, const char* what);

  // Starts an action that reports `steps` and then waits until released;
  // returns once the last step shows.
  void holdAction(const std::vector<basalt::WrapperStep>& steps);
  void releaseAction();
  // Runs an action that reports `step` and then fails with `failure`.
  void failAction(const basalt::WrapperStep& step, std::exception_ptr failure);
  // Waits for the silent update check that the window makes when it is
  // first shown to find the offered release.
  void waitForUpdateCheck();

  // Saves the window as <name>.png in the screenshot folder; returns the
  // file. With `fitContent` the window is first made as tall as its content,
  // else it is shot at the size it has.
  std::filesystem::path screenshot(const std::string& name, bool fitContent = true);

  treadbox::app::AppViewModel& viewModel() const { return *viewModel_; }
  QQuickWindow& window() const { return *window_; }

 private:
  void fitToContent();

  testkit::WrapperFixture wrapperFixture_{environment.root() / "fixture"};
  std::optional<basalt::ChildProcess> installer_;
  std::unique_ptr<testkit::HttpServer> updateServer_;
  updatetest::ReleaseSigner signer_;
  std::shared_ptr<std::promise<void>> heldAction_;

  QQmlEngine engine_;
  std::unique_ptr<treadbox::app::AppViewModel> viewModel_;
  std::unique_ptr<QQuickWindow> window_;
};

// A neutral picture made for the test, standing in for a cover: soft
// diagonal bands and circles, written as JPEG.
std::filesystem::path makeTestCover(const std::filesystem::path& folder);

// Where the screenshots go: <build>/tests/app_window/screenshots, or the
// folder named by the first program argument.
std::filesystem::path screenshotFolder();
void setScreenshotFolder(std::filesystem::path folder);

}  // namespace window_test
