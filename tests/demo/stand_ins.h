#pragma once

// The publisher's stand-in programs in the launcher's Wine prefix, seen and
// steered from outside as the real-Wine suite does (see
// tests/real_wine/programs/stand_in.h): each keeps "<its path>.record", and
// those that stay take one command at a time through "<its path>.command".
// Here they play what the user does inside the publisher's windows: install
// the game in the publisher's launcher, start it, close it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "basalt/foundation/app_paths.h"

namespace demo {

// Where the stand-ins live in the prefix, as their installers put them.
enum class StandIn { installer, launcher, game, catalogInstaller, catalog };

class StandIns {
 public:
  explicit StandIns(basalt::AppPaths paths) : paths_(std::move(paths)) {}

  std::filesystem::path program(StandIn standIn) const;

  // The program's record, "key=value" lines in order; empty when it never ran.
  std::vector<std::pair<std::string, std::string>> record(StandIn standIn) const;
  // The last value of `key` in the program's record.
  std::optional<std::string> recorded(StandIn standIn, const std::string& key) const;
  // Whether the program's last run started and has not recorded its exit.
  bool started(StandIn standIn) const;
  // How often the program's last run carried out `verb` ("done=<verb>").
  int done(StandIn standIn, const std::string& verb) const;

  // Hands one command line to a program that stays ("install-game",
  // "play", "quit"): written whole under another name, then renamed into
  // place. Throws std::filesystem::filesystem_error.
  void command(StandIn standIn, const std::string& line) const;

  // The publisher's programs that run now in the launcher's prefix, by file
  // name ("lgc.exe", "Tanki.exe"), each once: processes whose WINEPREFIX is
  // the prefix, named by the program they run; Wine's own are left out.
  std::vector<std::string> running() const;

 private:
  basalt::AppPaths paths_;
};

// Russian names of the stand-ins for the demonstration's notice: "lgc.exe
// (Lesta Game Center)".
std::string describeProgram(const std::string& fileName);

}  // namespace demo
