#pragma once

// Watching a view model from a test: every status line and error it
// showed, in order, and waiting for it on the GUI thread's event loop.

#include <QObject>
#include <QStringList>
#include <QTest>

#include <functional>

#include "app_view_model.h"

namespace apptest {

class ViewModelProbe {
 public:
  explicit ViewModelProbe(treadbox::app::AppViewModel& viewModel) : viewModel_(viewModel) {
    QObject::connect(&viewModel, &treadbox::app::AppViewModel::statusChanged, &context_, [this] {
      if (!viewModel_.statusText().isEmpty()) statuses << viewModel_.statusText();
    });
    QObject::connect(&viewModel, &treadbox::app::AppViewModel::errorChanged, &context_, [this] {
      if (!viewModel_.errorText().isEmpty()) errors << viewModel_.errorText();
    });
  }

  // Runs the event loop until the running action has ended.
  bool waitForIdle(int milliseconds = 60'000) {
    return QTest::qWaitFor([this] { return !viewModel_.busy(); }, milliseconds);
  }
  // Runs the event loop for a while, for a test that shows that something
  // does not arrive.
  static void settle(int milliseconds = 1'500) { QTest::qWait(milliseconds); }

  QStringList statuses;
  QStringList errors;

 private:
  treadbox::app::AppViewModel& viewModel_;
  QObject context_;
};

}  // namespace apptest
