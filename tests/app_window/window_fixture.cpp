/*
 * Implements WindowTest's helpers. The lay* and offer* methods write files and settings into the
 * test environment, and open() then builds the AppViewModel and the main view from that
 * environment. The lookups walk the scene's item tree by objectName, and the action helpers hand
 * the view model a callback that reports steps and then either blocks on a promise or throws.
 * screenshot() grabs the window, after growing it to its content when asked. Most helpers
 * dereference window_ or viewModel_, so they need open() to have run first.
 */
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include "action_context.h"
#include "basalt/frontend/launcher_texts.h"
#include "basalt/support/url.h"
#include "main_window.h"
#include "testkit/temp_dir.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;
using treadbox::app::ActionContext;
using treadbox::app::AppViewModel;

// The path the local update server serves the signed release on; offerUpdate builds the updater's
// URL from it.
constexpr const char* updateEndpoint = "/v1/app-update";

// A function-local static, so the default exists on first use and setScreenshotFolder can replace
// it for the rest of the run.
fs::path& folderSetting() {
  static fs::path folder = fs::path(TREADBOX_BINARY_DIR) / "tests/app_window/screenshots";
  return folder;
}

// Depth-first, pre-order search through childItems. It returns the first match in that order, or
// null when no item has the name.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// Visible in the scene: the item and all its ancestors.
bool isShown(const QQuickItem* item) {
  // Walks up through parentItem until the root, whose parent is null. Any hidden item on the way
  // makes the answer false.
  for (; item; item = item->parentItem()) {
    if (!item->isVisible()) return false;
  }
  return true;
}

}  // namespace

fs::path screenshotFolder() { return folderSetting(); }
void setScreenshotFolder(fs::path folder) { folderSetting() = std::move(folder); }

// Copies the built bundle's components.json and Info.plist into the test bundle. It also points
// Rosetta at an empty file under the root, so by default the fake Mac has it; withoutRosetta
// points at a path that is never created.
WindowTest::WindowTest() {
  const basalt::host::BundleLayout& bundle = environment.bundle();
  const fs::path built = fs::path(TREADBOX_BUNDLE_DIR) / "Contents";
  fs::copy_file(built / "Resources/components.json", bundle.resources / "components.json");
  fs::copy_file(built / "Info.plist", bundle.infoPlist);
  const fs::path rosetta = environment.root() / "rosetta/oahd";
  testkit::writeFile(rosetta, "");
  environment.environment().tools.rosetta = rosetta;
}

// A still-held action is released first, so the view model's callback can return. The window,
// which was created on the view model, is destroyed before it; then the installer is stopped and
// the wrapper processes are killed.
WindowTest::~WindowTest() {
  if (heldAction_) heldAction_->set_value();
  window_.reset();
  viewModel_.reset();
  installer_.reset();
  if (fs::exists(paths.wrapperApp())) testkit::WrapperFixture::killWrapperProcesses(paths);
}

void WindowTest::withoutRosetta() { environment.environment().tools.rosetta = environment.root() / "rosetta/none"; }

void WindowTest::withFreeSpaceGB(int64_t gigabytes) {
  // Shifting by 30 turns gigabytes into bytes: 84 becomes 90,194,313,216. Total and free space get
  // the same value.
  const int64_t bytes = gigabytes << 30;
  environment.machine().setVolumeCapacity(basalt::host::VolumeCapacity{bytes, bytes});
}

void WindowTest::layPrefix() { fs::create_directories(driveC()); }

void WindowTest::layClient() {
  layPrefix();
  testkit::writeFile(launcherFolder() / "lgc.exe", "MZ");
}

