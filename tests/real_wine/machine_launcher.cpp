/*
 * Builds a Launcher on the host's own machine facts, over a temporary environment whose HOME
 * folder and manifest the constructor prepares before the Launcher is made.
 */
#include "real_wine/machine_launcher.h"

#include "basalt/system/machine_facts.h"
#include "real_wine/wine_commands.h"

namespace real_wine {
namespace fs = std::filesystem;

MachineLauncher::MachineLauncher(const PublisherSite& site) : home_("HOME", (environment_.root() / "home").c_str()) {
  fs::create_directories(environment_.root() / "home");
  site.writeManifest(environment_.bundle().resources);
  // Filled in before the Launcher below is handed this environment.
  environment_.environment().machineFacts = basalt::hostMachineFacts();
  launcher_ = std::make_unique<basalt::Launcher>(environment_.environment());
}

MachineLauncher::~MachineLauncher() { endPrefix(prefix()); }

}  // namespace real_wine
