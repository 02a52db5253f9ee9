// treadbox-cli's own command line on a machine that the test describes: the
// launcher's environment is this process's, with the built bundle of the
// real treadbox-cli and a fake machine read from the environment variables
// TESTBED_CHIP (default "arm64"), TESTBED_OS ("15.0"), TESTBED_ROSETTA
// ("1": installed) and TESTBED_FREE_GB (500). Only the tests start it; a
// test may copy it into a bundle of its own.

#include <cstdlib>
#include <memory>
#include <string>

#include "basalt/host/host.h"
#include "basalt/update/app_updater.h"
#include "cli_app.h"
#include "testkit/test_environment.h"

namespace {

std::string variable(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// The bundle the test bed runs from when a test copied it into one (with a
// components.json of the test's), else the built bundle.
basalt::host::BundleLayout testbedBundle() {
  const std::filesystem::path executable = basalt::host::executablePath();
  if (executable.parent_path().filename() == "MacOS") return basalt::host::BundleLayout::forExecutable(executable);
  return basalt::host::BundleLayout::forExecutable(std::filesystem::path(TREADBOX_BUNDLE_DIR) /
                                                   "Contents/MacOS/treadbox-cli");
}

basalt::LauncherEnvironment testbedEnvironment(std::optional<std::filesystem::path> supportRoot) {
  basalt::LauncherEnvironment environment = basalt::LauncherEnvironment::platform(std::move(supportRoot));
  environment.bundle = testbedBundle();
  environment.updateConfiguration = basalt::AppUpdater::loadDefaultConfiguration(environment.bundle);

  auto machine = std::make_shared<testkit::FakeMachineFacts>();
  machine->setMachineName(variable("TESTBED_CHIP", "arm64"));
  machine->setOSVersion(basalt::host::OSVersion::parse(variable("TESTBED_OS", "15.0")));
  const int64_t freeBytes = std::stoll(variable("TESTBED_FREE_GB", "500")) << 30;
  machine->setVolumeCapacity(basalt::host::VolumeCapacity{freeBytes, freeBytes});
  environment.machineFacts = machine;
  // Rosetta 2 counts as installed exactly when its translator exists.
  environment.tools.rosetta = variable("TESTBED_ROSETTA", "1") == "1" ? basalt::host::executablePath()
                                                                      : std::filesystem::path("/nonexistent/rosetta");
  return environment;
}

}  // namespace

int main(int argc, char** argv) { return treadbox::cli::runCli(argc, argv, testbedEnvironment); }
