#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "basalt/host/host.h"
#include "basalt/host/host_tools.h"
#include "basalt/support/error.h"
#include "basalt/system/machine_facts.h"

namespace basalt {

// What keeps the machine from running the game.
enum class SystemIssue { unsupportedArchitecture, unsupportedOS, insufficientDiskSpace };

// The Mac's facts relevant to running the wrapper.
struct SystemReport {
  std::string architecture;
  bool isAppleSilicon = false;
  std::string osVersionString;
  bool isSupportedOS = false;
  int64_t freeDiskSpaceGB = 0;
  int64_t requiredDiskSpaceGB = 0;
  bool hasEnoughDiskSpace = false;
  bool isRosettaInstalled = false;

  // What keeps this machine from installing or playing, first match wins:
  // the chip, the system's version, and the free space while there is no
  // prefix yet (once it exists, the game's files are in place). The one
  // rule that the front ends and the installation both go by. Rosetta 2
  // is no issue but a step: the main action then prepares the Mac.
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

// Answers whether this Mac can run the wrapper. Stateless: every call reads
// the machine afresh.
class SystemCheck {
 public:
  static constexpr host::OSVersion minimumOS{14, 6, 0};
  static constexpr int64_t bytesPerGigabyte = 1'073'741'824;

  // `facts` is the machine that evaluate() reads; `tools` run the Rosetta 2
  // installation.
  SystemCheck(std::shared_ptr<const MachineFacts> facts, HostTools tools);

  // Never fails: unreadable facts give false or 0.
  SystemReport evaluate(int64_t requiredDiskSpaceGB, const std::filesystem::path& volume,
                        const std::filesystem::path& rosettaBinaryPath) const;
  std::string currentArchitecture() const;
  int64_t availableDiskSpaceGB(const std::filesystem::path& folder) const;

  // Asks the system, with the user's administrator approval, to install
  // Rosetta 2. Blocks until the installer ends; call it off the UI thread.
  // Throws SystemCheckError::rosettaInstallFailed.
  void installRosetta2() const;

  // Whole gigabytes free by the volume rule: the important-usage figure when
  // known, else the plain figure, else 0; never negative.
  static int64_t freeGigabytes(const std::optional<host::VolumeCapacity>& capacity);

 private:
  std::shared_ptr<const MachineFacts> facts_;
  HostTools tools_;
};

}  // namespace basalt
