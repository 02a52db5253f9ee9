#include "testkit/recording_tools.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "basalt/support/quoting.h"
#include "basalt/support/text.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace testkit {
namespace fs = std::filesystem;

namespace {

// One stub; @TOOL@ is its name and @ACTION@ what it does when neither held
// nor failing. Control files beside it, per tool:
//   <tool>.fail  line 1: the argument a call must have (empty: every call),
//                line 2: the exit status, then the error output
//   <tool>.hold  line 1: the argument a call must have (empty: every call)
//   <tool>.held  the process id of the call that stopped
constexpr std::string_view kStubScript = R"SCRIPT(#!/bin/sh
# Recording stand-in for @TOOL@ (see testkit/recording_tools.h).
here=$(dirname -- "$0")
tool=@TOOL@

# True when the control file $1 exists and its first line is empty, or is
# one of the call's arguments (the rest of "$@"), or the file name of one.
applies() {
  [ -e "$1" ] || return 1
  wanted=$(head -n 1 -- "$1")
  shift
  [ -z "$wanted" ] && return 0
  for argument in "$@"; do
    case $argument in "$wanted" | */"$wanted") return 0 ;; esac
  done
  return 1
}

# The current parent: a call whose starter has died belongs to another one.
parent() { read -r _ _ _ ppid _ < "/proc/$$/stat" && echo "$ppid"; }

separator=$(printf '\037')
line=$tool
for argument in "$@"; do line=$line$separator$argument; done
printf '%s\n' "$line" >> "$here/calls.log"

if applies "$here/$tool.hold" "$@"; then
  starter=$(parent)
  echo $$ > "$here/$tool.held.$$" && mv -f "$here/$tool.held.$$" "$here/$tool.held"
  while [ -e "$here/$tool.hold" ] && [ "$(parent)" = "$starter" ]; do sleep 0.05; done
  [ "$(parent)" = "$starter" ] || exit 1
fi

if applies "$here/$tool.fail" "$@"; then
  sed -n '3,$p' "$here/$tool.fail" >&2
  exit "$(sed -n 2p "$here/$tool.fail")"
fi
@ACTION@
)SCRIPT";

void writeStub(const fs::path& folder, std::string_view tool, std::string_view action) {
  std::string script = basalt::text::replacingAll(std::string(kStubScript), "@TOOL@", tool);
  writeScript(folder / tool, basalt::text::replacingAll(std::move(script), "@ACTION@", action));
}

// What the update installation's tools do for the arguments it uses.
//   ditto      "-x -k <zip> <folder>" unpacks the zip; "<from> <to>" copies a tree
//   hdiutil    "attach -nobrowse -readonly -mountpoint <m> <image>" unpacks the
//              image (a zip here) at <m>; "detach <m> -force" empties <m>
//   codesign   "--verify --deep --strict <app>" succeeds
//   osascript  "-e <text>": runs the command of a `do shell script "..."
//              with administrator privileges` text, unquoted as AppleScript
//              reads a string literal
//   lsof       prints the file "lsof.out" beside it when it exists
//   xattr, open, sh   only record
constexpr std::string_view kDittoAction = R"SCRIPT(if [ "$1" = -x ]; then
  [ "$2" = -k ] && [ $# -eq 4 ] || exit 64
  mkdir -p "$4" && unzip -q "$3" -d "$4"
  exit
fi
[ $# -eq 2 ] || exit 64
mkdir -p "$2" && cp -R "$1/." "$2")SCRIPT";

constexpr std::string_view kHdiutilAction = R"SCRIPT(case "$1" in
  attach)
    [ "$2" = -nobrowse ] && [ "$3" = -readonly ] && [ "$4" = -mountpoint ] && [ $# -eq 6 ] || exit 64
    unzip -q "$6" -d "$5" ;;
  detach)
    [ "$3" = -force ] && [ $# -eq 3 ] || exit 64
    find "$2" -mindepth 1 -delete ;;
  *) exit 64 ;;
esac)SCRIPT";

constexpr std::string_view kStrictVerifyAction =
    R"SCRIPT([ "$1" = --verify ] && [ "$2" = --deep ] && [ "$3" = --strict ] && [ $# -eq 4 ] || exit 64)SCRIPT";

constexpr std::string_view kListerAction = R"SCRIPT([ -e "$here/lsof.out" ] && cat "$here/lsof.out"
exit 0)SCRIPT";

