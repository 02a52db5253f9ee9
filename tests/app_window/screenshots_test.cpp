// Every state that changes the window's look, drawn by the real QML on the
// real view model and saved as a PNG (see screenshotFolder()). Each test
// also checks that the window is in the state it claims to show.

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QTest>

#include "basalt/wrapper/wrapper_manager_error.h"
#include "window_fixture.h"

namespace window_test {
namespace {

namespace fs = std::filesystem;
using basalt::WrapperStep;

class Screenshot : public WindowTest {
 protected:
  // Shoots the window and checks that the picture is the window's, not an
  // empty frame: the background colour in the corner and many colours in
  // it (text, symbols, surfaces).
  QImage shoot(const std::string& name, bool fitContent = true) {
    const fs::path file = screenshot(name, fitContent);
    const QImage image(QString::fromStdString(file.string()));
    EXPECT_FALSE(image.isNull()) << file;
    EXPECT_EQ(image.width(), window().width());
    EXPECT_EQ(image.pixelColor(2, image.height() - 2).name(), QColor::fromRgbF(0.065f, 0.078f, 0.093f).name());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 100) << file << " looks empty";
    return image;
  }
  QString playTitle() const { return text("playButton"); }
};

TEST_F(Screenshot, GamePrepareMac) {
  withoutRosetta();
  open();
  EXPECT_EQ(playTitle(), "Подготовить Mac");
  shoot("game-prepare-mac");
}

TEST_F(Screenshot, GameInstallWithMissingCover) {
  open();
  EXPECT_EQ(playTitle(), "Установить игру");
  EXPECT_FALSE(item("cover")->property("loaded").toBool());
  shoot("game-install-cover-missing");
}

TEST_F(Screenshot, GameInstallWithPresentCover) {
  open(QUrl::fromLocalFile(QString::fromStdString(makeTestCover(environment.root() / "cover").string())));
  EXPECT_TRUE(item("cover")->property("loaded").toBool());
  const QImage image = shoot("game-install-cover-present");
  // The cover stays inside the block's rounded corners: just inside each
  // corner of its bounding box the window's background shows, while the
  // picture fills the block a little further in.
  QQuickItem* hero = item("hero");
  const QRect block = hero->mapRectToScene(QRectF(0, 0, hero->width(), hero->height())).toRect();
  const QColor background = QColor::fromRgbF(0.065f, 0.078f, 0.093f);
  for (const QPoint& corner : {block.topRight() + QPoint(-1, 1), block.bottomRight() + QPoint(-1, -1)}) {
    EXPECT_EQ(image.pixelColor(corner).name(), background.name()) << corner.x() << "," << corner.y();
  }
  EXPECT_NE(image.pixelColor(block.topRight() + QPoint(-20, 20)).name(), background.name());
}

TEST_F(Screenshot, GameContinueInstallation) {
  layPrefix();
  open();
  EXPECT_EQ(playTitle(), "Продолжить установку");
  shoot("game-continue-installation");
}

TEST_F(Screenshot, GameInstallInLesta) {
  layClient();
  open();
  EXPECT_EQ(playTitle(), "Установить в Lesta");
  shoot("game-install-in-lesta");
}

TEST_F(Screenshot, GamePlay) {
  layGame(2);
  open();
  EXPECT_EQ(playTitle(), "Играть");
  shoot("game-play");
}

TEST_F(Screenshot, GameSystemIssue) {
  environment.machine().setMachineName("x86_64");
  open();
  EXPECT_FALSE(item("playButton")->isEnabled());
  EXPECT_EQ(text("feedbackMessage"), "Для игры нужен Mac с чипом Apple серии M.");
  shoot("game-system-issue");
}

TEST_F(Screenshot, GameDiskWarning) {
  withFreeSpaceGB(84);
  open();
  EXPECT_TRUE(shows("diskWarning"));
  shoot("game-disk-warning");
}

// The band under the tabs shows only when whoever opens the window sets a
// notice (a demonstration does); the product's window has none.
TEST_F(Screenshot, GameWithNotice) {
  open();
  EXPECT_FALSE(shows("noticeStrip"));
  window().setProperty("notice",
                       QStringLiteral("Демонстрация: программы издателя — заглушки.\nВ Wine сейчас: lgc.exe."));
  waitFor([&] { return shows("noticeStrip"); }, "the notice to show");
  EXPECT_EQ(text("noticeTitle"), "Демонстрация: программы издателя — заглушки.");
  EXPECT_EQ(text("noticeDetail"), "В Wine сейчас: lgc.exe.");
  shoot("game-notice");
}

// The default size of 920 × 560 with more than fits: the page scrolls and
// shows its indicator; and the narrowest and lowest window the content asks
// for.
TEST_F(Screenshot, GameAtTheDefaultAndTheMinimumSize) {
  withFreeSpaceGB(84);
  open();
  holdAction({WrapperStep::plain(WrapperStep::Kind::checkingSystem)});
  EXPECT_EQ(window().width(), 920);
  EXPECT_EQ(window().height(), 560);
  EXPECT_TRUE(shows("scrollIndicator"));
  shoot("game-default-size", false);
  QQuickItem* scroller = item("scroller");
  scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
  shoot("game-default-size-scrolled", false);

  window().resize(window().minimumWidth(), window().minimumHeight());
  EXPECT_EQ(window().width(), 830);
  EXPECT_EQ(window().height(), 545);
  shoot("game-minimum-size", false);
  releaseAction();
}

TEST_F(Screenshot, GameBusyIndeterminate) {
  open();
  holdAction({WrapperStep::plain(WrapperStep::Kind::checkingSystem)});
  EXPECT_TRUE(shows("feedbackProgress"));
  EXPECT_TRUE(item("feedbackProgress")->property("indeterminate").toBool());
  shoot("game-busy-indeterminate");
  releaseAction();
}

TEST_F(Screenshot, GameBusyDeterminate) {
  open();
  holdAction({WrapperStep::plain(WrapperStep::Kind::checkingSystem), WrapperStep::downloading("Treadbox", 0.42)});
  EXPECT_FALSE(item("feedbackProgress")->property("indeterminate").toBool());
  shoot("game-busy-determinate");
  releaseAction();
}

TEST_F(Screenshot, GameStatus) {
  layClient();
  open();
  holdAction({WrapperStep::plain(WrapperStep::Kind::launchingClient)});
  releaseAction();
  EXPECT_EQ(text("feedbackMessage"), "Открываем приложение…");
  shoot("game-status");
}

TEST_F(Screenshot, GameError) {
  layClient();
  open();
  failAction(WrapperStep::plain(WrapperStep::Kind::launchingClient),
             std::make_exception_ptr(basalt::WrapperManagerError::closedDuringLaunch()));
  EXPECT_EQ(text("feedbackMessage"), viewModel().errorText());
  shoot("game-error");
}

TEST_F(Screenshot, ModsTabInEachCatalogState) {
  // The states that need no running installer, laid out one after another
  // in one prefix; the window reads them when "Проверить файлы" is pressed.
  open();
  selectTab("mods");
  shoot("mods-needs-game");
  struct Step {
    const char* name;
    std::function<void()> lay;
    const char* most;
  };
  const Step steps[] = {
      {"mods-needs-compatibility", [&] { layGame(2); }, "needsCompatibility"},
      {"mods-needs-installer", [&] { layCatalogComponents(); }, "needsInstaller"},
      {"mods-installed", [&] { layCatalog(); }, "installed"},
      {"mods-other-client", [&] { chooseOtherCatalogClient(); }, "installed"},
  };
  for (const Step& step : steps) {
    step.lay();
    click(item("checkFilesButton"));
    waitFor([&] { return viewModel().mostName() == step.most; }, step.name);
    QTest::qWait(100);
    shoot(step.name);
  }
  EXPECT_TRUE(text("mostDescription").contains("В МОСТ выбран другой клиент"));
}

TEST_F(Screenshot, ModsTabWhileTheCatalogInstalls) {
  runCatalogInstaller();
  layGame();
  open();
  selectTab("mods");
  EXPECT_EQ(viewModel().mostName(), "installing");
  EXPECT_FALSE(shows("catalogButton"));
  shoot("mods-installing");
}

TEST_F(Screenshot, HelpTab) {
  open();
  selectTab("help");
  shoot("help-not-installed");
}

TEST_F(Screenshot, HelpTabWithAnUpdate) {
  layClient();
  offerUpdate();
  open();
  waitForUpdateCheck();
  selectTab("help");
  EXPECT_TRUE(shows("updateBanner"));
  shoot("help-update");
}

TEST_F(Screenshot, UpdateBannerWithNotes) {
  offerUpdate("Исправлен запуск на macOS 15.1 и ускорена проверка файлов игры.");
  open();
  waitForUpdateCheck();
  EXPECT_EQ(text("bannerNotes"), "Исправлен запуск на macOS 15.1 и ускорена проверка файлов игры.");
  EXPECT_FALSE(shows("feedbackBox")) << "the check when the window is shown is silent";
  shoot("banner-notes");
}

TEST_F(Screenshot, UpdateBannerWithoutNotes) {
  offerUpdate("");
  open();
  waitForUpdateCheck();
  EXPECT_EQ(text("bannerNotes"), "Игровые файлы и настройки сохранятся.");
  shoot("banner-no-notes");
}

}  // namespace
}  // namespace window_test
