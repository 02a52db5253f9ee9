#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "basalt/host/host_tools.h"

namespace updatetest {

// Ends a replace script and everything it started at a chosen call of a
// command it runs, the way a shutdown or a forced quit would: SIGKILL to the
// script's process group (the script must lead one, as runToCompletion
// arranges). The watched commands are mv and rm, reached through PATH, and
// the ditto and open tools; each goes through a shim in one folder that
// notes its name and then runs the real command.
class KillSwitch {
 public:
  enum class Moment {
    // Part of the call's work is done: ditto has copied the tree without its
    // MacOS folder, rm has removed only the MacOS folders of its trees; mv
    // and open have done nothing, a rename being all or nothing.
    during,
    // The call has finished.
    after,
  };

  // `tools` are the tools the shims stand in front of.
  KillSwitch(std::filesystem::path folder, const basalt::HostTools& tools);

  // `tools` with ditto and open through the shims.
  basalt::HostTools tools() const;
  // The environment a script runs with so that mv and rm go through the shims.
  std::map<std::string, std::string> environment() const;

  // Kills the next run at the `occurrence`-th call (counting from 1) of
  // `command` ("mv", "rm", "ditto", "open"), or of any of them when `command`
  // is empty. Forgets the calls noted so far.
  void arm(const std::string& command, int occurrence, Moment moment) const;
  // Lets every later call run.
  void disarm() const;
  // The commands called since the last arming, in order.
  std::vector<std::string> calls() const;

 private:
  std::filesystem::path folder_;
  basalt::HostTools tools_;
};

}  // namespace updatetest