// AppleScript string literals know the escapes \" \\ \n \r \t; anything else
// after a backslash, an unterminated literal or other text around it is a
// syntax error, as osascript would report.
constexpr std::string_view kOsascriptAction = R"SCRIPT([ $# -eq 2 ] && [ "$1" = -e ] || exit 64
command=$(APPLESCRIPT="$2" awk 'BEGIN {
  s = ENVIRON["APPLESCRIPT"]; prefix = "do shell script \""; suffix = " with administrator privileges"
  if (substr(s, 1, length(prefix)) != prefix) exit 2
  out = ""; i = length(prefix) + 1; n = length(s); closed = 0
  while (i <= n) {
    c = substr(s, i, 1)
    if (c == "\\") {
      d = substr(s, i + 1, 1)
      if (d == "\"" || d == "\\") out = out d
      else if (d == "n") out = out "\n"
      else if (d == "r") out = out "\r"
      else if (d == "t") out = out "\t"
      else exit 2
      i += 2
    } else if (c == "\"") { closed = 1; i++; break }
    else { out = out c; i++ }
  }
  if (!closed || substr(s, i) != suffix) exit 2
  printf "%s", out
}') || { echo 'syntax error' >&2; exit 1; }
/bin/sh -c "$command" || { echo 'do shell script failed' >&2; exit 1; })SCRIPT";

// Each set's stand-ins with what they do.
std::vector<std::pair<std::string_view, std::string>> standIns(StubbedTools set) {
  if (set == StubbedTools::updateInstallation) {
    return {{"ditto", std::string(kDittoAction)},
            {"hdiutil", std::string(kHdiutilAction)},
            {"codesign", std::string(kStrictVerifyAction)},
            {"osascript", std::string(kOsascriptAction)},
            {"lsof", std::string(kListerAction)},
            {"xattr", "exit 0"},
            {"open", "exit 0"},
            {"sh", "exit 0"}};
  }
  const std::string systemTar = basalt::HostTools::platformDefaults().tar.string();
  return {{"tar", "exec " + basalt::quoting::shellWord(systemTar) + " \"$@\""},
          {"codesign", "exit 0"},
          {"xattr", "exit 0"}};
}

}  // namespace

RecordingTools::RecordingTools(fs::path folder, StubbedTools set) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  clearLog();
  for (auto& [tool, action] : standIns(set)) {
    writeStub(folder_, tool, action);
    stubbed_.emplace_back(tool);
  }
}

basalt::HostTools RecordingTools::tools() const {
  basalt::HostTools tools = basalt::HostTools::platformDefaults();
  for (const std::string& tool : stubbed_) {
    for (auto [name, path] : {std::pair{"tar", &tools.tar},
                              {"codesign", &tools.codesign},
                              {"xattr", &tools.xattr},
                              {"ditto", &tools.ditto},
                              {"hdiutil", &tools.hdiutil},
                              {"osascript", &tools.osascript},
                              {"lsof", &tools.lsof},
                              {"open", &tools.open},
                              {"sh", &tools.sh}}) {
      if (tool == name) *path = folder_ / tool;
    }
  }
  return tools;
}

fs::path RecordingTools::control(std::string_view tool, std::string_view kind) const {
  for (const std::string& stubbed : stubbed_) {
    if (tool == stubbed) return folder_ / (std::string(tool) + "." + std::string(kind));
  }
  throw std::invalid_argument("no recording stand-in for " + std::string(tool));
}

std::vector<std::vector<std::string>> RecordingTools::entries() const {
  std::vector<std::vector<std::string>> result;
  std::istringstream log(readFile(folder_ / "calls.log"));
  for (std::string line; std::getline(log, line);) {
    std::vector<std::string> fields;
    std::istringstream pieces(line);
    for (std::string field; std::getline(pieces, field, '\037');) fields.push_back(field);
    // getline drops a trailing empty argument; the separators count them.
    const size_t separators = static_cast<size_t>(std::count(line.begin(), line.end(), '\037'));
    fields.resize(separators + 1);
    result.push_back(std::move(fields));
  }
  return result;
}

std::vector<std::vector<std::string>> RecordingTools::calls(std::string_view tool) const {
  std::vector<std::vector<std::string>> result;
  for (auto& entry : entries()) {
    if (entry.front() == tool) result.emplace_back(entry.begin() + 1, entry.end());
  }
  return result;
}

std::vector<std::string> RecordingTools::toolsCalled() const {
  std::vector<std::string> result;
  for (auto& entry : entries()) result.push_back(std::move(entry.front()));
  return result;
}

void RecordingTools::clearLog() const { writeFile(folder_ / "calls.log", ""); }

void RecordingTools::fail(std::string_view tool, int status, std::string_view errorOutput,
                          std::string_view whenArgument) const {
  const fs::path file = control(tool, "fail");
  if (status == 0) {
    fs::remove(file);
    return;
  }
  writeFile(file, std::string(whenArgument) + "\n" + std::to_string(status) + "\n" + std::string(errorOutput));
}

void RecordingTools::hold(std::string_view tool, std::string_view whenArgument) const {
  writeFile(control(tool, "hold"), std::string(whenArgument) + "\n");
}

std::optional<pid_t> RecordingTools::waitUntilHeld(std::string_view tool, std::chrono::milliseconds limit) const {
  const fs::path marker = control(tool, "held");
  if (!waitUntil([&] { return fs::exists(marker); }, limit)) return std::nullopt;
  return static_cast<pid_t>(std::stol(readFile(marker)));
}

void RecordingTools::release(std::string_view tool) const {
  fs::remove(control(tool, "hold"));
  fs::remove(control(tool, "held"));
}

}  // namespace testkit
