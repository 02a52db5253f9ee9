/*
 * Supplies the MachineFacts that describe the running machine: each query forwards to a host
 * function, and wineCandidates lists the places to look for Wine.
 */
#include "basalt/system/machine_facts.h"

#include <algorithm>
#include <system_error>

namespace basalt {
namespace {

class HostMachineFacts final : public MachineFacts {
 public:
  std::string machineName() const override { return host::machineName(); }
  host::OSVersion osVersion() const override { return host::osVersion(); }
  std::optional<host::VolumeCapacity> volumeCapacity(const std::filesystem::path& folder) const override {
    return host::volumeCapacity(folder);
  }
  host::RuntimeProfile runtimeProfile() const override { return host::nativeRuntime(); }
  std::string systemName() const override { return host::systemName(); }
  std::vector<std::filesystem::path> wineCandidates() const override {
    // The fixed locations come first, then the bin/wine of each /opt directory whose name starts
    // with "wine", in sorted order; existence is not checked here.
    std::vector<std::filesystem::path> candidates{"/usr/bin/wine", "/usr/local/bin/wine"};
    // WineHQ's packages install into /opt/wine-stable, /opt/wine-staging, ...
    std::vector<std::filesystem::path> optional;
    std::error_code error;
    // A missing or unreadable /opt sets error and ends the loop, leaving only the fixed locations.
    for (std::filesystem::directory_iterator entry("/opt", error), end; !error && entry != end;
         entry.increment(error)) {
      if (entry->path().filename().string().starts_with("wine")) optional.push_back(entry->path() / "bin" / "wine");
    }
    // Sorting makes the order independent of the order in which the directory is listed.
    std::sort(optional.begin(), optional.end());
    candidates.insert(candidates.end(), optional.begin(), optional.end());
    return candidates;
  }
  bool kernelRuns32BitX86Code() const override { return host::kernelRuns32BitX86Code(); }
};

}  // namespace

std::shared_ptr<const MachineFacts> hostMachineFacts() {
  // One shared instance, created on first call; function-local static initialization is
  // thread-safe.
  static const auto facts = std::make_shared<const HostMachineFacts>();
  return facts;
}

}  // namespace basalt
