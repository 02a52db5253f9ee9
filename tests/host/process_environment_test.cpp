/*
 * Tests reading another process's environment. Live children are started through ChildProcess with
 * chosen variables, and the test also covers children that have ended and invalid pids. Two pure
 * parsers are tested as well: one for NUL-separated NAME=value strings, and one for KERN_PROCARGS2
 * records, where the environment follows the executable path and the counted arguments.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <climits>
#include <cstring>

#include "basalt/host/process.h"
#include "basalt/host/process_info.h"
#include "testkit/wait.h"

namespace basalt::host {
namespace {

using Variables = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;
using namespace std::string_view_literals;

// A waiting child, once it runs `sleep` with its own environment (until its
// exec, the kernel shows the starter's copy).
ChildProcess startSleeper(std::map<std::string, std::string> environment) {
  // The given map is passed as the child's extra environment for sleep 30.
  auto child =
      ChildProcess::start({.executable = "/bin/sleep", .arguments = {"30"}, .environment = std::move(environment)});
  // The argument list reads /bin/sleep 30 only after the exec. Reading the environment before that
  // would return the starter's copy instead of the child's.
  EXPECT_TRUE(testkit::waitUntil([&] {
    return processArguments(child.pid()).value_or(Strings{}) == Strings{"/bin/sleep", "30"};
  }));
  return child;
}

TEST(ProcessEnvironment, ReadsEachChildsOwnVariablesByteForByte) {
  // Non-ASCII bytes and a space in the value check that bytes come back unchanged.
  const std::string prefix = "/tmp/Мой префикс/pfx";
  auto first = startSleeper({{"WINEPREFIX", prefix}, {"EMPTY", ""}, {"WITH_EQUALS", "a=b=c"}});
  // The second child differs only by a trailing slash, so each read must come from its own pid.
  auto second = startSleeper({{"WINEPREFIX", prefix + "/"}});

  auto environment = processEnvironment(first.pid());
  ASSERT_TRUE(environment);
  EXPECT_EQ(environment->at("WINEPREFIX"), prefix);
  EXPECT_EQ(environment->at("EMPTY"), "");
  EXPECT_EQ(environment->at("WITH_EQUALS"), "a=b=c");
  // What the child inherits is there too.
  EXPECT_TRUE(environment->contains("PATH"));

  auto other = processEnvironment(second.pid());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->at("WINEPREFIX"), prefix + "/");
  EXPECT_FALSE(other->contains("WITH_EQUALS"));
}

TEST(ProcessEnvironment, AProcessThatEndedHasNoEnvironment) {
  auto child = startSleeper({{"WINEPREFIX", "/tmp/p"}});
  pid_t pid = child.pid();
  ASSERT_TRUE(processEnvironment(pid).value_or(Variables{}).contains("WINEPREFIX"));

  // Ended, not yet reaped: the kernel keeps no environment for it.
  child.kill(SIGKILL);
  // Waits until the process is no longer alive but still unreaped, as a zombie.
  ASSERT_TRUE(testkit::waitUntil([&] { return !processIsAlive(pid); }));
  EXPECT_FALSE(processEnvironment(pid));

  child.wait();
  EXPECT_FALSE(processEnvironment(pid));
  // 0, -1 and INT_MAX are not pids of a live process, and each gives an empty result.
  for (pid_t invalid : {0, -1, INT_MAX}) EXPECT_FALSE(processEnvironment(invalid)) << invalid;
}

TEST(ProcessEnvironment, EnvironmentStringsGiveNamesAndValues) {
  struct Case {
    const char* what;
    std::string_view strings;
    Variables expected;
  } cases[] = {
      {"plain", "A=1\0B=two words\0"sv, {{"A", "1"}, {"B", "two words"}}},
      {"value with equals signs", "OPTS=a=b\0"sv, {{"OPTS", "a=b"}}},
      {"empty value", "EMPTY=\0"sv, {{"EMPTY", ""}}},
      {"entry without = or without a name skipped", "JUNK\0=C:=C:\\\0A=1\0"sv, {{"A", "1"}}},
      {"a later entry replaces an earlier one", "A=1\0A=2\0"sv, {{"A", "2"}}},
      {"stops at the first empty string", "A=1\0\0B=2\0"sv, {{"A", "1"}}},
      {"last entry without its NUL", "A=1\0B=2"sv, {{"A", "1"}, {"B", "2"}}},
      {"bytes kept as they are", "P=/tmp/\xff\0"sv, {{"P", "/tmp/\xff"}}},
      {"nothing", ""sv, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEnvironmentStrings(c.strings), c.expected) << c.what;
}

// A KERN_PROCARGS2 record: the count in host byte order, then the bytes.
std::vector<std::byte> procArgs2(int32_t count, std::string_view body) {
  // The record is the 4-byte count followed by the body. memcpy keeps host byte order and needs no
  // alignment.
  std::vector<std::byte> record(sizeof count + body.size());
  std::memcpy(record.data(), &count, sizeof count);
  std::memcpy(record.data() + sizeof count, body.data(), body.size());
  return record;
}

TEST(ProcessEnvironment, ProcArgs2EnvironmentFollowsTheArguments) {
  struct Case {
    const char* what;
    int32_t count;
    std::string_view body;
    Variables expected;
  } cases[] = {
      {"Wine process",
       2,
       "/opt/wine/bin/wine\0\0\0\0C:\\TANKI.EXE\0-dx11\0WINEPREFIX=/Users/u/pfx\0HOME=/Users/u\0\0\0"sv,
       {{"WINEPREFIX", "/Users/u/pfx"}, {"HOME", "/Users/u"}}},
      {"an argument that looks like a variable is no variable", 1, "/bin/x\0\0A=arg\0B=env\0"sv, {{"B", "env"}}},
      {"empty argument counted", 2, "/bin/x\0\0first\0\0A=1\0"sv, {{"A", "1"}}},
      {"no environment", 1, "/bin/x\0\0only\0"sv, {}},
      {"count beyond the record", 4, "/bin/x\0\0one\0A=1\0"sv, {}},
      {"only the executable path", 1, "/bin/x\0\0\0\0"sv, {}},
  };
  // The padding NULs after the executable path are skipped, then count strings are taken as
  // arguments, empty ones included, and the rest is environment. "count beyond the record" yields
  // nothing because only two strings follow the path, fewer than its count of 4.
  for (const auto& c : cases) EXPECT_EQ(parseProcArgs2Environment(procArgs2(c.count, c.body)), c.expected) << c.what;
  // 0 or 1 bytes cannot hold the count. 4 bytes of 0x01 give a count with no body, and each case
  // yields an empty map.
  for (size_t size : {0, 1, 4}) {
    std::vector<std::byte> tiny(size, std::byte{1});
    EXPECT_EQ(parseProcArgs2Environment(tiny), Variables{}) << size << " bytes";
  }
}

}  // namespace
}  // namespace basalt::host
