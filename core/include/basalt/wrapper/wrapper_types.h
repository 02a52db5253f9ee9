#pragma once

// The vocabulary of the wrapper operations: what is installed, how far an
// operation has got, how a start ended and how far the mod catalog is.

#include <functional>
#include <string>

namespace basalt {

// What is installed in the wrapper.
struct WrapperInstallState {
  enum class Kind {
    ready,                    // prefix and publisher's launcher are there
    notInstalled,             // no prefix (no drive_c)
    wrapperReadyNeedsClient,  // prefix without the publisher's launcher
  };

  Kind kind = Kind::notInstalled;
  // For `ready`: the launcher's path below drive_c, starting with "/".
  std::string executableRelativePath;

  static WrapperInstallState ready(std::string executableRelativePath) {
    return {Kind::ready, std::move(executableRelativePath)};
  }
  static WrapperInstallState notInstalled() { return {Kind::notInstalled, {}}; }
  static WrapperInstallState wrapperReadyNeedsClient() { return {Kind::wrapperReadyNeedsClient, {}}; }

  bool operator==(const WrapperInstallState&) const = default;
};

// Progress of a wrapper operation, reported through the step callback. The
// user-visible texts belong to the application.
struct WrapperStep {
  enum class Kind {
    downloading,
    checkingSystem,
    unpackingWrapper,
    installingDXMT,
    creatingPrefix,
    preparingMost,
    launchingInstaller,
    launchingClient,
  };

  Kind kind = Kind::checkingSystem;
  // For `downloading`: the batch's label and its overall fraction, 0 to 1.
  std::string name;
  double progress = 0;

  static WrapperStep downloading(std::string name, double progress) {
    return {Kind::downloading, std::move(name), progress};
  }
  // Any step without a payload.
  static WrapperStep plain(Kind kind) { return {kind, {}, 0}; }

  bool operator==(const WrapperStep&) const = default;
};

// How starting a program in the wrapper ended.
enum class WrapperLaunchResult {
  requested,       // the expected program runs
  alreadyRunning,  // it ran before anything was started
  starting,        // the wrapper still runs, the program was not seen yet
};

// How far the mod catalog is, in this order.
enum class MostAvailability {
  needsGame,
  needsCompatibility,
  needsInstaller,
  installing,
  installed,
};

// The two callbacks of every long wrapper operation. Both may be called from
// any thread (download progress arrives on the downloader's), must return
// promptly and must not call back into the manager.
using WrapperStepHandler = std::function<void(const WrapperStep&)>;
// One Russian line for the user's log, without time stamp or line break.
using WrapperLogHandler = std::function<void(const std::string&)>;

}  // namespace basalt
