#pragma once

#include <string_view>

namespace basalt {

// The publisher's Windows programs that the wrapper manager knows by their
// fixed file names; the installer and the launcher are named by the manifest.
inline constexpr std::string_view kGameExecutableName = "Tanki.exe";
inline constexpr std::string_view kMostExecutableName = "Tanki.Most.exe";

}  // namespace basalt
