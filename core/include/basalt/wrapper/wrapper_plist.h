#pragma once

#include <optional>
#include <string>

#include "basalt/foundation/app_paths.h"

namespace basalt {

// Writes the wrapper's launch keys (display name, program flags, Wine
// settings, and the program path when given) into the Info.plist of `paths`,
// read in either property-list format and written back as XML, atomically
// and only when a value changes. Other keys stay. Throws the file system's
// errors, PropertyListError, or WrapperManagerError `invalidArchiveLayout`
// when the top level is not a dictionary.
void configureWrapperPlist(const AppPaths& paths, const std::optional<std::string>& programRelativePath,
                           const std::string& programFlags);

}  // namespace basalt
