#pragma once

#include "basalt/wrapper/wrapper_types.h"
#include "command_texts.h"
#include "wrapper_command.h"

namespace treadbox::cli {

// Ends the operation's progress output, writes how the start of a program
// ended in the window's words for that operation, and returns its exit
// status: a program that runs (started now or already open) is success; one
// that has not shown yet has its own status, so a script can look later.
int showLaunch(WrapperSession& session, basalt::WrapperLaunchResult result, const launcher_texts::LaunchTexts& texts);

}  // namespace treadbox::cli
