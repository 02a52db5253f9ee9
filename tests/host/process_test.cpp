/*
 * Tests runToCompletion and ChildProcess by running /bin/sh scripts. It covers capture of both
 * output streams, arguments passed verbatim with extra environment and a working directory,
 * feeding and discarding of standard input and error, exit status versus signal, and start failure
 * reported as a system_error. It also covers cancellation by a stop token or a time limit. Each
 * result carries status, signaled, the captured strings, interruption and succeeded().
 */
#include "basalt/host/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "testkit/temp_dir.h"

namespace basalt {
namespace {

using namespace std::chrono_literals;

// The script becomes one argument to sh -c, so the shell parses it.
ProcessSpec shell(std::string script) {
  return ProcessSpec{.executable = "/bin/sh", .arguments = {"-c", std::move(script)}};
}

TEST(Process, CapturesBothStreamsEvenWhenTheyExceedThePipeBuffer) {
  // Each stream gets 1 MiB, interleaved: a runner that reads one pipe at a
  // time would block the child forever.
  auto result = runToCompletion(shell(
      "i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' o; head -c 65536 /dev/zero | tr '\\0' e >&2; "
      "i=$((i+1)); done; exit 3"));
  // A plain exit gives its code as status with signaled false.
  EXPECT_EQ(result.status, 3);
  EXPECT_FALSE(result.signaled);
  // 16 rounds of 65536 bytes make 1 MiB per stream.
  EXPECT_EQ(result.standardOutput, std::string(1 << 20, 'o'));
  EXPECT_EQ(result.standardError, std::string(1 << 20, 'e'));
}

TEST(Process, PassesArgumentsVerbatimWithEnvironmentAndWorkingDirectory) {
  testkit::TempDir dir;
  ProcessSpec spec{
      .executable = "/bin/sh",
      .arguments = {"-c", "printf '%s|' \"$@\"; printf '%s|%s|' \"$EXTRA\" \"$PWD\"", "argv0", "two words", "$HOME",
                    "'quoted'", "C:\\Games\\Tanki\\TANKI.EXE"},
      .environment = {{"EXTRA", "value with spaces"}},
      .workingDirectory = dir.path(),
  };
  // After sh -c, "argv0" becomes $0, so "$@" starts at "two words". No shell parses the other
  // arguments, so "$HOME", quotes and backslashes arrive as written.
  auto result = runToCompletion(spec);
  EXPECT_EQ(result.standardOutput,
            "two words|$HOME|'quoted'|C:\\Games\\Tanki\\TANKI.EXE|value with spaces|" + dir.path().string() + "|");
  EXPECT_TRUE(result.succeeded());
}

TEST(Process, FeedsStandardInputAndDiscardsOnRequest) {
  auto spec = shell("cat; echo to-stderr >&2");
  // 300,000 bytes is more than Linux's default 64 KiB pipe buffer, so the input must be written
  // while the output is read.
  spec.standardInput = std::string(300'000, 'x');
  spec.standardError = OutputMode::discard;
  auto result = runToCompletion(spec);
  EXPECT_EQ(result.standardOutput.size(), 300'000u);
  EXPECT_EQ(result.standardError, "");

  // The run still has to succeed when the child ends without reading the 1 MiB it is given.
  auto early = shell("exit 0");  // never reads its input
  early.standardInput = std::string(1 << 20, 'x');
  EXPECT_TRUE(runToCompletion(early).succeeded());
}

TEST(Process, ReportsSignalsAndStartFailures) {
  // The shell sends SIGTERM to itself ($$), so status holds the signal number and signaled is
  // true.
  auto killed = runToCompletion(shell("kill -TERM $$"));
  EXPECT_TRUE(killed.signaled);
  EXPECT_EQ(killed.status, SIGTERM);
  EXPECT_FALSE(killed.succeeded());

  try {
    runToCompletion(ProcessSpec{.executable = "/nonexistent/tool"});
    FAIL() << "started a missing program";
  } catch (const std::system_error& error) {
    // A missing executable gives ENOENT, and the message names the path.
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(error.what()).find("/nonexistent/tool"), std::string::npos);
  }
}

TEST(Process, StopTokenKillsAWaitingChild) {
  std::stop_source stop;
  // The stop comes after 100 ms. The 10 s bound shows the child was ended long before sleep's 30
  // s.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto result = runToCompletion(shell("sleep 30"), stop.get_token());
  canceller.join();
  EXPECT_TRUE(result.signaled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// Also for a child whose outputs are not piped to the runner, which so has
// no end-of-file to wait for.
TEST(Process, ATimeLimitOrAStopEndsTheChildAndNamesTheInterruption) {
  struct Case {
    const char* name;
    OutputMode outputs;
    bool stops;  // else the time limit ends it
  } cases[] = {{"captured, time limit", OutputMode::capture, false},
               {"discarded, time limit", OutputMode::discard, false},
               {"discarded, stop", OutputMode::discard, true}};
  // Two cases end by a 100 ms time limit with captured or discarded outputs. In the third, a stop
  // after 100 ms comes well before its 30 s limit, so only the stop can end it.
  for (const auto& c : cases) {
    // exec makes sleep the shell's own process, so the signal the runner sends reaches the sleeper
    // itself.
    auto spec = shell("exec sleep 30");
    spec.standardOutput = spec.standardError = c.outputs;
    std::stop_source stop;
    // A jthread joins when it leaves scope, at the end of each iteration.
    std::jthread canceller([&] {
      if (c.stops) {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
      }
    });
    auto result = runToCompletion(spec, stop.get_token(), RunBounds{.timeLimit = c.stops ? 30s : 100ms});
    EXPECT_EQ(result.interruption, c.stops ? Interruption::stopRequest : Interruption::timeLimit) << c.name;
    EXPECT_TRUE(result.signaled) << c.name;
    // The expectation is that the runner ends an interrupted child with SIGTERM.
    EXPECT_EQ(result.status, SIGTERM) << c.name;
    EXPECT_FALSE(result.succeeded()) << c.name;
  }
  // {} passes an empty stop token, which never requests a stop.
  auto quick = runToCompletion(shell("exit 0"), {}, RunBounds{.timeLimit = 30s});
  EXPECT_EQ(quick.interruption, Interruption::none);
  EXPECT_TRUE(quick.succeeded());
}

TEST(Process, ChildProcessOutlivesTheCallUntilReapedOrKilled) {
  auto child = ChildProcess::start(shell("sleep 30"));
  EXPECT_GT(child.pid(), 0);
  // poll gives an empty result while the child still runs.
  EXPECT_FALSE(child.poll());
  child.kill(SIGKILL);
  auto result = child.wait();
  EXPECT_TRUE(result.signaled);

  auto quick = ChildProcess::start(shell("exit 4"));
  EXPECT_EQ(quick.wait().status, 4);
  // After wait, poll still reports the same status of 4.
  EXPECT_EQ(quick.poll()->status, 4);
}

}  // namespace
}  // namespace basalt
