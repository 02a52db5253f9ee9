#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "basalt/frontend/launcher_texts.h"
#include "basalt/frontend/main_action.h"
#include "basalt/system/system_check.h"
#include "basalt/wrapper/wrapper_manager_error.h"
#include "testkit/temp_dir.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

// A Linux machine whose Wine lives where the test puts it.
class LinuxMachine final : public MachineFacts {
 public:
  std::string machine = "x86_64";
  std::vector<fs::path> candidates;
  bool kernelRuns32Bit = true;
  int64_t freeBytes = 500LL << 30;

  std::string machineName() const override { return machine; }
  host::OSVersion osVersion() const override { return {6, 1, 0}; }
  std::optional<host::VolumeCapacity> volumeCapacity(const fs::path&) const override {
    return host::VolumeCapacity{std::nullopt, freeBytes};
  }
  host::RuntimeProfile runtimeProfile() const override { return host::RuntimeProfile::linuxWine; }
  std::string systemName() const override { return "Debian GNU/Linux 12 (bookworm), Linux 6.1.0"; }
  std::vector<fs::path> wineCandidates() const override { return candidates; }
  bool kernelRuns32BitX86Code() const override { return kernelRuns32Bit; }
};

// The first 20 bytes of an ELF program of the given class and machine.
void writeElfHeader(const fs::path& path, unsigned char elfClass, unsigned char machine) {
  fs::create_directories(path.parent_path());
  std::string header = {0x7f, 'E', 'L', 'F', static_cast<char>(elfClass), 1, 1, 0};
  header.resize(18, '\0');
  header += {static_cast<char>(machine), '\0'};
  testkit::writeFile(path, header);
}

constexpr unsigned char elf32 = 1, elf64 = 2, i386 = 3, x86_64 = 62;

// A Wine installed as Debian lays it out: <root>/bin/wine (a script that
// prints `versionOutput`) and, for 32-bit programs, <root>/lib/wine/wine.
fs::path installWine(const fs::path& root, std::string_view versionOutput) {
  fs::create_directories(root / "bin");
  testkit::writeScript(root / "bin" / "wine", "#!/bin/sh\n[ \"$1\" = --version ] || exit 2\nprintf '%s\\n' '" +
                                                  std::string(versionOutput) + "'\n");
  return root / "bin" / "wine";
}

class LinuxSystemCheckTest : public ::testing::Test {
 protected:
  SystemReport evaluate(fs::path chosenWine = {}) const {
    HostTools tools = HostTools::platformDefaults();
    tools.wine = std::move(chosenWine);
    return SystemCheck(machine_, tools).evaluate(50, dir_.path(), dir_ / "no-rosetta");
  }
  std::shared_ptr<LinuxMachine> machine_ = std::make_shared<LinuxMachine>();
  testkit::TempDir dir_;
};

