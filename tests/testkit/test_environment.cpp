/*
 * Implements the test fakes. FakeMachineFacts answers from fields that setters change under one
 * mutex, and its machineName() can block on a condition variable until hold(false).
 * TestEnvironment builds a launcher environment in a fresh temporary folder around one shared
 * FakeMachineFacts, and makes wrapper managers from it.
 */
#include "testkit/test_environment.h"

#include <utility>

namespace testkit {

std::string FakeMachineFacts::machineName() const {
  std::unique_lock lock(mutex_);
  // The call is counted before waiting, so heldCalls() sees callers that are blocked. The
  // predicate rechecks held_ after every wakeup, including spurious ones.
  ++heldCalls_;
  released_.wait(lock, [this] { return !held_; });
  --heldCalls_;
  return machineName_;
}

void FakeMachineFacts::hold(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  // The notify happens after the lock is released. hold(true) also notifies, which is harmless
  // because waiters find held_ still set and sleep again.
  released_.notify_all();
}

int FakeMachineFacts::heldCalls() const {
  std::lock_guard lock(mutex_);
  // While not held this reports 0, even though just-released calls may not yet have decremented
  // the count.
  return held_ ? heldCalls_ : 0;
}

basalt::host::OSVersion FakeMachineFacts::osVersion() const {
  std::lock_guard lock(mutex_);
  return osVersion_;
}

std::optional<basalt::host::VolumeCapacity> FakeMachineFacts::volumeCapacity(const std::filesystem::path&) const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

void FakeMachineFacts::setMachineName(std::string name) {
  std::lock_guard lock(mutex_);
  machineName_ = std::move(name);
}

void FakeMachineFacts::setOSVersion(basalt::host::OSVersion version) {
  std::lock_guard lock(mutex_);
  osVersion_ = version;
}

void FakeMachineFacts::setVolumeCapacity(std::optional<basalt::host::VolumeCapacity> capacity) {
  std::lock_guard lock(mutex_);
  capacity_ = capacity;
}

// The members are initialised in declaration order (dir_, then machine_, then environment_), so
// the paths built here can already use dir_.
TestEnvironment::TestEnvironment()
    : dir_("treadbox-environment"),
      machine_(std::make_shared<FakeMachineFacts>()),
      environment_{
          .paths = basalt::AppPaths(dir_ / "support"),
          .bundle = basalt::host::BundleLayout::forExecutable(dir_ / "Treadbox.app/Contents/MacOS/Treadbox"),
          .tools = basalt::HostTools::platformDefaults(),
          .machineFacts = machine_,
          .session = basalt::HttpSession(),
          .updateConfiguration = std::nullopt,
      } {
  for (const auto& folder :
       {environment_.bundle.macos, environment_.bundle.resources, environment_.bundle.frameworks}) {
    // create_directories also makes Treadbox.app/Contents along the way. The support folder is
    // deliberately not created.
    std::filesystem::create_directories(folder);
  }
}

basalt::WrapperManager TestEnvironment::wrapperManager(basalt::AppPaths paths,
                                                       std::optional<std::filesystem::path> hostResolverURL,
                                                       std::optional<std::filesystem::path> bundledResourcesURL,
                                                       const basalt::HostTools& tools,
                                                       basalt::WrapperTiming timing) const {
  // Each call builds a new Downloader on the environment's one HTTP session. The system check
  // receives this environment's FakeMachineFacts together with the given tools.
  return basalt::WrapperManager(std::move(paths), std::make_shared<const basalt::Downloader>(environment_.session),
                                basalt::SystemCheck(machine_, tools), std::move(hostResolverURL),
                                std::move(bundledResourcesURL), tools, timing);
}

}  // namespace testkit
