#include "drive_c_path.h"

#include <string_view>
#include <system_error>

namespace basalt {
namespace fs = std::filesystem;

std::optional<std::string> pathBelowDriveC(const AppPaths& paths, const fs::path& program) {
  std::error_code error;
  const fs::path driveC = fs::canonical(paths.driveCDir(), error);
  if (error) return std::nullopt;
  const fs::path resolved = fs::canonical(program, error);
  if (error) return std::nullopt;

  // The prefix is cut as a whole leading piece of the path, followed by a
  // separator: text that merely looks like it further on stays, and a
  // sibling such as "drive_c2" is not inside.
  std::string_view base = driveC.native();
  if (base.ends_with('/')) base.remove_suffix(1);
  std::string_view full = resolved.native();
  if (full.size() <= base.size() + 1 || !full.starts_with(base) || full[base.size()] != '/') return std::nullopt;
  return std::string(full.substr(base.size()));
}

}  // namespace basalt
