/*
 * Sets up UTS and network namespaces for the whole test process once, before the first test, and
 * keeps in unavailableReason why they are missing when a step fails. Tests read that reason
 * through privateNetworkUnavailable and skip. The environment is registered with GoogleTest during
 * static initialisation, so the string reads "not set up yet" until SetUp has run. setHostName and
 * configureInterfaces then change only these namespaces. configureInterfaces first resets both
 * veth ends and lo's global addresses, so each test starts from the same interfaces.
 */
#include "private_network.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "basalt/host/process.h"

namespace palisade_test {
namespace {

// A function-local static, so the string is built on first use whatever the order of static
// initialisation across files.
std::string& unavailableReason() {
  static std::string reason = "not set up yet";
  return reason;
}

void runIp(const std::vector<std::string>& commands) {
  std::string batch;
  for (const auto& command : commands) batch += command + "\n";
  auto result =
      basalt::runToCompletion({.executable = PALISADE_IP_TOOL, .arguments = {"-batch", "-"}, .standardInput = batch});
  if (!result.succeeded()) throw std::runtime_error("ip failed: " + result.standardError);
}

class PrivateNetwork : public testing::Environment {
 public:
  void SetUp() override {
    if (std::string(PALISADE_IP_TOOL).empty()) {
      unavailableReason() = "the ip tool (iproute2) is not installed";
      return;
    }
    // The calling process moves into the new namespaces, and every child it starts later inherits
    // them, including the ip tool that runIp runs, so its commands act on the private interfaces
    // only.
    if (unshare(CLONE_NEWUTS | CLONE_NEWNET) != 0) {
      unavailableReason() = std::string("unshare: ") + std::strerror(errno) + " (needs root or CAP_SYS_ADMIN)";
      return;
    }
    try {
      // The peer of a veth pair is registered first, so utun3 gets the lower
      // index and the system lists it before en0.
      runIp({"link add en0 type veth peer name utun3", "link set lo up"});
    } catch (const std::exception& error) {
      unavailableReason() = std::string("cannot create the veth pair en0/utun3: ") + error.what();
      return;
    }
    // Only this success path leaves the reason empty, and an empty reason is what lets tests run.
    unavailableReason().clear();
  }
};

[[maybe_unused]] const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new PrivateNetwork);

}  // namespace

const std::string& privateNetworkUnavailable() { return unavailableReason(); }

void setHostName(const std::string& name) {
  if (sethostname(name.data(), name.size()) != 0) {
    throw std::system_error(errno, std::generic_category(), "sethostname " + name);
  }
}

void configureInterfaces(const std::vector<std::string>& commands) {
  std::vector<std::string> all{"link set en0 down", "link set utun3 down", "address flush dev en0",
                               "address flush dev utun3", "address flush dev lo scope global"};
  all.insert(all.end(), commands.begin(), commands.end());
  runIp(all);
}

}  // namespace palisade_test
