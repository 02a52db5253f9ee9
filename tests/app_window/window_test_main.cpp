// The window suites' entry: one QGuiApplication for every test, then
// GoogleTest. A first argument that is not a GoogleTest flag names the
// folder the screenshots go to.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "window_fixture.h"

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication application(argc, argv);
  if (argc > 1) window_test::setScreenshotFolder(argv[1]);
  return RUN_ALL_TESTS();
}
