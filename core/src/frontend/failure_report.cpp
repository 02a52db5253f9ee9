#include "basalt/frontend/failure_report.h"

#include "basalt/update/app_updater_error.h"
#include "basalt/wrapper/wrapper_manager_error.h"

namespace basalt {

FailureReport describeFailure(const std::exception& error) {
  if (const auto* wrapper = dynamic_cast<const WrapperManagerError*>(&error)) {
    using Kind = WrapperManagerError::Kind;
    switch (wrapper->kind()) {
      case Kind::unsupportedOS:
      case Kind::unsupportedProcessor:
      case Kind::wineMissing:
      case Kind::wineTooOld:
      case Kind::no32BitWindowsPrograms:
      case Kind::insufficientDiskSpace:
      case Kind::wrapperInUse:
      case Kind::mostUnavailable:
      case Kind::closedDuringLaunch:
      case Kind::launchTimeout:
        return {wrapper->what(), wrapper->diagnosticCode()};
      default:
        return {genericFailureMessage, wrapper->diagnosticCode()};
    }
  }
  if (const auto* update = dynamic_cast<const AppUpdaterError*>(&error)) {
    // The updater refuses for the same reason as a wrapper operation (a
    // program of the wrapper runs), and support files it the same way.
    if (update->kind() == AppUpdaterError::Kind::wrapperInUse) {
      return {update->what(), WrapperManagerError::wrapperInUse().diagnosticCode()};
    }
    return {update->what(), "app_update"};
  }
  return {genericFailureMessage, "operation_failed"};
}

}  // namespace basalt
