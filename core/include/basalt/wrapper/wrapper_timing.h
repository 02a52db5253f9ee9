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
  // Wine's server and its own services (services.exe, explorer.exe, ...)
  // stay a few seconds after the last program ends; a press in those
  // seconds waits this long at most for them, looked at this often.
  std::chrono::milliseconds wineLingerWait{10'000};
  std::chrono::milliseconds wineLingerPoll{250};
  // A .NET installer must finish within this limit, looked at this often.
  std::chrono::milliseconds frameworkInstallerTimeLimit{30 * 60 * 1000};
  std::chrono::milliseconds frameworkInstallerPoll{2'000};

  // How long each outside tool may run before its whole process group is
  // ended and the operation fails naming it. Generous for a slow disk, far
  // from what a tool that works needs:
  // unpacking an archive of a few hundred MB (tar) takes seconds to a minute;
  std::chrono::milliseconds unpackTimeLimit{15 * 60 * 1000};
  // the deep ad hoc signature of the whole wrapper, thousands of files;
  std::chrono::milliseconds bundleSigningTimeLimit{10 * 60 * 1000};
  // one file's signature or its check, the quarantine attribute;
  std::chrono::milliseconds quickToolTimeLimit{2 * 60 * 1000};
  // Wine making a new prefix, 10 to 60 s, longer on a first start;
  std::chrono::milliseconds prefixCreationTimeLimit{5 * 60 * 1000};
  // one process listing (lsof), well under a second.
  std::chrono::milliseconds processListTimeLimit{30'000};
};

}  // namespace basalt
