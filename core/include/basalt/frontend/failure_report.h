#pragma once

#include <exception>
#include <string>

namespace basalt {

// How both front ends present an action that failed: the message the user
// sees and the short code that the support report records.
struct FailureReport {
  std::string message;
  std::string code;
};

// The message shown where an error's own words would not help the user.
inline constexpr const char* genericFailureMessage =
    "Не удалось завершить действие. Повторите попытку или сохраните отчёт для поддержки.";

// Wrapper errors whose words tell the user what to do (a system or a Wine
// to install or update, a processor that cannot run the game, too little
// disk space, a program to close, the mod catalog's environment, a start
// that ended or is still under way) and the updater's errors are shown as
// they are; every other failure gets the generic message. The code is the
// wrapper error's diagnostic code, "app_update" for the updater
// ("session_in_use" when it refuses because a program of the wrapper runs,
// as the wrapper operations do), else "operation_failed".
FailureReport describeFailure(const std::exception& error);

}  // namespace basalt
