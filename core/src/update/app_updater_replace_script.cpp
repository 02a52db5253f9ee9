// The script that swaps the new application in after the launcher has quit.
//
// The new application is first copied next to the target under a temporary
// name; only when that copy is complete is the old application moved aside,
// the new one renamed into place and the old one removed. A copy that fails
// (a full disk, missing permissions) therefore leaves the installed launcher
// untouched, and a failed rename puts the old one back.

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

// The shell command that puts the staged application at the target. It
// fails, with the target as it was, unless the new application is in place.
std::string replaceCommand(const std::filesystem::path& ditto, const std::filesystem::path& stagedApp,
                           const std::filesystem::path& targetApp) {
  const std::string target = shellWord(targetApp.string());
  const std::string fresh = shellWord(targetApp.string() + ".update-new");
  const std::string old = shellWord(targetApp.string() + ".update-old");
  const std::string steps[] = {
      "rm -rf " + fresh + " " + old,
      shellWord(ditto.string()) + " " + shellWord(stagedApp.string()) + " " + fresh,
      "{ [ ! -e " + target + " ] || mv " + target + " " + old + "; }",
      // A failed rename puts the old application back.
      "{ mv " + fresh + " " + target + " || { [ ! -e " + old + " ] || mv " + old + " " + target + "; false; }; }",
      "{ rm -rf " + old + " || true; }",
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