void WindowTest::layGame(int modPackages) {
  layClient();
  const fs::path game = driveC() / "Games/Tanki";
  wrapper_queries::writeGame(game, "1.36.0.123");
  testkit::writeFile(game / "paths.xml",
                     "<root>\n<Paths>\n<Path mask=\"*.mtmod\">./mods/1.36.0.123</Path>\n</Paths>\n</root>\n");
  for (int i = 0; i < modPackages; ++i) {
    testkit::writeFile(game / "mods/1.36.0.123" / ("package" + std::to_string(i) + ".mtmod"), "mod");
  }
  testkit::writeFile(launcherFolder() / "preferences.xml",
                     wrapper_queries::launcherPreferences({R"(C:\Games\Tanki)"}, R"(C:\Games\Tanki)"));
}

void WindowTest::layCatalogComponents() {
  installDotNet48();
  prepareHostDrive();
}

void WindowTest::layCatalog() { testkit::writeFile(driveC() / "Program Files/Lesta/Most Tanki/Tanki.Most.exe", "MZ"); }

void WindowTest::chooseOtherCatalogClient() {
  testkit::writeFile(driveC() / "ProgramData/Lesta/Most Tanki/Tanki.Most.config",
                     wrapper_queries::mostConfig({R"(C:\Games\Other)"}, 0));
}

void WindowTest::runCatalogInstaller() {
  wrapperFixture_.installWrapper(paths);
  installer_ = testkit::WrapperFixture::startStandIn(paths, R"(C:\users\Sikarugir\Temp\Tanki.Most.Setup.exe)", 120);
}

void WindowTest::offerUpdate(std::optional<std::string> notes) {
  nlohmann::json release = updatetest::sampleManifest();
  // With nullopt the sample manifest keeps its own notes; "" stores empty notes.
  if (notes) release["notes"] = *notes;
  updateServer_ = std::make_unique<testkit::HttpServer>();
  updateServer_->serve(updateEndpoint,
                       testkit::Reply::bytes(signer_.withSignature(release).dump(), "application/json"));
  // Must run before open(), which builds the view model from this environment. The updater gets
  // the local URL and the signer's public key, so the signed release checks out.
  environment.environment().updateConfiguration =
      basalt::AppUpdater::Configuration{*basalt::Url::parse(updateServer_->url(updateEndpoint)), signer_.publicKey()};
}

