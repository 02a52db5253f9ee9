#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace basalt {
namespace fs = std::filesystem;

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// Opens `name` relative to an open directory, so that no full path is looked
// up again at every level.
Directory openDirectory(int parent, const char* name, int extraFlags) {
  int descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
  if (descriptor < 0) return nullptr;
  DIR* directory = ::fdopendir(descriptor);
  if (directory == nullptr) {
    ::close(descriptor);
    return nullptr;
  }
  return Directory(directory);
}

TreeEntryKind kindOf(int directory, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return TreeEntryKind::directory;
    case DT_REG:
      return TreeEntryKind::regularFile;
    case DT_LNK:
      return TreeEntryKind::symbolicLink;
    case DT_UNKNOWN:
      break;  // some file systems do not report it; ask
    default:
      return TreeEntryKind::other;
  }
  struct stat status {};
  if (::fstatat(directory, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return TreeEntryKind::unreadable;
  if (S_ISDIR(status.st_mode)) return TreeEntryKind::directory;
  if (S_ISREG(status.st_mode)) return TreeEntryKind::regularFile;
  if (S_ISLNK(status.st_mode)) return TreeEntryKind::symbolicLink;
  return TreeEntryKind::other;
}

// `path` is the open directory's path; entries are appended to it and taken
// off again, so a path is built only for the entry that is returned.
std::optional<fs::path> walk(DIR* directory, std::string& path, HiddenEntries hidden,
                             const std::function<bool(const TreeEntry&)>& matches) {
  const int descriptor = dirfd(directory);  // unqualified: a macro on some systems
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (hidden == HiddenEntries::skip && name.front() == '.') continue;
    TreeEntryKind kind = kindOf(descriptor, *entry);

    const size_t length = path.size();
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    if (matches(TreeEntry{name, kind})) return fs::path(path);
    if (kind == TreeEntryKind::directory) {
      // O_NOFOLLOW: a directory swapped for a link since the listing is not entered.
      if (Directory child = openDirectory(descriptor, entry->d_name, O_NOFOLLOW)) {
        if (auto found = walk(child.get(), path, hidden, matches)) return found;
      }
    }
    path.resize(length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> findFirstInTree(const fs::path& root, HiddenEntries hidden,
                                        const std::function<bool(const TreeEntry&)>& matches) {
  if (root.empty()) return std::nullopt;
  Directory directory = openDirectory(AT_FDCWD, root.c_str(), 0);
  if (!directory) return std::nullopt;
  std::string path = root.native();
  return walk(directory.get(), path, hidden, matches);
}

}  // namespace basalt
