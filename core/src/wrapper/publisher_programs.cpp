/*
 * Looks for a program below a drive root in the publisher's usual install folders, then falls back
 * to findFileIgnoringCase over the whole root.
 */
#include "basalt/wrapper/publisher_programs.h"

#include "basalt/support/file_tree.h"

namespace basalt {
namespace fs = std::filesystem;

std::optional<fs::path> findExecutable(std::string_view name, const fs::path& root) {
  for (const char* programFiles : {"Program Files", "Program Files (x86)"}) {
    fs::path candidate = root / programFiles / "Lesta/GameCenter" / name;
    std::error_code error;
    // An error from exists counts as not found, so the next folder is tried.
    if (fs::exists(candidate, error)) return candidate;
  }
  return findFileIgnoringCase(name, root);
}

}  // namespace basalt
