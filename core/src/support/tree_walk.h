#pragma once

// The tree walk behind the searches of the wrapper and its archives. A drive_c holds tens of
// thousands of game files, so the walk reads each directory once, takes the
// kind of every entry from the listing itself and builds a path only for the
// entry it returns.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace basalt {

// An entry's own kind: a symbolic link is a link, whatever it points to.
enum class TreeEntryKind { directory, regularFile, symbolicLink, other, unreadable };

struct TreeEntry {
  std::string_view name;
  TreeEntryKind kind;
};

enum class HiddenEntries { include, skip };

// Walks the tree below `root` depth first, each entry before what lies inside
// it, in the order the file system lists entries, and returns the path of the
// first entry for which `matches` holds. With HiddenEntries::skip, entries
// whose name starts with "." are neither matched nor entered. Directories that
// cannot be opened are passed over and symbolic links are not followed (a
// link given as `root` is). Nullopt when nothing matches.
std::optional<std::filesystem::path> findFirstInTree(const std::filesystem::path& root, HiddenEntries hidden,
                                                     const std::function<bool(const TreeEntry&)>& matches);

}  // namespace basalt
