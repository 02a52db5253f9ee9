// The window's behaviour on the real scene: clicks on the tabs, which
// buttons are there and enabled in which state, what the feedback box shows
// in which colour, the symbols' glyphs, and what assistive technology reads.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QTest>

#include <functional>

#include "basalt/wrapper/wrapper_manager_error.h"
#include "window_fixture.h"

namespace window_test {
namespace {

using basalt::WrapperStep;

const QString errorColour = QColor::fromRgbF(1.0f, 0.71f, 0.65f).name(QColor::HexArgb);
const QString secondaryColour = QColor::fromRgbF(0.66f, 0.70f, 0.75f).name(QColor::HexArgb);

class WindowInteraction : public WindowTest {
 protected:
  // A colour as 8-bit sRGB, as the window draws it.
  QString colourOf(const char* objectName) const {
    return item(objectName)->property("color").value<QColor>().name(QColor::HexArgb);
  }
  // The glyph name the feedback box's symbol draws.
  QString feedbackSymbol() const { return text("feedbackSymbol"); }
};

TEST_F(WindowInteraction, TabClicksShowTheirPageAndClearMessagesOnlyWhileIdle) {
  layClient();
  open();
  EXPECT_EQ(window().property("section").toString(), "game");
  EXPECT_TRUE(shows("playButton"));

  selectTab("mods");
  EXPECT_TRUE(shows("checkFilesButton"));
  EXPECT_FALSE(shows("playButton"));
  selectTab("help");
  EXPECT_TRUE(shows("reportCard"));
  EXPECT_FALSE(shows("checkFilesButton"));

  // "Подробнее" on the game tab leads to the mods tab.
  selectTab("game");
  click(item("modsCard")->property("actionButton").value<QQuickItem*>());
  waitFor([&] { return window().property("section").toString() == "mods"; }, "the mods tab");

  // A finished action's status and error go with the next tab change...
  failAction(WrapperStep::plain(WrapperStep::Kind::launchingClient),
             std::make_exception_ptr(basalt::WrapperManagerError::launchTimeout()));
  EXPECT_TRUE(shows("feedbackBox"));
  selectTab("help");
  EXPECT_TRUE(viewModel().statusText().isEmpty());
  EXPECT_TRUE(viewModel().errorText().isEmpty());
  EXPECT_FALSE(shows("feedbackBox"));

  // ...but a running action's status stays on every tab.
  holdAction({WrapperStep::plain(WrapperStep::Kind::launchingClient)});
  for (const char* tab : {"game", "mods", "help"}) {
    selectTab(tab);
    EXPECT_EQ(text("feedbackMessage"), "Открываем приложение…") << tab;
    EXPECT_TRUE(shows("feedbackProgress")) << tab;
  }
  releaseAction();
}

TEST_F(WindowInteraction, TheMainButtonIsDisabledWhileBusyAndOnASystemIssueButFilesCanBeCheckedWhileBusy) {
  layGame();
  open();
  QQuickItem* play = item("playButton");
  EXPECT_TRUE(play->isEnabled());

  holdAction({WrapperStep::plain(WrapperStep::Kind::launchingClient)});
  EXPECT_FALSE(play->isEnabled());
  EXPECT_FALSE(item("modsCard")->property("actionButton").value<QQuickItem*>()->isEnabled());
  click(play);  // a press while busy starts nothing and changes nothing
  EXPECT_EQ(text("feedbackMessage"), "Открываем приложение…");

  selectTab("mods");
  EXPECT_FALSE(item("catalogButton")->isEnabled());
  QQuickItem* checkFiles = item("checkFilesButton");
  EXPECT_TRUE(checkFiles->isEnabled());
  // Pressed while the action runs, it reads the files again.
  layCatalogComponents();
  layCatalog();
  click(checkFiles);
  waitFor([&] { return viewModel().mostName() == "installed"; }, "the catalog to be read");
  EXPECT_EQ(item("catalogButton")->property("text").toString(), "Открыть МОСТ");
  releaseAction();
  EXPECT_TRUE(item("catalogButton")->isEnabled());
}

TEST_F(WindowInteraction, TheMainButtonIsDisabledOnAnIntelMac) {
  environment.machine().setMachineName("x86_64");
  open();
  EXPECT_FALSE(item("playButton")->isEnabled());
  EXPECT_FLOAT_EQ(item("playButton")->opacity(), 0.42f);
}

class CatalogButton;

struct CatalogCase {
  const char* name;
  std::function<void(CatalogButton&)> lay;
  const char* button;  // nullptr: no button
};

class CatalogButton : public WindowInteraction, public ::testing::WithParamInterface<CatalogCase> {
 public:
  // The fixture's steps, for the table.
  using WindowTest::layCatalog;
  using WindowTest::layCatalogComponents;
  using WindowTest::layGame;
  using WindowTest::runCatalogInstaller;
};

TEST_P(CatalogButton, FollowsTheCatalogState) {
  GetParam().lay(*this);
  open();
  selectTab("mods");
  if (GetParam().button) {
    ASSERT_TRUE(shows("catalogButton"));
    EXPECT_EQ(text("catalogButton"), QString::fromUtf8(GetParam().button));
  } else {
    EXPECT_FALSE(shows("catalogButton"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, CatalogButton,
    ::testing::Values(CatalogCase{"needsGame", [](CatalogButton&) {}, nullptr},
                      CatalogCase{"needsCompatibility", [](CatalogButton& test) { test.layGame(); }, "Установить МОСТ"},
                      CatalogCase{"needsInstaller",
                                  [](CatalogButton& test) {
                                    test.layGame();
                                    test.layCatalogComponents();
                                  },
                                  "Установить МОСТ"},
                      CatalogCase{"installing",
                                  [](CatalogButton& test) {
                                    test.runCatalogInstaller();
                                    test.layGame();
                                  },
                                  nullptr},
                      CatalogCase{"installed",
                                  [](CatalogButton& test) {
                                    test.layGame();
                                    test.layCatalogComponents();
                                    test.layCatalog();
                                  },
                                  "Открыть МОСТ"}),
    [](const ::testing::TestParamInfo<CatalogCase>& param) { return std::string(param.param.name); });

TEST_F(WindowInteraction, TheGameCentreButtonAppearsOnceAPrefixExists) {
  open();
  selectTab("help");
  EXPECT_FALSE(item("gameCenterCard")->property("actionButton").value<QQuickItem*>()->isVisible());

  layPrefix();
  viewModel().refreshReadiness();
  waitFor([&] { return viewModel().installStateName() == "wrapperReadyNeedsClient"; }, "the prefix to be read");
  QQuickItem* button = item("gameCenterCard")->property("actionButton").value<QQuickItem*>();
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(button->property("text").toString(), "Центр игры");
}

TEST_F(WindowInteraction, TheFeedbackBoxShowsTheErrorFirstThenTheGameTabsSystemIssueThenTheStatus) {
  // An Intel Mac: the system issue shows on the game tab only, in the
  // information colour.
  environment.machine().setMachineName("x86_64");
  open();
  EXPECT_EQ(text("feedbackMessage"), "Для игры нужен Mac с чипом Apple серии M.");
  EXPECT_EQ(feedbackSymbol(), "info_outline");
  EXPECT_EQ(colourOf("feedbackMessage"), secondaryColour);
  selectTab("mods");
  EXPECT_FALSE(shows("feedbackBox"));

  // An error with a status set before it: the error, in the error colour,
  // also on the game tab over the system issue.
  failAction(WrapperStep::plain(WrapperStep::Kind::launchingClient),
             std::make_exception_ptr(basalt::WrapperManagerError::wrapperInUse()));
  ASSERT_FALSE(viewModel().statusText().isEmpty());
  EXPECT_EQ(text("feedbackMessage"), viewModel().errorText());
  EXPECT_EQ(feedbackSymbol(), "error_outline");
  EXPECT_EQ(colourOf("feedbackMessage"), errorColour);
  EXPECT_EQ(colourOf("feedbackSymbol"), errorColour);
  EXPECT_FALSE(shows("feedbackProgress"));
  window().setProperty("section", "game");  // busy is false, so this clears
  waitFor([&] { return viewModel().errorText().isEmpty(); }, "the messages to clear");
  EXPECT_EQ(text("feedbackMessage"), "Для игры нужен Mac с чипом Apple серии M.");
}

TEST_F(WindowInteraction, TheFeedbackBoxShowsTheStatusWithAProgressBarWhileBusy) {
  open();
  EXPECT_FALSE(shows("feedbackBox"));
  holdAction({WrapperStep::plain(WrapperStep::Kind::checkingSystem)});
  EXPECT_EQ(text("feedbackMessage"), "Проверяем готовность Mac…");
  EXPECT_EQ(colourOf("feedbackMessage"), secondaryColour);
  EXPECT_TRUE(shows("feedbackProgress"));
  EXPECT_TRUE(item("feedbackProgress")->property("indeterminate").toBool());
  releaseAction();

  holdAction({WrapperStep::downloading("Treadbox", 0.25)});
  EXPECT_FALSE(item("feedbackProgress")->property("indeterminate").toBool());
  EXPECT_DOUBLE_EQ(item("feedbackProgress")->property("value").toDouble(), 0.25);
  releaseAction();
  EXPECT_FALSE(shows("feedbackProgress"));
}

// Every symbol on every tab is one glyph of the icon font: a name missing
// from the font would be drawn as its letters, many times wider.
TEST_F(WindowInteraction, EverySymbolIsDrawnAsOneGlyph) {
  layGame();
  offerUpdate();
  open();
  waitForUpdateCheck();
  int symbols = 0;
  const std::function<void(QQuickItem*)> visit = [&](QQuickItem* node) {
    if (node->property("symbol").isValid() && node->inherits("QQuickText")) {
      ++symbols;
      const qreal size = node->property("font").value<QFont>().pixelSize();
      EXPECT_LE(node->implicitWidth(), size * 1.2) << node->property("symbol").toString().toStdString();
      EXPECT_FALSE(node->property("text").toString().isEmpty());
    }
    for (QQuickItem* child : node->childItems()) visit(child);
  };
  for (const char* tab : {"game", "mods", "help"}) {
    selectTab(tab);
    visit(window().contentItem());
  }
  EXPECT_GT(symbols, 20);
}

// What assistive technology reads: the headings, the selected tab, and a
// name for every button.
TEST_F(WindowInteraction, HeadingsTheSelectedTabAndEveryButtonAreNamedForAssistiveTechnology) {
  layGame();
  offerUpdate();
  open();
  waitForUpdateCheck();
  QAccessible::setActive(true);
  for (const char* tab : {"game", "mods", "help"}) {
    selectTab(tab);
    QStringList headings, selectedTabs;
    int buttons = 0;
    const std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
      if (!node || node->state().invisible) return;
      const QAccessible::Role role = node->role();
      if (role == QAccessible::Heading) headings << node->text(QAccessible::Name);
      if (role == QAccessible::PageTab && node->state().selected) selectedTabs << node->text(QAccessible::Name);
      if (role == QAccessible::Button) {
        ++buttons;
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << "a button without a name on " << tab;
      }
      for (int i = 0; i < node->childCount(); ++i) visit(node->child(i));
    };
    visit(QAccessible::queryAccessibleInterface(&window()));
    const QString expectedTab = QString::fromUtf8(std::string(tab) == "game"   ? "Игра"
                                                  : std::string(tab) == "mods" ? "Моды"
                                                                               : "Помощь");
    EXPECT_EQ(selectedTabs, QStringList{expectedTab}) << tab;
    EXPECT_EQ(headings.size(), 1) << tab;
    EXPECT_GT(buttons, 1) << tab;
  }
}

}  // namespace
}  // namespace window_test
