#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updatetest {

// A minimal application folder: Contents/Info.plist (with the identifier
// when given) and Contents/MacOS/treadbox holding `marker`, by which a test
// tells two copies apart.
void makeApp(const std::filesystem::path& app, const std::optional<std::string>& identifier,
             const std::string& marker = "build 57");

// The marker of an application made by makeApp.
std::string appMarker(const std::filesystem::path& app);

// Zips the entries of `folder` (not the folder itself) into `zip` with the
// real zip tool.
void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& zip);

}  // namespace updatetest
