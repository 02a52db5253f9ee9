/*
 * Resolves a path one component at a time, expanding each symbolic link by pushing its target's
 * components to the front of a work queue, and tests containment by string prefix.
 */
#include "resolved_path.h"

#include <deque>
#include <string>
#include <system_error>

namespace basalt::game {
namespace fs = std::filesystem;

namespace {
// The same bound as the kernel's: more links than this on one path is a loop.
constexpr int kMaximumLinks = 40;
}  // namespace

std::optional<fs::path> resolveSymlinks(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return std::nullopt;

  fs::path relative = absolute.relative_path();
  // Link targets go to the front of this queue, so they are walked before the components that
  // followed the link.
  std::deque<fs::path> pending(relative.begin(), relative.end());
  fs::path resolved = absolute.root_path();
  int links = 0;
  while (!pending.empty()) {
    fs::path piece = std::move(pending.front());
    pending.pop_front();
    // Empty pieces come from a trailing separator.
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // resolved holds no links, so ".." reaches the real parent; the root's parent_path is the
      // root.
      resolved = resolved.parent_path();
      continue;
    }
    fs::path candidate = resolved / piece;
    fs::file_status status = fs::symlink_status(candidate, error);
    // A missing component is kept literally, so a tail that does not exist still resolves.
    if (error && status.type() != fs::file_type::not_found) return std::nullopt;
    if (fs::is_symlink(status)) {
      // Counts every link followed across the whole path, not per component.
      if (++links > kMaximumLinks) return std::nullopt;
      fs::path target = fs::read_symlink(candidate, error);
      if (error) return std::nullopt;
      // A relative target resolves against the link's folder, since resolved has not yet advanced
      // past it.
      if (target.is_absolute()) resolved = target.root_path();
      fs::path targetPieces = target.relative_path();
      pending.insert(pending.begin(), targetPieces.begin(), targetPieces.end());
      continue;
    }
    resolved = std::move(candidate);
  }
  return resolved;
}

// The trailing slash stops /a/b from matching /a/bc, and the length test excludes /a/b and /a/b/
// themselves.
bool isStrictlyInside(const fs::path& path, const fs::path& folder) {
  std::string prefix = folder.string();
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const std::string& text = path.native();
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace basalt::game
