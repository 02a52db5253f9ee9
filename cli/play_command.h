#pragma once

#include "wrapper_command.h"

namespace treadbox::cli {

// `play`: starts the publisher's launcher in the wrapper and waits until it
// shows, with its steps and how the start ended.
int runPlay(const CommandOptions& options);

}  // namespace treadbox::cli