void WindowTest::open(const QUrl& cover) {
  // Each call builds a new view model and window, replacing any earlier ones.
  viewModel_ = std::make_unique<AppViewModel>(environment.environment());
  window_ = treadbox::window::createMainView(engine_, *viewModel_, cover);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

QQuickItem* WindowTest::item(const char* objectName) const {
  QQuickItem* found = findItem(window_->contentItem(), QString::fromUtf8(objectName));
  // Records a failure but still returns null, which is why text() checks for null.
  EXPECT_NE(found, nullptr) << "no item named " << objectName;
  return found;
}

// Unlike item(), a missing item is not a failure here; it just gives false.
bool WindowTest::shows(const char* objectName) const {
  const QQuickItem* found = findItem(window_->contentItem(), QString::fromUtf8(objectName));
  return found && isShown(found);
}

void WindowTest::click(QQuickItem* target) {
  ASSERT_NE(target, nullptr);
  // The centre in scene coordinates: an item 100 × 40 at scene (10, 200) is clicked at (60, 220).
  const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void WindowTest::selectTab(const char* key) {
  // Tab buttons are named "tab_" plus the key, for example "tab_mods". The click counts once the
  // window's section property equals the key.
  click(item((std::string("tab_") + key).c_str()));
  waitFor([&] { return window_->property("section").toString() == QString::fromUtf8(key); }, "the tab to change");
}

QString WindowTest::text(const char* objectName) const {
  QQuickItem* found = item(objectName);
  return found ? found->property("text").toString() : QString();
}

void WindowTest::waitFor(const std::function<bool()>& condition, const char* what) {
  // qWaitFor keeps processing events while it polls, for up to 10 seconds.
  EXPECT_TRUE(QTest::qWaitFor(condition, 10'000)) << "timed out waiting for " << what;
}

void WindowTest::holdAction(const std::vector<basalt::WrapperStep>& steps) {
  // Shared with the destructor, which sets the promise when a test ends without releaseAction.
  heldAction_ = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = heldAction_->get_future().share();
  // The steps and the future are captured by value because the action runs after holdAction
  // returns.
  viewModel_->perform([steps, released](ActionContext& context) {
    for (const basalt::WrapperStep& step : steps) context.onStep()(step);
    released.wait();
  });
  // steps must not be empty: the wait keys on the last one.
  const basalt::WrapperStep& last = steps.back();
  const QString lastStatus =
      QString::fromStdString(basalt::launcher_texts::step(last.kind, basalt::host::RuntimeProfile::macOS));
  waitFor(
      [&] {
        // For a downloading step the progress must also equal the step's own value, for example
        // 0.42.
        return viewModel_->statusText() == lastStatus &&
               (last.kind != basalt::WrapperStep::Kind::downloading || viewModel_->progress() == last.progress);
      },
      "the held action's last step");
}

void WindowTest::releaseAction() {
  // Only valid after holdAction. The pointer is reset so the destructor does not set the same
  // promise a second time.
  heldAction_->set_value();
  heldAction_.reset();
  waitFor([&] { return !viewModel_->busy(); }, "the action to end");
}

void WindowTest::failAction(const basalt::WrapperStep& step, std::exception_ptr failure) {
  viewModel_->perform([step, failure](ActionContext& context) {
    context.onStep()(step);
    std::rethrow_exception(failure);
  });
  waitFor([&] { return !viewModel_->busy() && !viewModel_->errorText().isEmpty(); }, "the action to fail");
}

void WindowTest::waitForUpdateCheck() {
  // Needs a found version, so when no update is offered this waits until it times out.
  waitFor([&] { return !viewModel_->checkingUpdates() && !viewModel_->availableUpdateVersion().isEmpty(); },
          "the update check");
}

fs::path WindowTest::screenshot(const std::string& name, bool fitContent) {
  if (fitContent) fitToContent();
  // Lets the scene render its last change before grabWindow.
  QTest::qWait(30);
  const QImage image = window_->grabWindow();
  fs::create_directories(screenshotFolder());
  const fs::path file = screenshotFolder() / (name + ".png");
  EXPECT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
  return file;
}

void WindowTest::fitToContent() {
  // Tall enough for the whole page, never below the default size. The
  // layout settles in the frames after a change, so the height is taken
  // until it stays.
  QQuickItem* scroller = item("scroller");
  int height = 0;
  // The first pass only measures, since height starts at 0. Each later pass resizes to the last
  // measure and measures again, stopping when the window already has that height or after 20
  // passes. For example, with the scroller at y 120 and content 900 high, the height is 1020; a
  // page shorter than the window still gives 560.
  for (int frame = 0; frame < 20 && height != window_->height(); ++frame) {
    if (height) window_->resize(window_->width(), height);
    QTest::qWait(30);
    const qreal above = scroller->mapToScene(QPointF(0, 0)).y();
    height = std::max(560, int(std::ceil(above + scroller->property("contentHeight").toReal())));
  }
}

// A 1600 × 600 gradient with six white circles, each more opaque and larger than the one before
// (alpha 18 to 48, radius 90 to 150). It is saved as JPEG at quality 90.
fs::path makeTestCover(const fs::path& folder) {
  QImage image(1600, 600, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient bands(0, 0, 1600, 600);
  bands.setColorAt(0.0, QColor(52, 70, 86));
  bands.setColorAt(0.5, QColor(96, 120, 110));
  bands.setColorAt(1.0, QColor(150, 128, 92));
  painter.fillRect(image.rect(), bands);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    painter.setBrush(QColor(255, 255, 255, 18 + i * 6));
    painter.drawEllipse(QPointF(700 + i * 150, 140 + (i % 3) * 110), 90 + i * 12, 90 + i * 12);
  }
  painter.end();
  fs::create_directories(folder);
  const fs::path file = folder / "game-cover.jpg";
  image.save(QString::fromStdString(file.string()), "JPG", 90);
  return file;
}

}  // namespace window_test
