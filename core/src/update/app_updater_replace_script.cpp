// The script that swaps the new application in after the launcher has quit.
//
// The new application is first copied next to the target under a temporary
// name; only when that copy is complete is the old application moved aside,
// the new one renamed into place and the old one removed. A copy that fails
// (a full disk, missing permissions) therefore leaves the installed launcher
// untouched, and a failed rename puts the old one back.

#include <span>

#include "basalt/update/app_updater.h"

namespace basalt {
namespace {

// Replaces every occurrence of `from` in `text` with `to`.
std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A word for the shell that stands for exactly `text`.
std::string shellQuoted(std::string_view text) {
  return "'" + replacingAll(std::string(text), "'", "'\\''") + "'";
}

// An AppleScript string literal that stands for exactly `text`.
std::string appleScriptQuoted(std::string_view text) {
  return "\"" + replacingAll(replacingAll(std::string(text), "\\", "\\\\"), "\"", "\\\"") + "\"";
}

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
  const std::string target = shellQuoted(targetApp.string());
  const std::string fresh = shellQuoted(targetApp.string() + ".update-new");
  const std::string old = shellQuoted(targetApp.string() + ".update-old");
  const std::string steps[] = {
      "rm -rf " + fresh + " " + old,
      shellQuoted(ditto.string()) + " " + shellQuoted(stagedApp.string()) + " " + fresh,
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
    const std::string appleScript = "do shell script " + appleScriptQuoted(command) + " with administrator privileges";
    command = shellQuoted(tools_.osascript.string()) + " -e " + shellQuoted(appleScript);
  }
  const std::string lines[] = {
      "#!/bin/sh",
      "for i in $(seq 1 60); do",
      "    kill -0 " + std::to_string(pid) + " 2>/dev/null || break",
      "    sleep 0.25",
      "done",
      command + " && " + shellQuoted(tools_.open.string()) + " -n " + shellQuoted(targetApp.string()),
      "rm -rf " + shellQuoted(stageDir.string()),
  };
  return joined(lines, "\n");
}

}  // namespace basalt
