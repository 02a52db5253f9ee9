#include "desktop_player.h"

#include <filesystem>
#include <iostream>

namespace demo {
namespace {

using namespace std::chrono_literals;

// The pauses of the player: before it acts in the publisher's launcher, and
// how long the game runs.
constexpr auto thinkingTime = 3s;
constexpr auto gameTime = 20s;

}  // namespace

DesktopPlayer::DesktopPlayer(DemoSession& session) : session_(session) {
  timer_.setInterval(500ms);
  connect(&timer_, &QTimer::timeout, this, [this] { look(); });
  timer_.start();
}

void DesktopPlayer::look() {
  std::vector<std::string> running = session_.refreshNotice();
  if (running != running_) {
    running_ = std::move(running);
    session_.viewModel().refreshReadiness();
  }
  const StandIns& standIns = session_.standIns();
  if (!standIns.started(StandIn::launcher)) return;
  const auto run = standIns.recorded(StandIn::launcher, "pid");
  if (!run || run == handledLauncher_) return;
  handledLauncher_ = run;
  if (!std::filesystem::exists(standIns.program(StandIn::game))) {
    // The user installs the game in the publisher's launcher and closes it.
    act(StandIn::launcher, "install-game", thinkingTime);
    act(StandIn::launcher, "quit", 2 * thinkingTime);
    return;
  }
  act(StandIn::launcher, "play", thinkingTime);
  act(StandIn::game, "quit", thinkingTime + gameTime);
  act(StandIn::launcher, "quit", thinkingTime + gameTime + 1s);
}

void DesktopPlayer::act(StandIn standIn, const std::string& line, std::chrono::milliseconds after) {
  QTimer::singleShot(after, this, [this, standIn, line] {
    try {
      session_.standIns().command(standIn, line);
    } catch (const std::exception& error) {
      std::cerr << "treadbox-demo: " << error.what() << "\n";
    }
  });
}

}  // namespace demo
