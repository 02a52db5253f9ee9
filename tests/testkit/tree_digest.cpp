/*
 * Builds one line per entry of the tree, sorts the lines, and hashes them in that order, so the
 * result does not depend on the order in which the directory is walked.
 */
#include "testkit/tree_digest.h"

#include <algorithm>
#include <vector>

#include "basalt/support/sha256.h"

namespace testkit {
namespace fs = std::filesystem;

std::string treeDigest(const fs::path& root) {
  std::vector<std::string> lines;
  for (fs::recursive_directory_iterator it(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(root);
    const fs::file_status status = it->symlink_status();
    // The NUL character ends the relative name, so the name cannot run into the kind word that
    // follows it.
    std::string line = relative.string() + '\0';
    if (fs::is_symlink(status)) {
      line += "link\0" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      line += "directory";
    } else if (fs::is_regular_file(status)) {
      line += "file\0" + basalt::fileSha256Hex(it->path());
    } else {
      line += "other";
    }
    lines.push_back(std::move(line));
  }
  // Sorting makes two equal trees produce the same sequence of lines, whatever order the iterator
  // gave.
  std::sort(lines.begin(), lines.end());
  basalt::Sha256 digest;
  for (const auto& line : lines) digest.update(line + '\n');
  return digest.hexDigest();
}

}  // namespace testkit
