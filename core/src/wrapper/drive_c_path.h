#pragma once

// Where a program of the prefix lies on drive C. Wine runs a program by its
// path below drive_c, so a program counts as part of the prefix only when it
// is there after every link is resolved: a folder linked to somewhere else
// would point Wine at a file it cannot reach by that path.

#include <filesystem>
#include <optional>
#include <string>

#include "basalt/foundation/app_paths.h"

namespace basalt {

// The path of `program` below drive_c, starting with "/", both paths with links resolved;
// nullopt when it is not inside drive_c or cannot be resolved.
std::optional<std::string> pathBelowDriveC(const AppPaths& paths, const std::filesystem::path& program);

}  // namespace basalt
