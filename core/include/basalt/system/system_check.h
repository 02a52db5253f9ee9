#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"
#include "basalt/support/error.h"
#include "basalt/system/machine_facts.h"

namespace basalt {

// What keeps the machine from running the game. The last three are the
// Linux profile's: no Wine that runs, a Wine older than 8, a Wine (or a
// kernel) that cannot run the publisher's installer when it is a 32-bit
// program (which only the installer itself shows, once it is downloaded).
enum class SystemIssue {
  unsupportedArchitecture,
  unsupportedOS,
  insufficientDiskSpace,
  wineMissing,
  wineTooOld,
  no32BitWindowsPrograms,
};

// The machine's facts relevant to running the game.
struct SystemReport {
  host::RuntimeProfile runtime = host::RuntimeProfile::macOS;
  // The installed system as a person names it ("macOS 15.0.0",
  // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64").
  std::string systemName;
  std::string architecture;
  bool isAppleSilicon = false;
  std::string osVersionString;
  bool isSupportedOS = false;
  int64_t freeDiskSpaceGB = 0;
  int64_t requiredDiskSpaceGB = 0;
  bool hasEnoughDiskSpace = false;
  // Always true on Linux, where nothing needs preparing.
  bool isRosettaInstalled = false;

  // Linux: the machine's own Wine. Where it was found (empty: nowhere), its
  // version as `wine --version` names it ("8.0"; empty when it did not
  // answer), whether that is at least SystemCheck::minimumWineMajor, and
  // whether it can run 32-bit Windows programs.
  std::filesystem::path wine;
  std::string wineVersion;
  bool isSupportedWine = false;
  bool runs32BitWindowsPrograms = false;

  // What keeps this machine from installing or playing, first match wins:
  // the processor, the system's version (Mac) or its Wine (Linux: a Wine
  // that runs and its version), and the free space while
  // there is no prefix yet (once it exists, the game's files are in place).
  // The one rule that the front ends and the installation both go by.
  // Rosetta 2 is no issue but a step: the main action then prepares the Mac.
  std::optional<SystemIssue> blockingIssue(bool prefixExists) const;
  bool isReadyForInstall() const { return !blockingIssue(false) && isRosettaInstalled; }
  bool operator==(const SystemReport&) const = default;
};

class SystemCheckError : public Error {
 public:
  enum class Kind { rosettaInstallFailed };

  static SystemCheckError rosettaInstallFailed(std::string reason);

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }

 private:
  SystemCheckError(Kind kind, std::string payload, const std::string& message)
      : Error(message), kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

// Answers whether this machine can run the game, by its runtime profile: the
// wrapper on a Mac, the machine's own Wine on Linux. Stateless: every call
// reads the machine afresh.
class SystemCheck {
 public:
  static constexpr host::OSVersion minimumOS{14, 6, 0};
  static constexpr int64_t bytesPerGigabyte = 1'073'741'824;
  static constexpr int minimumWineMajor = 8;
  // How long `wine --version` may take; it answers in well under a second.
  static constexpr std::chrono::seconds wineVersionLimit{10};
  // How long the Rosetta 2 installation may take: the administrator's
  // password dialog waits for the user first, then softwareupdate downloads
  // and installs a package of a few hundred megabytes (300 MB take 20
  // minutes at 2 Mbit/s).
  static constexpr std::chrono::minutes rosettaInstallLimit{30};

  // `facts` is the machine that evaluate() reads; `tools` run the Rosetta 2
  // installation and name the user's choice of Wine (HostTools::wine).
  SystemCheck(std::shared_ptr<const MachineFacts> facts, HostTools tools);

  // Never fails: unreadable facts give false or 0. On Linux it runs
  // `wine --version` (within wineVersionLimit) and ignores
  // `rosettaBinaryPath`.
  SystemReport evaluate(int64_t requiredDiskSpaceGB, const std::filesystem::path& volume,
                        const std::filesystem::path& rosettaBinaryPath) const;
  std::string currentArchitecture() const;
  // The machine's Wine that the Linux profile runs: the user's choice
  // (HostTools::wine) when it is an executable, else the first one found
  // where Wine is usually installed; empty when there is none.
  std::filesystem::path machineWine() const;
  int64_t availableDiskSpaceGB(const std::filesystem::path& folder) const;

  // Asks the system, with the user's administrator approval, to install
  // Rosetta 2. Blocks until the installer ends, for `limit` at most and
  // until `stop`; call it off the UI thread. At either, the installer's
  // process group is ended. Throws SystemCheckError::rosettaInstallFailed
  // (a time-out among its causes, naming the tool and what it did) and
  // ToolStopped on a stop.
  void installRosetta2(std::stop_token stop = {}, std::chrono::milliseconds limit = rosettaInstallLimit) const;

  // Whole gigabytes free by the volume rule: the important-usage figure when
  // known, else the plain figure, else 0; never negative.
  static int64_t freeGigabytes(const std::optional<host::VolumeCapacity>& capacity);

  // The version in the first line of `wine --version`'s output, without the
  // "wine-" prefix and what follows the first space ("wine-8.0 (Debian
  // 8.0~repack-4)" gives "8.0"); nullopt when the output is not a version.
  static std::optional<std::string> parseWineVersion(std::string_view output);

 private:
  void evaluateWine(SystemReport& report) const;

  std::shared_ptr<const MachineFacts> facts_;
  HostTools tools_;
};

}  // namespace basalt
