#pragma once

// Stand-ins for the external tools that the launcher runs and that this
// system lacks or that a test must be able to break, in two sets:
//   wrapperBuild        "codesign" and "xattr" (macOS only) and "tar" (the
//                       real one, behind a recorder)
//   updateInstallation  "ditto", "hdiutil", "codesign", "osascript", "lsof",
//                       "xattr", "open" and "sh", acting as the real ones do
//                       for the arguments the update installation uses
//                       (recording_tools.cpp says how)
// Each is a small sh script in one folder that
//   1. appends its arguments to the folder's call log;
//   2. when held (see hold()), stops there until released;
//   3. when told to fail (see fail()), writes the chosen error output and
//      exits with the chosen status;
//   4. otherwise acts: in the build's set "codesign" and "xattr" exit 0 and
//      "tar" runs the real tar with the same arguments.
// A hold or a failure can be limited to the calls that have a chosen
// argument among theirs ("--deep"), or a path argument with that file name
// ("Wine-Engine.tar.gz"), so that a test picks the step of a build that it
// stops or breaks.
//
// Stopping a build at a step, e.g. to kill it there ("a hook that waits to
// be killed"):
//   tools.hold("codesign", "--deep");         // the bundle signing
//   ... start the build in a child process ...
//   auto pid = tools.waitUntilHeld("codesign");  // the build is now inside that step
//   ::kill(buildPid, SIGKILL);                // or tools.release("codesign") to go on
// A held call waits until release() or until the process that started it
// is gone, so a killed build leaves no stand-in behind.
//
// The stubs find the folder from their own path, so it may hold any
// character; arguments must not contain line feeds (one call per line).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basalt/host/host_tools.h"

namespace testkit {

enum class StubbedTools { wrapperBuild, updateInstallation };

class RecordingTools {
 public:
  // Creates `folder` if needed and writes the stubs of `set` there, with an
  // empty log.
  explicit RecordingTools(std::filesystem::path folder, StubbedTools set = StubbedTools::wrapperBuild);

  // The platform's tools with the set's tools pointing at the stubs; the
  // rest stay the real ones.
  basalt::HostTools tools() const;

  // Every call of `tool` so far, oldest first, each as its argument list.
  std::vector<std::vector<std::string>> calls(std::string_view tool) const;
  // The tools called so far, in order.
  std::vector<std::string> toolsCalled() const;
  // Forgets the calls recorded so far.
  void clearLog() const;

  // Makes the later calls of `tool` (only those with `whenArgument` among
  // their arguments, or a path argument of that file name, when it is
  // given) write `errorOutput` to their error output and exit with
  // `status`. A status of 0 makes the tool succeed again.
  void fail(std::string_view tool, int status, std::string_view errorOutput = {},
            std::string_view whenArgument = {}) const;

  // Makes the later calls of `tool` (those with `whenArgument`, when given)
  // stop after recording themselves: the call writes its process id for
  // waitUntilHeld() and waits until release() or until its parent process
  // is gone. After release it goes on as if it had not stopped.
  void hold(std::string_view tool, std::string_view whenArgument = {}) const;
  // The process id of a held call of `tool`, once one has stopped; nullopt
  // when none did within `limit`.
  std::optional<pid_t> waitUntilHeld(std::string_view tool,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Lets held calls of `tool` go on and lets later calls run through.
  void release(std::string_view tool) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path control(std::string_view tool, std::string_view kind) const;
  std::vector<std::vector<std::string>> entries() const;

  std::filesystem::path folder_;
  std::vector<std::string> stubbed_;
};

}  // namespace testkit
