#include "basalt/system/machine_facts.h"

namespace basalt {
namespace {

class HostMachineFacts final : public MachineFacts {
 public:
  std::string machineName() const override { return host::machineName(); }
  host::OSVersion osVersion() const override { return host::osVersion(); }
  std::optional<host::VolumeCapacity> volumeCapacity(const std::filesystem::path& folder) const override {
    return host::volumeCapacity(folder);
  }
};

}  // namespace

std::shared_ptr<const MachineFacts> hostMachineFacts() {
  static const auto facts = std::make_shared<const HostMachineFacts>();
  return facts;
}

}  // namespace basalt
