#pragma once

// The publisher's Windows programs that the wrapper knows by their fixed file
// names (the installer and the launcher are named by the manifest), and where
// its launcher installs itself.

#include <filesystem>
#include <optional>
#include <string_view>

namespace basalt {

inline constexpr std::string_view kGameExecutableName = "Tanki.exe";
inline constexpr std::string_view kMostExecutableName = "Tanki.Most.exe";

// The publisher's launcher `name`: its default places first ("Program Files",
// then "Program Files (x86)", + "/Lesta/GameCenter/" + name), so the common
// case walks none of the game's many files; otherwise the first regular file
// below `root` whose name equals `name` ignoring case, not looking into
// hidden entries.
std::optional<std::filesystem::path> findExecutable(std::string_view name, const std::filesystem::path& root);

}  // namespace basalt
