#pragma once

#include <chrono>

namespace basalt {

// How long the wrapper's operations wait for its programs and how often they
// look; the product's values by default, shorter ones in tests.
struct WrapperTiming {
  // A started program must show within this limit, looked for at this pace.
  std::chrono::milliseconds launchTimeLimit{45'000};
  std::chrono::milliseconds launchPollInterval{650};
  // Wine's server outlives prefix creation for a few seconds.
  std::chrono::milliseconds prefixServerWait{20'000};
  std::chrono::milliseconds prefixServerPoll{100};
  // A .NET installer must finish within this limit, looked at this often.
  std::chrono::milliseconds frameworkInstallerTimeLimit{30 * 60 * 1000};
  std::chrono::milliseconds frameworkInstallerPoll{2'000};
};

}  // namespace basalt
