/*
 * Maps the install-state and catalog-availability enums to fixed string literals, one per case, so
 * callers get static text that they never free. A value outside the declared cases falls out of
 * the switch and gets the fallback name.
 */
#include "state_names.h"

namespace treadbox::app {

const char* installStateName(basalt::WrapperInstallState::Kind kind) {
  using Kind = basalt::WrapperInstallState::Kind;
  switch (kind) {
    case Kind::ready:
      return "ready";
    case Kind::notInstalled:
      return "notInstalled";
    case Kind::wrapperReadyNeedsClient:
      return "wrapperReadyNeedsClient";
  }
  // This is reached only with a value outside the enum's cases, which then reads as not installed.
  return "notInstalled";
}

const char* mostName(basalt::MostAvailability most) {
  using basalt::MostAvailability;
  switch (most) {
    case MostAvailability::needsGame:
      return "needsGame";
    case MostAvailability::needsCompatibility:
      return "needsCompatibility";
    case MostAvailability::needsInstaller:
      return "needsInstaller";
    case MostAvailability::installing:
      return "installing";
    case MostAvailability::installed:
      return "installed";
  }
  return "needsGame";
}

}  // namespace treadbox::app
