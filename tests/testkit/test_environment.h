#pragma once

// The launcher's environment for tests: the fakes stand in where a test
// cannot choose the real thing (the machine's chip, OS and free space), and
// everything else is real (temporary folders, the system's tools, a fresh
// HTTP client).

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "basalt/launcher/launcher_environment.h"
#include "basalt/system/machine_facts.h"
#include "basalt/wrapper/wrapper_manager.h"
#include "testkit/temp_dir.h"

namespace testkit {

// A machine that a test describes: an Apple Silicon Mac on macOS 15.0 with
// 500 GiB free on every volume until a setter says otherwise. The setters
// may be called while services read it on other threads.
class FakeMachineFacts final : public basalt::MachineFacts {
 public:
  static constexpr int64_t defaultFreeBytes = 500LL << 30;

  std::string machineName() const override;
  basalt::host::OSVersion osVersion() const override;
  std::optional<basalt::host::VolumeCapacity> volumeCapacity(const std::filesystem::path& folder) const override;

  void setMachineName(std::string name);
  void setOSVersion(basalt::host::OSVersion version);
  // nullopt: no volume can be queried.
  void setVolumeCapacity(std::optional<basalt::host::VolumeCapacity> capacity);
  // While held, machineName() waits until the hold ends: an evaluation of
  // the Mac that takes its time. heldCalls() counts the calls waiting.
  void hold(bool held);
  int heldCalls() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  bool held_ = false;
  mutable int heldCalls_ = 0;
  std::string machineName_ = "arm64";
  basalt::host::OSVersion osVersion_{15, 0, 0};
  std::optional<basalt::host::VolumeCapacity> capacity_ =
      basalt::host::VolumeCapacity{defaultFreeBytes, defaultFreeBytes};
};

// A complete launcher environment in a fresh temporary folder:
//   support/                       the support root (not created: a first start finds none)
//   Treadbox.app/Contents/         the application bundle, with empty MacOS,
//                                  Resources and Frameworks folders and no Info.plist
// with the system's own tools (real `lsof`, `tar`, `sh`), a FakeMachineFacts,
// a fresh HTTP session and updates off. Tests change the record before
// building services from it.
class TestEnvironment {
 public:
  TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  // The record; a launcher copies it when it is built.
  basalt::LauncherEnvironment& environment() { return environment_; }
  const basalt::LauncherEnvironment& environment() const { return environment_; }
  const basalt::AppPaths& paths() const { return environment_.paths; }
  const basalt::host::BundleLayout& bundle() const { return environment_.bundle; }
  FakeMachineFacts& machine() const { return *machine_; }
  // The temporary folder that holds everything.
  const std::filesystem::path& root() const { return dir_.path(); }

  // A wrapper manager on `paths` with the given host-fix library, resources
  // and tools: its own downloader on this environment's session, and a
  // process monitor and a system check on `tools` and this machine.
  basalt::WrapperManager wrapperManager(basalt::AppPaths paths, std::optional<std::filesystem::path> hostResolverURL,
                                        std::optional<std::filesystem::path> bundledResourcesURL,
                                        const basalt::HostTools& tools, basalt::WrapperTiming timing = {}) const;

 private:
  TempDir dir_;
  std::shared_ptr<FakeMachineFacts> machine_;
  basalt::LauncherEnvironment environment_;
};

}  // namespace testkit
