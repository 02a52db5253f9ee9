#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "basalt/launcher/launcher.h"
#include "real_wine/drive_c.h"
#include "real_wine/publisher_site.h"
#include "testkit/scoped_env.h"
#include "testkit/test_environment.h"

namespace real_wine {

// A launcher as the product builds it on this machine: the host's own
// machine facts (the Linux profile and the machine's Wine), the platform's
// tools and the product's timing, with a temporary support root and a
// bundle whose components.json names the files of `site`. While it lives,
// HOME is a folder of its own, so that what Wine writes below HOME (the
// menu builder's entries) stays in the test's folder. Its prefix's
// programs are ended when it goes.
class MachineLauncher {
 public:
  explicit MachineLauncher(const PublisherSite& site);
  ~MachineLauncher();
  MachineLauncher(const MachineLauncher&) = delete;
  MachineLauncher& operator=(const MachineLauncher&) = delete;

  basalt::Launcher& launcher() { return *launcher_; }
  basalt::WrapperManager& manager() { return launcher_->wrapperManager(); }
  const basalt::ComponentsManifest& manifest() const { return *launcher_->manifest(); }
  const basalt::AppPaths& paths() const { return launcher_->paths(); }
  std::filesystem::path prefix() const { return paths().winePrefixDir(); }
  std::filesystem::path onDriveC(std::string_view windowsPath) const {
    return real_wine::onDriveC(paths(), windowsPath);
  }

 private:
  testkit::TestEnvironment environment_;
  testkit::ScopedEnv home_;
  std::unique_ptr<basalt::Launcher> launcher_;
};

}  // namespace real_wine
