/*
 * Tests the readers of process information: parseProcArgs2 over hand-built KERN_PROCARGS2 records,
 * and processArguments and processIsAlive against real child processes. procArgs2 lays out a
 * record as the count followed by the bytes, and startWithArgv0 starts a waiting shell under a
 * chosen first argument, as a Wine process shows its Windows path.
 */
#include "basalt/host/process_info.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "basalt/host/process.h"
#include "testkit/wait.h"

namespace basalt::host {
namespace {

// A KERN_PROCARGS2 record: the count in host byte order, then the bytes.
std::vector<std::byte> procArgs2(int32_t count, std::string_view body) {
  // Four bytes of count, then the body; memcpy places the count without any alignment need.
  std::vector<std::byte> record(sizeof count + body.size());
  std::memcpy(record.data(), &count, sizeof count);
  std::memcpy(record.data() + sizeof count, body.data(), body.size());
  return record;
}

using Strings = std::vector<std::string>;

TEST(ProcArgs2, TakesTheArgumentStringsAfterTheExecutablePathAndItsPadding) {
  using namespace std::string_view_literals;
  // Only `count` strings after the executable path and its NUL padding are arguments: "Wine
  // process" takes two and stops before "PATH=/usr/bin". An empty string within the count is an
  // argument, a count past the record's end stops at the end, a last string without its NUL is
  // kept, and invalid UTF-8 becomes the bytes EF BF BD.
  struct Case {
    const char* what;
    int32_t count;
    std::string_view body;
    Strings expected;
  } cases[] = {
      {"Wine process",
       2,
       "/opt/wine/bin/wine\0\0\0\0C:\\Games\\Tanki\\TANKI.EXE\0-dx11\0PATH=/usr/bin\0"sv,
       {"C:\\Games\\Tanki\\TANKI.EXE", "-dx11"}},
      {"empty argument kept after the first", 3, "/bin/x\0\0first\0\0third\0HOME=/\0"sv, {"first", "", "third"}},
      {"only the executable path", 1, "/bin/x\0\0\0\0\0\0\0\0"sv, {}},
      {"count of zero ignores the environment", 0, "/bin/x\0\0PATH=/usr/bin\0"sv, {}},
      {"negative count", -3, "/bin/x\0\0arg\0"sv, {}},
      {"last string without its NUL", 1, "/bin/x\0\0C:\\Games\\"sv, {"C:\\Games\\"}},
      {"count beyond the record", 5, "/bin/x\0\0one\0two"sv, {"one", "two"}},
      {"executable path without its NUL", 1, "/bin/x"sv, {}},
      {"invalid UTF-8 replaced", 1, "/bin/x\0\0Tanki\xff.exe\0"sv, {"Tanki\xEF\xBF\xBD.exe"}},
      {"Cyrillic kept", 1, "/bin/x\0\0C:\\Игры\\Мир танков\0"sv, {"C:\\Игры\\Мир танков"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseProcArgs2(procArgs2(c.count, c.body)), c.expected) << c.what;
  }
  // Records of 0, 1 or 4 bytes hold at most a count and no executable path, so no arguments.
  for (size_t size : {0, 1, 4}) {
    std::vector<std::byte> tiny(size, std::byte{1});
    EXPECT_EQ(parseProcArgs2(tiny), Strings{}) << size << " bytes";
  }
}

// A real process whose argument vector starts with `argv0`, as Wine's does:
// a shell that waits, started under that name with one more argument.
ChildProcess startWithArgv0(const std::string& argv0, const std::string& extra) {
  // The outer bash re-execs bash under `argv0` ($0) with `extra` ($1); the trailing ": " keeps
  // that bash alive as the parent of sleep instead of letting it become sleep.
  return ChildProcess::start({.executable = "/bin/bash",
                              .arguments = {"-c", "exec -a \"$0\" /bin/bash -c 'sleep 30; :' \"$1\"", argv0, extra}});
}

TEST(ProcessInfo, ReadsTheArgumentVectorAsTheProgramSetIt) {
  auto child = startWithArgv0("C:\\Games\\Tanki\\TANKI.EXE", "two words");
  // Until the exec happens argv[0] is still /bin/bash, so the check waits for it to change.
  ASSERT_TRUE(testkit::waitUntil([&] {
    auto arguments = processArguments(child.pid());
    return arguments && arguments->front() != "/bin/bash";
  }));
  // "two words" stays one argument, as the program set it.
  EXPECT_EQ(processArguments(child.pid()), (Strings{"C:\\Games\\Tanki\\TANKI.EXE", "-c", "sleep 30; :", "two words"}));
  EXPECT_TRUE(processIsAlive(child.pid()));
  EXPECT_TRUE(processIsAlive(::getpid()));
}

TEST(ProcessInfo, AProcessThatEndedHasNoArgumentsAndIsNotAlive) {
  auto child = startWithArgv0("C:\\lgc.exe", "x");
  // The pid is kept so that it can still be asked about once the child has ended.
  pid_t pid = child.pid();
  ASSERT_TRUE(testkit::waitUntil([&] { return processArguments(pid).has_value(); }));

  // Ended but not yet reaped: the kernel keeps an empty zombie entry.
  child.kill(SIGKILL);
  // A killed child that has not been reaped counts as not alive and gives no arguments.
  EXPECT_TRUE(testkit::waitUntil([&] { return !processIsAlive(pid); }));
  EXPECT_FALSE(processArguments(pid));

  child.wait();
  EXPECT_FALSE(processIsAlive(pid));
  EXPECT_FALSE(processArguments(pid));
  // None of these values names a running process, so neither reader may report one.
  for (pid_t invalid : {0, -1, INT_MAX}) {
    EXPECT_FALSE(processIsAlive(invalid)) << invalid;
    EXPECT_FALSE(processArguments(invalid)) << invalid;
  }
}

}  // namespace
}  // namespace basalt::host
