#pragma once

#include <string>

namespace basalt {

// A new random (version 4) UUID in the standard upper-case text form,
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", from the system's secure random
// source. Throws std::runtime_error when no random bytes can be had.
std::string makeUUIDString();

}  // namespace basalt
