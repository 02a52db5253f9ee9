#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "basalt/host/host.h"

namespace basalt {

// The facts about the machine that the system check reads. The host's own
// facts come from hostMachineFacts(); tests substitute another machine.
class MachineFacts {
 public:
  virtual ~MachineFacts() = default;
  virtual std::string machineName() const = 0;
  virtual host::OSVersion osVersion() const = 0;
  virtual std::optional<host::VolumeCapacity> volumeCapacity(const std::filesystem::path& folder) const = 0;
};

std::shared_ptr<const MachineFacts> hostMachineFacts();

}  // namespace basalt
