// Tools run with a time limit and a stop token: stand-ins that hang, that
// ignore the polite signal, or that leave a program of their own behind are
// ended with their whole process group, and the failure names the tool and
// what it was doing.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "basalt/host/process_info.h"
#include "basalt/host/tool_runner.h"
#include "basalt/support/quoting.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPurpose = "распаковка шаблона";

// A stand-in tool's behaviour: a shell script body in which `note PID`
// records a process that must not outlive the run.
struct Behaviour {
  const char* name;
  const char* script;
  size_t noted;         // how many processes it notes once it runs
  bool honoursSigterm;  // else only SIGKILL after the grace ends it
};

const Behaviour kHangs{"hangs", "note $$; exec sleep 600", 1, true};
const Behaviour kIgnoresSigterm{"ignores SIGTERM", "trap '' TERM; note $$; while :; do sleep 1; done", 1, false};
// The tool ends on SIGTERM, what it started does not; it goes with the group.
const Behaviour kLeavesAStubbornHelper{"leaves a helper that ignores SIGTERM",
                                       "(trap '' TERM; exec sleep 600) & note $!; note $$; wait", 2, true};
// The tool ends at once, but a program it started keeps its output open.
const Behaviour kExitsButItsHelperHoldsTheOutput{"exits while its helper holds the output",
                                                 "sleep 600 & note $!; note $$; exit 0", 2, true};

class BoundedTool : public ::testing::Test {
 protected:
  fs::path tool(const Behaviour& behaviour) {
    fs::remove(noted());
    const fs::path script = dir_ / "tool.sh";
    testkit::writeScript(script, "#!/bin/sh\nnote() { echo \"$1\" >> " + quoting::shellWord(noted().string()) +
                                     "; }\n" + behaviour.script + "\n");
    return script;
  }

  std::vector<pid_t> notedProcesses() const {
    std::vector<pid_t> pids;
    if (!fs::exists(noted())) return pids;
    std::istringstream lines(testkit::readFile(noted()));
    for (pid_t pid; lines >> pid;) pids.push_back(pid);
    return pids;
  }

  void expectAllEnded(const char* behaviour) const {
    const auto pids = notedProcesses();
    EXPECT_FALSE(pids.empty()) << behaviour;
    for (pid_t pid : pids) {
      EXPECT_TRUE(testkit::waitUntil([&] { return !host::processIsAlive(pid); })) << behaviour << ": " << pid;
    }
  }

  fs::path noted() const { return dir_ / "noted"; }

  testkit::TempDir dir_;
};

TEST_F(BoundedTool, ATimeLimitEndsTheToolsWholeProcessGroup) {
  constexpr auto kGrace = 3s;
  struct Case {
    Behaviour behaviour;
    std::chrono::milliseconds limit;
    const char* limitText;
  } cases[] = {
      {kHangs, 1000ms, "1 с"},
      {kIgnoresSigterm, 500ms, "500 мс"},
      {kLeavesAStubbornHelper, 500ms, "500 мс"},
      {kExitsButItsHelperHoldsTheOutput, 500ms, "500 мс"},
  };
  for (const auto& c : cases) {
    const fs::path executable = tool(c.behaviour);
    const auto started = Clock::now();
    try {
      runTool(ToolRun{.spec = {.executable = executable}, .purpose = kPurpose, .limit = c.limit, .grace = kGrace});
      ADD_FAILURE() << c.behaviour.name << ": returned";
    } catch (const ToolTimedOut& timedOut) {
      EXPECT_EQ(timedOut.executable(), executable);
      EXPECT_EQ(timedOut.purpose(), kPurpose);
      EXPECT_EQ(timedOut.limit(), c.limit);
      EXPECT_EQ(std::string(timedOut.what()), "Программа " + executable.string() + " не завершилась за " + c.limitText +
                                                  " и была остановлена (распаковка шаблона).");
    }
    const auto took = Clock::now() - started;
    EXPECT_GE(took, c.limit) << c.behaviour.name;
    // A tool that ends on SIGTERM is not kept waiting for the grace; one
    // that ignores it has the whole grace before SIGKILL.
    if (c.behaviour.honoursSigterm) {
      EXPECT_LT(took, c.limit + kGrace) << c.behaviour.name;
    } else {
      EXPECT_GE(took, c.limit + kGrace) << c.behaviour.name;
    }
    EXPECT_EQ(notedProcesses().size(), c.behaviour.noted) << c.behaviour.name;
    expectAllEnded(c.behaviour.name);
  }
}

TEST_F(BoundedTool, AStopRequestMidRunEndsTheGroupAsACancellation) {
  constexpr auto kGrace = 1s;
  for (const Behaviour& behaviour : {kHangs, kIgnoresSigterm, kLeavesAStubbornHelper}) {
    const fs::path executable = tool(behaviour);
    std::stop_source stop;
    Clock::time_point stopped;
    std::jthread stopper([&] {
      testkit::waitUntil([&] { return notedProcesses().size() == behaviour.noted; });
      stopped = Clock::now();
      stop.request_stop();
    });
    try {
      runTool(ToolRun{.spec = {.executable = executable}, .purpose = kPurpose, .limit = 600s, .grace = kGrace},
              stop.get_token());
      ADD_FAILURE() << behaviour.name << ": returned";
    } catch (const OperationCancelled& cancelled) {
      auto* toolStopped = dynamic_cast<const ToolStopped*>(&cancelled);
      ASSERT_NE(toolStopped, nullptr) << behaviour.name;
      EXPECT_EQ(toolStopped->executable(), executable);
      EXPECT_EQ(toolStopped->purpose(), kPurpose);
      EXPECT_EQ(std::string(cancelled.what()),
                "Действие отменено: программа " + executable.string() + " остановлена (распаковка шаблона).");
    }
    const auto took = Clock::now() - stopped;
    if (behaviour.honoursSigterm) {
      EXPECT_LT(took, kGrace) << behaviour.name;
    } else {
      EXPECT_GE(took, kGrace) << behaviour.name;
    }
    expectAllEnded(behaviour.name);
  }
}

TEST_F(BoundedTool, AToolThatEndsInTimeAnswersAsAnUnboundedOne) {
  const auto bounded = [](std::string script, std::chrono::milliseconds limit = 60s) {
    return runTool(ToolRun{.spec = {.executable = "/bin/sh", .arguments = {"-c", std::move(script)}},
                           .purpose = kPurpose,
                           .limit = limit});
  };
  EXPECT_EQ(bounded("printf 'out\\n'; echo noise >&2"), "out\n");
  try {
    bounded("printf '  boom\\n' >&2; exit 2");
    ADD_FAILURE() << "a failed tool returned";
  } catch (const ToolFailure& failure) {
    EXPECT_EQ(failure.executable(), "/bin/sh");
    EXPECT_EQ(failure.status(), 2);
    EXPECT_EQ(failure.standardError(), "boom");
  }
  EXPECT_THROW(bounded("exit 0", 0ms), std::invalid_argument);
  EXPECT_THROW(bounded("exit 0", -5ms), std::invalid_argument);
}

}  // namespace
}  // namespace basalt
