#pragma once

// The Russian texts of the command line: the launcher's shared texts for
// states, steps and results (the window shows the same), and the few of
// the command line's own.

#include <string>

#include "basalt/frontend/launcher_texts.h"
#include "basalt/wrapper/wrapper_types.h"

namespace treadbox::cli {

namespace launcher_texts = basalt::launcher_texts;

namespace texts {

// The wrapper's install state for support staff.
std::string installState(const basalt::WrapperInstallState& state);
// The catalog's configured client differs from the game's folder.
std::string mismatchedClient(const std::string& expectedFolder);

extern const char* const stoppedWaiting;
extern const char* const rebuildNeedsWrapper;
extern const char* const rebuilt;

}  // namespace texts
}  // namespace treadbox::cli
