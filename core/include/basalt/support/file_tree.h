#pragma once

// Searches and copies over directory trees, as the wrapper's build and its
// archives need them.

#include <filesystem>
#include <optional>
#include <string_view>

namespace basalt {

// The first application bundle (extension exactly "app") among the
// directory's own entries, else the first one anywhere below it.
std::optional<std::filesystem::path> findFirstAppBundle(const std::filesystem::path& directory);

// The first entry anywhere below `root`, hidden ones included, whose name is
// exactly `name`, whatever kind of entry it is.
std::optional<std::filesystem::path> findSubdirectory(std::string_view name, const std::filesystem::path& root);

// The first regular file below `root` whose name equals `name` ignoring
// case, not looking into hidden entries.
std::optional<std::filesystem::path> findFileIgnoringCase(std::string_view name, const std::filesystem::path& root);

// Copies every entry of `source` into the existing `destination`, replacing
// entries of the same name and leaving the others alone. Stops at the first
// failure with the file system's error; no roll-back.
void copyDirectoryContents(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace basalt
