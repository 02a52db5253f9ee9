#include "basalt/system/system_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "basalt/host/process_info.h"
#include "basalt/host/tool_runner.h"
#include "basalt/support/quoting.h"
#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"
#include "testkit/wait.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

class SystemCheckTest : public ::testing::Test {
 protected:
  SystemReport evaluate(int64_t required = 5) { return check().evaluate(required, dir_.path(), dir_ / "rosetta"); }
  SystemCheck check() const { return SystemCheck(machine_, HostTools::platformDefaults()); }
  std::shared_ptr<testkit::FakeMachineFacts> machine_ = std::make_shared<testkit::FakeMachineFacts>();
  testkit::TempDir dir_;
};

TEST_F(SystemCheckTest, AppleSiliconMeansExactlyArm64) {
  struct Case {
    const char* machine;
    bool appleSilicon;
  } cases[] = {{"arm64", true}, {"x86_64", false}, {"arm64e", false}, {"ARM64", false}, {"", false}};
  for (const auto& c : cases) {
    machine_->setMachineName(c.machine);
    auto report = evaluate();
    EXPECT_EQ(report.architecture, c.machine);
    EXPECT_EQ(report.isAppleSilicon, c.appleSilicon) << c.machine;
  }
}

TEST_F(SystemCheckTest, SupportedFromFourteenSix) {
  struct Case {
    host::OSVersion version;
    const char* text;
    bool supported;
  } cases[] = {{{14, 5, 9}, "14.5.9", false},
               {{14, 6, 0}, "14.6.0", true},
               {{15, 0, 0}, "15.0.0", true},
               {{13, 9, 9}, "13.9.9", false}};
  for (const auto& c : cases) {
    machine_->setOSVersion(c.version);
    auto report = evaluate();
    EXPECT_EQ(report.osVersionString, c.text);
    EXPECT_EQ(report.isSupportedOS, c.supported) << c.text;
  }
}

