#pragma once

#include "basalt/frontend/main_action.h"
#include "wrapper_command.h"

namespace treadbox::cli {

// Refuses, as the window does by a disabled button or another action, an
// `install` or `play` that the window would not run now.
void requireRunnableMainAction(WrapperSession& session);

}  // namespace treadbox::cli
