#pragma once

// The demonstration without a display: the path a player clicks through,
// driven through the view model with the calls the window's buttons make
// (install, play, the mods tab and its catalog button), while the stand-ins
// do what the player would do in the publisher's windows. Every state
// change of the window is pictured; each step checks that it got where it
// should, and the first one that does not ends the run.

#include <QString>

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo_session.h"
#include "window_shots.h"

namespace demo {

// A step of the run that did not get where it should; the message says
// what was awaited and what the window showed instead.
class StepFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeadlessRun {
 public:
  HeadlessRun(DemoSession& session, WindowShots& shots) : session_(session), shots_(shots) {}

  // The whole path: installation (prepare, download, the installer), the
  // game installed in the publisher's launcher, Play, the game running, the
  // mod catalog installed and open. Throws StepFailed.
  void run();
  // The steps of the path that must each have a picture and have none.
  std::vector<std::string> stepsWithoutPictures() const;

 private:
  void install();
  void installGameInPublisherLauncher();
  void play();
  void gameRunning();
  void closeGame();
  void installCatalog();
  void catalogOpen();

  // Processes events until `condition` holds, picturing every state change
  // on the way and keeping the notice current. Throws StepFailed naming
  // `what` after `limit`.
  void waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit, const char* what);
  // Waits for the running action to end and requires that it ended without
  // an error, with `status` when one is given.
  void waitForAction(std::chrono::seconds limit, const char* what, const std::string& status = {});
  void require(bool condition, const std::string& what) const;
  void shootIfChanged();
  // The status line of a wrapper step on this machine's runtime.
  QString stepText(basalt::WrapperStep::Kind kind) const;
  // What the window shows now, for the pictures' names and the failures.
  QString signature() const;
  QString caption() const;

  DemoSession& session_;
  WindowShots& shots_;
  std::function<RunStep()> step_;
  std::vector<std::string> running_;
  std::chrono::steady_clock::time_point noticeAt_{};
  // Every status line the window showed, pictured or not.
  std::set<QString> statusesSeen_;
  bool sawPartialDownload_ = false;
};

}  // namespace demo
