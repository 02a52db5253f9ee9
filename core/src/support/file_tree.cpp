/*
 * Directory-tree searches through findFirstInTree, matching app bundles by extension, entries by
 * exact name, and regular files by name ignoring ASCII case. Also overwrites a directory's entries
 * with those of another.
 */
#include "basalt/support/file_tree.h"

#include "basalt/support/text.h"
#include "tree_walk.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// The view points into the entry's path, so it is valid only while the entry lives.
std::string_view nameOf(const fs::directory_entry& entry) {
  const std::string& path = entry.path().native();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

bool hasAppExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  // Needs a dot past the first character: "Game.app" matches, while ".app" and "a.app.zip" do not.
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "app";
}

}  // namespace

std::optional<fs::path> findFirstAppBundle(const fs::path& directory) {
  std::error_code error;
  // The top level is checked first; an error ends this loop quietly and the tree search still
  // runs.
  fs::directory_iterator it(directory, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (hasAppExtension(nameOf(*it))) return it->path();
  }
  return findFirstInTree(directory, HiddenEntries::include,
                         [](const TreeEntry& entry) { return hasAppExtension(entry.name); });
}

std::optional<fs::path> findSubdirectory(std::string_view name, const fs::path& root) {
  // The predicate checks only the name, so an entry of any kind with that name matches.
  return findFirstInTree(root, HiddenEntries::include, [name](const TreeEntry& entry) { return entry.name == name; });
}

std::optional<fs::path> findFileIgnoringCase(std::string_view name, const fs::path& root) {
  return findFirstInTree(root, HiddenEntries::skip, [name](const TreeEntry& entry) {
    return entry.kind == TreeEntryKind::regularFile && text::equalsIgnoringAsciiCase(entry.name, name);
  });
}

void copyDirectoryContents(const fs::path& source, const fs::path& destination) {
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    fs::path target = destination / entry.path().filename();
    std::error_code ignored;
    // Each existing target is removed first, so the copy does not fail on it; copy_symlinks copies
    // links as links.
    fs::remove_all(target, ignored);
    fs::copy(entry.path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

}  // namespace basalt
