// The script that swaps the new application in after the launcher has quit.
//
// The new application is first copied next to the target under a temporary
// name; only when that copy is complete is the old application renamed
// aside, the new one renamed into place and the old one removed. A copy
// that fails (a full disk, missing permissions) therefore leaves the
// installed launcher untouched, and a failed rename puts the old one back.
//
// The script may also be killed at any point (a shutdown, a forced quit).
// Every name it leaves behind is either cleared by the next run or an
// application the user can still open; see SwapPlaces.

#include <span>

#include "basalt/support/quoting.h"
#include "basalt/update/app_updater.h"

namespace basalt {
namespace {

using quoting::appleScriptString;
using quoting::shellWord;

std::string joined(std::span<const std::string> pieces, std::string_view separator) {
  std::string result;
  for (const auto& piece : pieces) {
    if (&piece != pieces.data()) result += separator;
    result += piece;
  }
  return result;
}

// The names the swap uses, as shell words. All of them sit in the target's
// own folder, so every move between them is a rename on one volume.
struct SwapPlaces {
  explicit SwapPlaces(const std::filesystem::path& targetApp)
      : target(shellWord(targetApp.string())),
        fresh(shellWord(targetApp.string() + ".update-new")),
        // Between the two renames this is the only launcher there is. Its
        // name ends in ".app" so that, should the script die right there,
        // the Finder still opens it as an application.
        previous(shellWord((targetApp.parent_path() / (targetApp.stem().string() + ".previous.app")).string())),
        discarded(shellWord(targetApp.string() + ".update-old")) {}

  std::string target;
  std::string fresh;      // the copy being made
  std::string previous;   // the replaced application until the new one is in place
  std::string discarded;  // a tree on its way out
};

// Removes `place` if it exists. The tree is renamed out of sight first, so
// an interrupted removal leaves its remains under the discarded name, which
// the next run clears, and never a half-deleted application that looks as
// if it would open.
std::string discard(const SwapPlaces& places, const std::string& place) {
  return "{ [ ! -e " + place + " ] || { mv " + place + " " + places.discarded + " && rm -rf " + places.discarded +
         "; }; }";
}

// The shell command that puts the staged application at the target. It
// fails, with the target as it was, unless the new application is in place.
std::string replaceCommand(const std::filesystem::path& ditto, const std::filesystem::path& stagedApp,
                           const std::filesystem::path& targetApp) {
  const SwapPlaces places(targetApp);
  const std::string& target = places.target;
  const std::string& fresh = places.fresh;
  const std::string& previous = places.previous;
  const std::string steps[] = {
      // Remains of an interrupted run; neither is ever an application.
      "rm -rf " + fresh + " " + places.discarded,
      // A previous application beside a working target is stale. Without a
      // target it may be the only launcher left, kept until the new one is in.
      "{ [ ! -e " + target + " ] || " + discard(places, previous) + "; }",
      shellWord(ditto.string()) + " " + shellWord(stagedApp.string()) + " " + fresh,
      // The two renames back to back: nothing may run between them. A failed
      // second rename puts the old application back.
      "if [ -e " + target + " ]; then mv " + target + " " + previous + " && { mv " + fresh + " " + target +
          " || { mv " + previous + " " + target + "; false; }; }; else mv " + fresh + " " + target + "; fi",
      "{ " + discard(places, previous) + " || true; }",
  };
  // Whatever failed, the partial copy goes and the command still fails.
  return "{ " + joined(steps, " && ") + "; } || { rm -rf " + fresh + "; false; }";
}

}  // namespace

std::string AppUpdater::buildReplaceScript(pid_t pid, const std::filesystem::path& stagedApp,
                                           const std::filesystem::path& targetApp,
                                           const std::filesystem::path& stageDir, bool needsAdmin) const {
  std::string command = replaceCommand(tools_.ditto, stagedApp, targetApp);
  if (needsAdmin) {
    const std::string appleScript = "do shell script " + appleScriptString(command) + " with administrator privileges";
    command = shellWord(tools_.osascript.string()) + " -e " + shellWord(appleScript);
  }
  const std::string lines[] = {
      "#!/bin/sh",
      "for i in $(seq 1 60); do",
      "    kill -0 " + std::to_string(pid) + " 2>/dev/null || break",
      "    sleep 0.25",
      "done",
      command + " && " + shellWord(tools_.open.string()) + " -n " + shellWord(targetApp.string()),
      "rm -rf " + shellWord(stageDir.string()),
  };
  return joined(lines, "\n");
}

}  // namespace basalt
