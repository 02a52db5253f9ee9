#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "basalt/support/error.h"
#include "basalt/system/system_check.h"

namespace basalt {

// The error of every wrapper operation: a case, its payload and the Russian
// user message, which message() builds for all cases in one place.
class WrapperManagerError : public Error {
 public:
  enum class Kind {
    unsupportedArchitecture,
    unsupportedOS,
    insufficientDiskSpace,
    commandFailed,
    invalidArchiveLayout,
    clientExecutableNotFound,
    rosettaMissing,
    wrapperInUse,
    missingHostResolver,
    mostUnavailable,
    closedDuringLaunch,
    launchTimeout,
    unsupportedProcessor,
    wineMissing,
    wineTooOld,
    no32BitWindowsPrograms,
  };

  struct DiskSpace {
    int64_t availableGB = 0;
    int64_t requiredGB = 0;
    bool operator==(const DiskSpace&) const = default;
  };

  // A command-line tool that ended with a non-zero status.
  struct CommandFailure {
    std::string command;  // the executable path that was run
    int32_t exitCode = 0;
    std::string standardError;  // its error output, trimmed
    bool operator==(const CommandFailure&) const = default;
  };

  // Nothing; or a text (the architecture name, the system's version, the archive detail sentence,
  // the executable's file name); or one of the records above.
  using Payload = std::variant<std::monostate, std::string, DiskSpace, CommandFailure>;

  static WrapperManagerError unsupportedArchitecture(std::string architecture);
  // `version`: the system's version as found, "14.5.0".
  static WrapperManagerError unsupportedOS(std::string version);
  static WrapperManagerError insufficientDiskSpace(int64_t availableGB, int64_t requiredGB);
  static WrapperManagerError commandFailed(std::string command, int32_t exitCode, std::string standardError);
  static WrapperManagerError invalidArchiveLayout(std::string detail);
  static WrapperManagerError clientExecutableNotFound(std::string fileName);
  static WrapperManagerError rosettaMissing();
  static WrapperManagerError wrapperInUse();
  static WrapperManagerError missingHostResolver();
  static WrapperManagerError mostUnavailable();
  static WrapperManagerError closedDuringLaunch();
  static WrapperManagerError launchTimeout();
  // The Linux runtime profile's refusals: a processor other than x86-64
  // (`architecture` as found), no Wine that runs, a Wine older than 8
  // (`version` as it names itself), no 32-bit Windows programs.
  static WrapperManagerError unsupportedProcessor(std::string architecture);
  static WrapperManagerError wineMissing();
  static WrapperManagerError wineTooOld(std::string version);
  static WrapperManagerError no32BitWindowsPrograms();
  // The refusal for what keeps the machine of `report` from the game.
  static WrapperManagerError forSystemIssue(SystemIssue issue, const SystemReport& report);

  Kind kind() const { return kind_; }
  const Payload& payload() const { return payload_; }
  // The short code a support report records for this failure
  // ("session_in_use", "launch_exit_-9", ...).
  std::string diagnosticCode() const;

  // The user message of a case with its payload spliced in.
  static std::string message(Kind kind, const Payload& payload);

 private:
  WrapperManagerError(Kind kind, Payload payload);

  Kind kind_;
  Payload payload_;
};

}  // namespace basalt