TEST_F(SystemCheckTest, FreeSpaceRule) {
  using Capacity = std::optional<host::VolumeCapacity>;
  struct Case {
    const char* what;
    Capacity capacity;
    int64_t gigabytes;
  } cases[] = {
      {"one byte short of 5 GB", host::VolumeCapacity{5'368'709'119, std::nullopt}, 4},
      {"exactly 5 GB", host::VolumeCapacity{5'368'709'120, std::nullopt}, 5},
      {"important usage preferred", host::VolumeCapacity{10LL << 30, 1LL << 30}, 10},
      {"important usage unknown", host::VolumeCapacity{std::nullopt, 7LL << 30}, 7},
      {"neither figure known", host::VolumeCapacity{std::nullopt, std::nullopt}, 0},
      {"query failed", std::nullopt, 0},
      {"negative figure", host::VolumeCapacity{-(3LL << 30), std::nullopt}, 0},
  };
  for (const auto& c : cases) {
    machine_->setVolumeCapacity(c.capacity);
    auto report = evaluate(5);
    EXPECT_EQ(report.freeDiskSpaceGB, c.gigabytes) << c.what;
    EXPECT_EQ(report.hasEnoughDiskSpace, c.gigabytes >= 5) << c.what;
    EXPECT_EQ(check().availableDiskSpaceGB(dir_.path()), c.gigabytes) << c.what;
  }
  machine_->setVolumeCapacity(std::nullopt);
  EXPECT_TRUE(evaluate(0).hasEnoughDiskSpace) << "a requirement of 0 is always met";
}

TEST_F(SystemCheckTest, RosettaPresenceAndReadiness) {
  auto missing = evaluate();
  EXPECT_FALSE(missing.isRosettaInstalled);
  EXPECT_FALSE(missing.isReadyForInstall());
  testkit::writeFile(dir_ / "rosetta", "");
  auto ready = evaluate();
  EXPECT_TRUE(ready.isRosettaInstalled);
  EXPECT_TRUE(ready.isReadyForInstall());
  EXPECT_EQ(ready.requiredDiskSpaceGB, 5);
  machine_->setMachineName("x86_64");
  EXPECT_FALSE(evaluate().isReadyForInstall());
}

TEST_F(SystemCheckTest, RealMachineIsEvaluatedWithoutFailing) {
  const SystemCheck realMachine(hostMachineFacts(), HostTools::platformDefaults());
  auto report = realMachine.evaluate(5, dir_.path(), basalt::HostTools::platformDefaults().rosetta);
  EXPECT_FALSE(report.architecture.empty());
  EXPECT_GT(report.freeDiskSpaceGB, 0);
}

class RosettaInstallTest : public ::testing::Test {
 protected:
  // An osascript stand-in that records its arguments, one per line, then
  // behaves as the test says; `note PID` there records a process that must
  // not outlive the installation.
  SystemCheck checkWithStub(const std::string& behaviour) {
    std::error_code absent;
    fs::remove(noted(), absent);
    testkit::writeScript(dir_ / "osascript", "#!/bin/sh\nnote() { echo \"$1\" >> " +
                                                 quoting::shellWord(noted().string()) +
                                                 "; }\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                 (dir_ / "args").string() + "\"\n" + behaviour + "\n");
    HostTools tools = HostTools::platformDefaults();
    tools.osascript = dir_ / "osascript";
    return SystemCheck(hostMachineFacts(), tools);
  }
  std::string failureMessage(const SystemCheck& check) {
    try {
      check.installRosetta2();
    } catch (const SystemCheckError& error) {
      EXPECT_EQ(error.kind(), SystemCheckError::Kind::rosettaInstallFailed);
      return error.what();
    }
    ADD_FAILURE() << "installRosetta2 succeeded";
    return {};
  }
  fs::path noted() const { return dir_ / "noted"; }
  std::vector<pid_t> notedProcesses() const {
    std::vector<pid_t> pids;
    std::istringstream lines(fs::exists(noted()) ? testkit::readFile(noted()) : "");
    for (pid_t pid; lines >> pid;) pids.push_back(pid);
    return pids;
  }
  testkit::TempDir dir_;
};

TEST_F(RosettaInstallTest, RunsTheExactAdministratorCommand) {
  auto check = checkWithStub("exit 0");
  check.installRosetta2();
  EXPECT_EQ(testkit::readFile(dir_ / "args"),
            "-e\ndo shell script \"/usr/sbin/softwareupdate --install-rosetta --agree-to-license\" with "
            "administrator privileges\n");
}

TEST_F(RosettaInstallTest, FailuresCarryTheInstallersWords) {
  const std::string stub = (dir_ / "osascript").string();
  struct Case {
    const char* behaviour;
    std::string message;
  } cases[] = {
      {"exit 1", "Не удалось установить Rosetta 2: программа " + stub + " завершилась с кодом 1"},
      {"printf '  execution error: User canceled. (-128)\\n' >&2; exit 1",
       "Не удалось установить Rosetta 2: execution error: User canceled. (-128)"},
      {"printf 'bad \\377 bytes' >&2; exit 1",
       "Не удалось установить Rosetta 2: программа " + stub + " завершилась с кодом 1"},
      {"printf 'noise on stdout'; exit 7",
       "Не удалось установить Rosetta 2: программа " + stub + " завершилась с кодом 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureMessage(checkWithStub(c.behaviour)), c.message) << c.behaviour;
}

// The installation waits for the user's password and a download, but not
// for ever: an installer that hangs, even past the polite signal, is ended
// with its whole process group at the limit, or at once on a stop.
TEST_F(RosettaInstallTest, AnInstallerThatHangsIsEndedAtTheLimitOrOnAStop) {
  constexpr auto kLimit = std::chrono::milliseconds(300);
  const struct Case {
    const char* behaviour;
    bool stopped;
  } cases[] = {
      {"note $$; exec sleep 600", false},
      {"trap '' TERM; sleep 600 & note $!; note $$; wait", false},
      {"note $$; exec sleep 600", true},
      {"trap '' TERM; sleep 600 & note $!; note $$; wait", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.behaviour) + (c.stopped ? ", stopped" : ""));
    const SystemCheck check = checkWithStub(c.behaviour);
    std::stop_source stop;
    std::jthread stopper;
    if (c.stopped) {
      stopper = std::jthread([&] {
        testkit::waitUntil([&] { return !notedProcesses().empty(); });
        stop.request_stop();
      });
    }
    try {
      check.installRosetta2(stop.get_token(), c.stopped ? SystemCheck::rosettaInstallLimit : kLimit);
      ADD_FAILURE() << "returned";
    } catch (const ToolStopped& stopped) {
      EXPECT_TRUE(c.stopped) << stopped.what();
      EXPECT_EQ(stopped.executable(), dir_ / "osascript");
    } catch (const SystemCheckError& error) {
      EXPECT_FALSE(c.stopped) << error.what();
      EXPECT_EQ(std::string(error.what()),
                "Не удалось установить Rosetta 2: Программа " + (dir_ / "osascript").string() +
                    " не завершилась за 300 мс и была остановлена (установка Rosetta 2 программой softwareupdate с "
                    "разрешения администратора).");
    }
    stopper = {};
    EXPECT_FALSE(notedProcesses().empty());
    for (pid_t pid : notedProcesses()) {
      EXPECT_TRUE(testkit::waitUntil([pid] { return !host::processIsAlive(pid); })) << pid;
    }
  }
}

TEST_F(RosettaInstallTest, AMissingInstallerIsReportedWithTheSystemsReason) {
  HostTools tools = HostTools::platformDefaults();
  tools.osascript = dir_ / "absent-osascript";
  EXPECT_EQ(failureMessage(SystemCheck(hostMachineFacts(), tools)),
            "Не удалось установить Rosetta 2: No such file or directory");
}

}  // namespace
}  // namespace basalt
