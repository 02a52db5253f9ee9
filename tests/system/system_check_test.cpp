#include "basalt/system/system_check.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include "testkit/test_environment.h"

namespace basalt {
namespace {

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
  // behaves as the test says.
  SystemCheck checkWithStub(const std::string& behaviour) {
    testkit::writeScript(dir_ / "osascript", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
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
  struct Case {
    const char* behaviour;
    std::string message;
  } cases[] = {
      {"exit 1", "Не удалось установить Rosetta 2: "},
      {"printf '  execution error: User canceled. (-128)\\n' >&2; exit 1",
       "Не удалось установить Rosetta 2: execution error: User canceled. (-128)"},
      {"printf 'bad \\377 bytes' >&2; exit 1", "Не удалось установить Rosetta 2: Exit 1"},
      {"printf 'noise on stdout'; exit 7", "Не удалось установить Rosetta 2: "},
  };
  for (const auto& c : cases) EXPECT_EQ(failureMessage(checkWithStub(c.behaviour)), c.message) << c.behaviour;
}

TEST_F(RosettaInstallTest, AMissingInstallerIsReportedWithTheSystemsReason) {
  HostTools tools = HostTools::platformDefaults();
  tools.osascript = dir_ / "absent-osascript";
  EXPECT_EQ(failureMessage(SystemCheck(hostMachineFacts(), tools)),
            "Не удалось установить Rosetta 2: No such file or directory");
}

}  // namespace
}  // namespace basalt
