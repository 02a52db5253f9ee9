#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "basalt/host/host_tools.h"
#include "basalt/host/process.h"
#include "testkit/recording_tools.h"
#include "testkit/temp_dir.h"

namespace updatetest {

// A process identifier that no longer runs: a child that has been reaped.
pid_t endedProcess();

// Every entry below `folder` by its relative path: a file's contents, "/"
// for a folder. Empty when `folder` does not exist. Two trees are the same
// application exactly when these are equal.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder);

// The replace script's setting: an installed application ("old") and a
// staged one ("new") below folders whose names hold a single quote, a double
// quote, a backslash and a space, with stubs of ditto, osascript and open.
// Scripts are written into their staging folder as the updater does and run
// by the real /bin/sh.
class ReplaceScriptFixture : public ::testing::Test {
 protected:
  ReplaceScriptFixture();

  // The script that swaps in "<stage>/Treadbox.app" at the target.
  std::string buildScript(pid_t launcher, bool needsAdmin, const std::filesystem::path& stage) const;
  // Writes the script that swaps in "<stage>/Treadbox.app" and runs it to
  // its end (or until it is killed), with `environment` added to its own.
  basalt::ProcessResult runScript(pid_t launcher, bool needsAdmin) { return runScript(launcher, needsAdmin, stageDir); }
  basalt::ProcessResult runScript(pid_t launcher, bool needsAdmin, const std::filesystem::path& stage);

  // The places the swap leaves beside the target while it runs.
  std::filesystem::path freshCopy() const { return target.string() + ".update-new"; }
  std::filesystem::path discarded() const { return target.string() + ".update-old"; }
  std::filesystem::path previousApp() const { return target.parent_path() / "Treadbox.previous.app"; }
  // True when any of them is still there.
  bool leftovers() const;

  testkit::TempDir dir;
  std::filesystem::path root;
  testkit::RecordingTools stubs;
  // The tools the scripts are built with.
  basalt::HostTools tools;
  std::map<std::string, std::string> environment;
  std::filesystem::path target;
  std::filesystem::path stageDir;
  std::filesystem::path stagedApp;
};

}  // namespace updatetest
