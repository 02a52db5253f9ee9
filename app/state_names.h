#pragma once

// The names of the wrapper's states exactly as the core declares their
// cases: what the window compares against and the support report records.

#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::app {

const char* installStateName(basalt::WrapperInstallState::Kind kind);
const char* mostName(basalt::MostAvailability most);

}  // namespace treadbox::app
