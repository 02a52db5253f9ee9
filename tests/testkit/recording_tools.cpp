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

constexpr std::string_view kStubbedTools[] = {"tar", "codesign", "xattr"};

void writeStub(const fs::path& folder, std::string_view tool, std::string_view action) {
  std::string script = basalt::text::replacingAll(std::string(kStubScript), "@TOOL@", tool);
  writeScript(folder / tool, basalt::text::replacingAll(std::move(script), "@ACTION@", action));
}

}  // namespace

RecordingTools::RecordingTools(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
  clearLog();
  const std::string systemTar = basalt::HostTools::platformDefaults().tar.string();
  writeStub(folder_, "tar", "exec " + basalt::quoting::shellWord(systemTar) + " \"$@\"");
  writeStub(folder_, "codesign", "exit 0");
  writeStub(folder_, "xattr", "exit 0");
}

basalt::HostTools RecordingTools::tools() const {
  basalt::HostTools tools = basalt::HostTools::platformDefaults();
  tools.tar = folder_ / "tar";
  tools.codesign = folder_ / "codesign";
  tools.xattr = folder_ / "xattr";
  return tools;
}

fs::path RecordingTools::control(std::string_view tool, std::string_view kind) const {
  for (std::string_view stubbed : kStubbedTools) {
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
