#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "basalt/host/host.h"

namespace basalt {

// The facts about the machine that the system check reads. The host's own
// facts come from hostMachineFacts(); tests substitute another machine. A
// machine that names no runtime profile is a Mac.
class MachineFacts {
 public:
  virtual ~MachineFacts() = default;
  virtual std::string machineName() const = 0;
  virtual host::OSVersion osVersion() const = 0;
  virtual std::optional<host::VolumeCapacity> volumeCapacity(const std::filesystem::path& folder) const = 0;

  // How this machine runs the game's Windows programs.
  virtual host::RuntimeProfile runtimeProfile() const { return host::RuntimeProfile::macOS; }
  // The installed system as a person names it (host::systemName()).
  virtual std::string systemName() const { return "macOS " + osVersion().text(); }
  // Where the machine's own Wine may be installed, in the order to try:
  // /usr/bin/wine, /usr/local/bin/wine, then /opt/wine*/bin/wine by name.
  virtual std::vector<std::filesystem::path> wineCandidates() const { return {}; }
  // Whether the kernel runs 32-bit x86 programs (host::kernelRuns32BitX86Code()).
  virtual bool kernelRuns32BitX86Code() const { return false; }
};

std::shared_ptr<const MachineFacts> hostMachineFacts();

}  // namespace basalt
