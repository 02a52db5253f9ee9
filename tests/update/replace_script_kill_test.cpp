// The replace script killed part-way, as a shutdown or a forced quit would
// do it: the user must still find a launcher to open, and the next update
// must finish cleanly from whatever the killed run left.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "kill_switch.h"
#include "replace_script_fixture.h"

namespace {

namespace fs = std::filesystem;
using updatetest::endedProcess;
using updatetest::KillSwitch;
using updatetest::makeApp;
using updatetest::treeOf;
using Moment = KillSwitch::Moment;
using Tree = std::map<std::string, std::string>;

const char* formName(bool needsAdmin) { return needsAdmin ? "administrator form" : "plain form"; }

class KilledReplaceScriptTest : public updatetest::ReplaceScriptFixture {
 protected:
  KilledReplaceScriptTest() : killSwitch(dir / "kill switch", tools) {
    tools = killSwitch.tools();
    environment = killSwitch.environment();
    prepare();
  }

  // The installed and the staged application afresh, with nothing else
  // beside the target. Each carries a resource named for its build, so that
  // remains of one copy mixed into another show.
  void prepare() {
    fs::remove_all(target.parent_path());
    fs::remove_all(root / "updates");
    for (const auto& [app, build] : {std::pair{target, "old"}, std::pair{stagedApp, "new"}}) {
      makeApp(app, "com.local.treadbox", build);
      testkit::writeFile(app / "Contents/Resources" / (std::string(build) + ".txt"), build);
    }
    oldApp = treeOf(target);
    newApp = treeOf(stagedApp);
  }

  // Runs the script killed at the chosen call; false when the run ended
  // without reaching it. The calls it made stay in killSwitch.calls().
  bool runKilled(const std::string& command, int occurrence, Moment moment, bool needsAdmin) {
    killSwitch.arm(command, occurrence, moment);
    const auto result = runScript(endedProcess(), needsAdmin);
    killSwitch.disarm();
    return result.signaled;
  }

  // What the user finds after the kill: an application that opens, the old
  // or the new one, at the target, or only when there is none there, the
  // old one beside it. Nothing named like an application is ever partial.
  void expectALauncherToOpen() const {
    if (fs::exists(target)) {
      const Tree found = treeOf(target);
      EXPECT_TRUE(found == oldApp || found == newApp) << "a partial application at the target";
    } else {
      EXPECT_TRUE(fs::exists(previousApp())) << "no launcher left to open";
    }
    if (fs::exists(previousApp())) {
      EXPECT_EQ(treeOf(previousApp()), oldApp);
    }
  }

  // The next update, from a new staging folder with a newer application,
  // run to its end: it must install that application and leave nothing
  // else beside it.
  void expectTheNextUpdateToFinish(bool needsAdmin) {
    const fs::path nextStage = root / "updates" / "stage-2";
    makeApp(nextStage / "Treadbox.app", "com.local.treadbox", "newer");
    const Tree newer = treeOf(nextStage / "Treadbox.app");
    stubs.clearLog();

    const auto result = runScript(endedProcess(), needsAdmin, nextStage);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_EQ(treeOf(target), newer);
    EXPECT_FALSE(leftovers());
    EXPECT_FALSE(fs::exists(nextStage));
    EXPECT_EQ(stubs.calls("open"), (std::vector<std::vector<std::string>>{{"-n", target.string()}}));
    fs::remove_all(nextStage);
  }

  KillSwitch killSwitch;
  Tree oldApp;
  Tree newApp;
};

// A kill during the copy leaves a partial copy beside the target; the next
// run removes it before it copies, or its files would end up in the new
// application.
TEST_F(KilledReplaceScriptTest, CopyKilledPartWayIsClearedByTheNextUpdate) {
  for (bool needsAdmin : {false, true}) {
    SCOPED_TRACE(formName(needsAdmin));
    prepare();
    ASSERT_TRUE(runKilled("ditto", 1, Moment::during, needsAdmin));
    EXPECT_EQ(treeOf(target), oldApp);
    EXPECT_TRUE(fs::exists(freshCopy() / "Contents/Resources/new.txt")) << "the kill came too late";
    EXPECT_FALSE(fs::exists(freshCopy() / "Contents/MacOS")) << "the kill came too late";
    expectTheNextUpdateToFinish(needsAdmin);
  }
}

// A kill between the two renames leaves no application at the target. The
// old one waits beside it, complete and under a name the Finder opens as an
// application; a next update whose copy fails keeps it, and one that
// succeeds removes it.
TEST_F(KilledReplaceScriptTest, KillBetweenTheRenamesLeavesThePreviousApplicationToOpen) {
  for (bool needsAdmin : {false, true}) {
    SCOPED_TRACE(formName(needsAdmin));
    prepare();
    ASSERT_TRUE(runKilled("mv", 1, Moment::after, needsAdmin));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(treeOf(previousApp()), oldApp);
    EXPECT_EQ(killSwitch.calls(), (std::vector<std::string>{"rm", "ditto", "mv"}));

    const fs::path failingStage = root / "updates" / "stage-without-app";
    fs::create_directories(failingStage);
    stubs.clearLog();
    runScript(endedProcess(), needsAdmin, failingStage);
    EXPECT_EQ(stubs.calls("ditto").size(), 1u);
    EXPECT_TRUE(stubs.calls("open").empty());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(treeOf(previousApp()), oldApp);
    EXPECT_FALSE(fs::exists(freshCopy()));

    expectTheNextUpdateToFinish(needsAdmin);
  }
}

// Every call the script makes, killed during it and after it, in both
// forms: each leaves a launcher to open, and the next update finishes.
TEST_F(KilledReplaceScriptTest, KillAtAnyCallLeavesALauncherAndTheNextUpdateFinishes) {
  for (bool needsAdmin : {false, true}) {
    for (Moment moment : {Moment::during, Moment::after}) {
      bool finished = false;
      for (int call = 1; !finished && call <= 30; ++call) {
        SCOPED_TRACE(std::string(formName(needsAdmin)) + (moment == Moment::during ? ", during" : ", after") +
                     " call " + std::to_string(call));
        prepare();
        finished = !runKilled("", call, moment, needsAdmin);
        if (finished) {
          // The run went past its last call: it is the whole swap.
          EXPECT_EQ(treeOf(target), newApp);
          EXPECT_EQ(killSwitch.calls().size(), static_cast<size_t>(call - 1));
          break;
        }
        const auto calls = killSwitch.calls();
        ASSERT_EQ(calls.size(), static_cast<size_t>(call));
        SCOPED_TRACE("killed at " + calls.back());
        expectALauncherToOpen();
        expectTheNextUpdateToFinish(needsAdmin);
      }
      EXPECT_TRUE(finished) << "the script never ran to its end";
    }
  }
}

}  // namespace
