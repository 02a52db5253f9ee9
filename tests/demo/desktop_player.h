#pragma once

// The demonstration on a desktop: the user clicks through the window, and
// the stand-ins do by themselves what the user would do in the publisher's
// windows, which the stand-ins do not have: the publisher's launcher, when
// it starts, installs the game if there is none and then closes, or starts
// the game; the game closes itself, and the launcher with it, after a while,
// so that the mod catalog can be installed next. The notice keeps showing
// what runs in Wine. Whenever a program starts or ends there, the window
// looks at the installation again, as it does when the user comes back to
// it from the publisher's windows.

#include <QObject>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "demo_session.h"

namespace demo {

class DesktopPlayer : public QObject {
 public:
  explicit DesktopPlayer(DemoSession& session);

 private:
  void look();
  void act(StandIn standIn, const std::string& line, std::chrono::milliseconds after);

  DemoSession& session_;
  QTimer timer_;
  // The run of the publisher's launcher already acted on, by its process id.
  std::optional<std::string> handledLauncher_;
  std::vector<std::string> running_;
};

}  // namespace demo
