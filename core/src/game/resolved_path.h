#pragma once

#include <filesystem>
#include <optional>

namespace basalt::game {

// `path` made absolute and standardised with every symbolic link along it
// resolved, as realpath(3) does, but also when its tail does not exist and
// when a link dangles (the link's destination is followed all the same, so a
// dangling link cannot hide where a path really leads). Nothing when a link
// loops or a component cannot be examined.
std::optional<std::filesystem::path> resolveSymlinks(const std::filesystem::path& path);

// Whether `path` lies strictly below `folder` (both resolved).
bool isStrictlyInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace basalt::game