TEST_F(LinuxSystemCheckTest, WineVersionIsTakenFromItsFirstWord) {
  struct Case {
    const char* output;
    std::optional<std::string> version;
  } cases[] = {
      {"wine-8.0 (Debian 8.0~repack-4)\n", "8.0"},
      {"wine-9.0-rc1\n", "9.0-rc1"},
      {"wine-8.21 (Staging)", "8.21"},
      {"wine-10.0", "10.0"},
      {"wine-\n", std::nullopt},
      {"wine-x.1\n", std::nullopt},
      {"Wine 8.0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemCheck::parseWineVersion(c.output), c.version) << c.output;
}

TEST_F(LinuxSystemCheckTest, EachFactOfTheMachineDecidesItsOwnIssue) {
  using Issue = std::optional<SystemIssue>;
  struct Case {
    const char* what;
    std::string machine = "x86_64";
    const char* versionOutput = "wine-8.0 (Debian 8.0~repack-4)";
    bool installed = true;
    bool kernelRuns32Bit = true;
    // The 32-bit loader: its ELF class and machine, none when 0.
    unsigned char loaderClass = elf32, loaderMachine = i386;
    int64_t freeGB = 500;
    std::string version = "8.0";
    bool runs32Bit = true;
    Issue issue;
  } cases[] = {
      {.what = "ready"},
      {.what = "a newer Wine", .versionOutput = "wine-9.0-rc1", .version = "9.0-rc1"},
      {.what = "ARM processor", .machine = "aarch64", .issue = SystemIssue::unsupportedArchitecture},
      {.what = "no Wine", .installed = false, .version = "", .runs32Bit = false, .issue = SystemIssue::wineMissing},
      {.what = "a Wine that names no version",
       .versionOutput = "something else",
       .version = "",
       .runs32Bit = false,
       .issue = SystemIssue::wineMissing},
      {.what = "Wine 7", .versionOutput = "wine-7.0", .version = "7.0", .issue = SystemIssue::wineTooOld},
      // Without 32-bit programs only a 32-bit installer is kept from running,
      // once it is downloaded and shows what it is.
      {.what = "kernel without 32-bit code", .kernelRuns32Bit = false, .runs32Bit = false},
      {.what = "no 32-bit loader", .loaderClass = 0, .runs32Bit = false},
      {.what = "a 64-bit program where the loader belongs",
       .loaderClass = elf64,
       .loaderMachine = x86_64,
       .runs32Bit = false},
      {.what = "too little space", .freeGB = 49, .issue = SystemIssue::insufficientDiskSpace},
  };
  int index = 0;
  for (const auto& c : cases) {
    fs::path root = dir_ / std::to_string(index++);
    fs::path wine = c.installed ? installWine(root, c.versionOutput) : root / "bin" / "wine";
    if (c.loaderClass != 0) writeElfHeader(root / "lib" / "wine" / "wine", c.loaderClass, c.loaderMachine);
    machine_->machine = c.machine;
    machine_->candidates = {dir_ / "nowhere" / "wine", wine};
    machine_->kernelRuns32Bit = c.kernelRuns32Bit;
    machine_->freeBytes = c.freeGB << 30;

    SystemReport report = evaluate();
    EXPECT_EQ(report.runtime, host::RuntimeProfile::linuxWine) << c.what;
    EXPECT_EQ(report.wine, c.installed ? wine : fs::path()) << c.what;
    EXPECT_EQ(report.wineVersion, c.version) << c.what;
    EXPECT_EQ(report.runs32BitWindowsPrograms, c.runs32Bit) << c.what;
    EXPECT_EQ(report.blockingIssue(false), c.issue) << c.what;
    // Linux needs no Rosetta 2 and no system version: the main action never
    // prepares a Mac.
    EXPECT_TRUE(report.isRosettaInstalled) << c.what;
    EXPECT_TRUE(report.isSupportedOS) << c.what;
    EXPECT_EQ(decideMainAction(report, {}, std::nullopt).kind, MainAction::Kind::install) << c.what;
  }
}

TEST_F(LinuxSystemCheckTest, FreeSpaceStopsCountingOnceThePrefixExists) {
  machine_->candidates = {installWine(dir_ / "w", "wine-8.0")};
  writeElfHeader(dir_ / "w" / "lib" / "wine" / "wine", elf32, i386);
  machine_->freeBytes = 1LL << 30;
  SystemReport report = evaluate();
  EXPECT_EQ(report.blockingIssue(false), SystemIssue::insufficientDiskSpace);
  EXPECT_EQ(report.blockingIssue(true), std::nullopt);
  EXPECT_FALSE(report.isReadyForInstall());
}

TEST_F(LinuxSystemCheckTest, TheUsersWineIsTheOnlyOneLookedAt) {
  fs::path usual = installWine(dir_ / "usual", "wine-8.0");
  fs::path chosen = installWine(dir_ / "chosen", "wine-9.5");
  machine_->candidates = {usual};
  EXPECT_EQ(evaluate().wine, usual);
  SystemReport report = evaluate(chosen);
  EXPECT_EQ(report.wine, chosen);
  EXPECT_EQ(report.wineVersion, "9.5");
  // A chosen Wine that is not there is missing, whatever else is installed.
  EXPECT_EQ(evaluate(dir_ / "gone" / "wine").blockingIssue(true), SystemIssue::wineMissing);
}

TEST_F(LinuxSystemCheckTest, WinesOwnLayoutKeepsThe32BitLoaderInI386Unix) {
  machine_->candidates = {installWine(dir_ / "w", "wine-8.0")};
  writeElfHeader(dir_ / "w" / "lib" / "wine" / "i386-unix" / "wine", elf32, i386);
  SystemReport report = evaluate();
  EXPECT_TRUE(report.runs32BitWindowsPrograms);
  EXPECT_EQ(report.blockingIssue(false), std::nullopt);
}

TEST(RealWine, TheMachinesOwnWineIsFoundAndItsVersionRead) {
  if (!fs::exists("/usr/bin/wine")) GTEST_SKIP() << "no Wine installed";
  HostTools tools = HostTools::platformDefaults();
  SystemReport report = SystemCheck(hostMachineFacts(), tools).evaluate(1, "/tmp", "/nonexistent");
  EXPECT_EQ(report.runtime, host::RuntimeProfile::linuxWine);
  EXPECT_EQ(report.wine, "/usr/bin/wine");
  EXPECT_TRUE(report.wineVersion.starts_with("8.") || report.wineVersion.starts_with("9.") ||
              report.wineVersion.starts_with("10."))
      << report.wineVersion;
  EXPECT_TRUE(report.isSupportedWine);
  // 32-bit programs need Debian's 32-bit loader and a kernel that runs it.
  EXPECT_EQ(report.runs32BitWindowsPrograms, host::kernelRuns32BitX86Code() && fs::exists("/usr/lib/wine/wine"));
  EXPECT_NE(report.systemName.find("Linux"), std::string::npos);
}

}  // namespace
}  // namespace basalt
