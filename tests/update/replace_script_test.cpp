// The replace script, run for real by /bin/sh against folders whose names
// hold a single quote, a double quote, a backslash and a space, with stubs
// of ditto, osascript and open.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_fixture.h"
#include "basalt/host/process.h"
#include "replace_script_fixture.h"

namespace {

namespace fs = std::filesystem;
using updatetest::appMarker;
using updatetest::endedProcess;
using updatetest::makeApp;

using ReplaceScriptTest = updatetest::ReplaceScriptFixture;

TEST_F(ReplaceScriptTest, HasTheFixedShapeOfLines) {
  const std::string script = buildScript(4242, false, stageDir);
  const std::string head =
      "#!/bin/sh\n"
      "for i in $(seq 1 60); do\n"
      "    kill -0 4242 2>/dev/null || break\n"
      "    sleep 0.25\n"
      "done\n";
  EXPECT_EQ(script.substr(0, head.size()), head);
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 6);  // seven lines, none after the last
  EXPECT_TRUE(script.substr(script.rfind('\n') + 1).starts_with("rm -rf '"));
}

TEST_F(ReplaceScriptTest, SwapsTheApplicationInBothForms) {
  for (bool needsAdmin : {false, true}) {
    SCOPED_TRACE(needsAdmin ? "administrator form" : "plain form");
    makeApp(target, "com.local.treadbox", "old");
    makeApp(stagedApp, "com.local.treadbox", "new");
    stubs.clearLog();

    auto result = runScript(endedProcess(), needsAdmin);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_EQ(appMarker(target), "new");
    EXPECT_FALSE(fs::exists(stageDir));
    EXPECT_FALSE(leftovers());
    EXPECT_EQ(stubs.calls("osascript").size(), needsAdmin ? 1u : 0u);
    EXPECT_EQ(stubs.calls("open"), (std::vector<std::vector<std::string>>{{"-n", target.string()}}));
  }
}

TEST_F(ReplaceScriptTest, InstallsWhereNoApplicationWasBefore) {
  fs::remove_all(target);
  auto result = runScript(endedProcess(), false);
  ASSERT_TRUE(result.succeeded()) << result.standardError;
  EXPECT_EQ(appMarker(target), "new");
  EXPECT_FALSE(leftovers());
  EXPECT_EQ(stubs.calls("open").size(), 1u);
}

// A copy that fails (a full disk, say) must leave the installed launcher as
// it was: nothing is deleted before the new copy is complete.
TEST_F(ReplaceScriptTest, FailedCopyKeepsTheInstalledApplication) {
  stubs.fail("ditto", 1, "ditto: No space left on device");
  for (bool needsAdmin : {false, true}) {
    SCOPED_TRACE(needsAdmin ? "administrator form" : "plain form");
    makeApp(stagedApp, "com.local.treadbox", "new");
    runScript(endedProcess(), needsAdmin);
    EXPECT_EQ(appMarker(target), "old");
    EXPECT_TRUE(fs::exists(target / "Contents/Info.plist"));
    EXPECT_FALSE(leftovers());
    EXPECT_TRUE(stubs.calls("open").empty());
    EXPECT_FALSE(fs::exists(stageDir));
  }
}

// The user may refuse the administrator dialog: nothing changes, nothing is
// opened, and the staging folder still goes.
TEST_F(ReplaceScriptTest, RefusedAuthorisationKeepsTheInstalledApplication) {
  stubs.fail("osascript", 1, "execution error: User canceled. (-128)");
  runScript(endedProcess(), true);
  EXPECT_EQ(appMarker(target), "old");
  EXPECT_TRUE(stubs.calls("ditto").empty());
  EXPECT_TRUE(stubs.calls("open").empty());
  EXPECT_FALSE(fs::exists(stageDir));
}

// A copy that fails half-way leaves a partial tree; it must not survive,
// nor be opened.
TEST_F(ReplaceScriptTest, PartialCopyIsRemoved) {
  testkit::writeScript(
      stubs.folder() / "ditto",
      "#!/bin/sh\nmkdir -p \"$2/Contents\" && cp \"$1/Contents/Info.plist\" \"$2/Contents/\"\nexit 1\n");
  for (bool needsAdmin : {false, true}) {
    SCOPED_TRACE(needsAdmin ? "administrator form" : "plain form");
    makeApp(stagedApp, "com.local.treadbox", "new");
    runScript(endedProcess(), needsAdmin);
    EXPECT_EQ(appMarker(target), "old");
    EXPECT_FALSE(leftovers());
    EXPECT_TRUE(stubs.calls("open").empty());
  }
}

TEST_F(ReplaceScriptTest, WaitsForTheLauncherToQuit) {
  // The launcher notes in the tools' log when it ends; the swap's copy must
  // come after that note.
  const std::string note = "launcher ended";
  auto launcher = basalt::ChildProcess::start(basalt::ProcessSpec{
      .executable = "/bin/sh",
      .arguments = {"-c", "sleep 1; echo '" + note + "' >> \"$0\"", (stubs.folder() / "calls.log").string()}});
  // Reap it as soon as it ends: a zombie would still answer kill -0.
  std::thread reaper([&launcher] { launcher.wait(); });
  auto result = runScript(launcher.pid(), false);
  reaper.join();
  ASSERT_TRUE(result.succeeded()) << result.standardError;
  EXPECT_EQ(stubs.toolsCalled(), (std::vector<std::string>{note, "ditto", "open"}));
  EXPECT_EQ(appMarker(target), "new");
}

TEST_F(ReplaceScriptTest, LauncherThatOutlivesTheWaitDoesNotStopTheSwap) {
  auto launcher = basalt::ChildProcess::start(basalt::ProcessSpec{.executable = "/bin/sleep", .arguments = {"60"}});
  const auto started = std::chrono::steady_clock::now();
  auto result = runScript(launcher.pid(), false);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result.succeeded()) << result.standardError;
  EXPECT_FALSE(launcher.poll()) << "the launcher still runs";
  EXPECT_EQ(appMarker(target), "new");
  // Sixty quarter-second checks ran before the swap went ahead.
  EXPECT_GE(waited, std::chrono::seconds(14));
}

}  // namespace
