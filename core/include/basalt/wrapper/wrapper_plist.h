#pragma once

#include <optional>
#include <string>

#include "basalt/foundation/app_paths.h"
#include "basalt/runtime/wine_runtime.h"

namespace basalt {

// Writes the wrapper's launch keys (display name, program flags, Wine
// settings, and the program path when given) into the Info.plist of `paths`,
// read in either property-list format and written back as XML, atomically
// and only when a value changes. Other keys stay. Throws the file system's
// errors, PropertyListError, or WrapperManagerError `invalidArchiveLayout`
// when the top level is not a dictionary.
void configureWrapperPlist(const AppPaths& paths, const std::optional<std::string>& programRelativePath,
                           const std::string& programFlags);

// The program that the wrapper's Info.plist names, with its flags split at
// spaces into arguments: what the machine's Wine is told to start, as the
// wrapper's own starter reads it for the Mac. Throws the file system's
// errors, PropertyListError for an unreadable file, and WrapperManagerError
// `invalidArchiveLayout` when no program is configured.
WindowsProgram configuredWrapperProgram(const AppPaths& paths);

// An empty wrapper Info.plist naming the wrapper's bundle, for a wrapper that
// comes from no template (the machine's Wine); configureWrapperPlist fills it.
void writeBareWrapperPlist(const AppPaths& paths);

}  // namespace basalt
