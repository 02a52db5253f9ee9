// The process and file helpers of the wrapper operations.

#include <string_view>

#include "basalt/support/text.h"
#include "basalt/wrapper/wrapper_manager.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

std::string_view nameOf(const fs::directory_entry& entry) {
  const std::string& path = entry.path().native();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

bool isHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool hasAppExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "app";
}

// The entry's own kind, not its link target's. Both answers come from the
// kind that the directory listing already reported, without asking the
// file system again, where the file system reports it.
bool isRealDirectory(const fs::directory_entry& entry) {
  std::error_code error;
  return !entry.is_symlink(error) && entry.is_directory(error);
}

bool isRegularFile(const fs::directory_entry& entry) {
  std::error_code error;
  return !entry.is_symlink(error) && entry.is_regular_file(error);
}

enum class Hidden { include, skip };

// Walks the tree below `directory` depth first, each entry before what lies
// inside it, in the order the file system lists entries, and returns the
// first entry for which `matches` holds. Unreadable directories are skipped
// and symbolic links are not followed.
template <class Matcher>
std::optional<fs::path> firstInTree(const fs::path& directory, Hidden hidden, const Matcher& matches) {
  std::error_code error;
  fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::string_view name = nameOf(entry);
    if (hidden == Hidden::skip && isHidden(name)) continue;
    if (matches(entry, name)) return entry.path();
    if (isRealDirectory(entry)) {
      if (auto found = firstInTree(entry.path(), hidden, matches)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string WrapperManager::runProcess(const fs::path& executable, const std::vector<std::string>& arguments) {
  ProcessResult result = runToCompletion(ProcessSpec{.executable = executable, .arguments = arguments});
  if (!result.succeeded()) {
    std::string errorOutput = text::isValidUtf8(result.standardError) ? text::trim(result.standardError) : "";
    throw WrapperManagerError::commandFailed(executable.string(), result.status, std::move(errorOutput));
  }
  return text::isValidUtf8(result.standardOutput) ? std::move(result.standardOutput) : std::string();
}

void WrapperManager::signAdHoc(const fs::path& item) const {
  runProcess(tools_.codesign, {"--force", "-s", "-", item.string()});
  runProcess(tools_.codesign, {"--verify", item.string()});
}

std::optional<fs::path> WrapperManager::findFirstAppBundle(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator it(directory, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    if (hasAppExtension(nameOf(*it))) return it->path();
  }
  return firstInTree(directory, Hidden::include,
                     [](const fs::directory_entry&, std::string_view name) { return hasAppExtension(name); });
}

std::optional<fs::path> WrapperManager::findSubdirectory(std::string_view name, const fs::path& root) {
  return firstInTree(root, Hidden::include,
                     [name](const fs::directory_entry&, std::string_view entryName) { return entryName == name; });
}

std::optional<fs::path> WrapperManager::findExecutable(std::string_view name, const fs::path& root) {
  // Where the publisher's launcher installs itself: no walk through the
  // game's many files in the common case.
  for (const char* programFiles : {"Program Files", "Program Files (x86)"}) {
    fs::path candidate = root / programFiles / "Lesta/GameCenter" / name;
    std::error_code error;
    if (fs::exists(candidate, error)) return candidate;
  }
  return firstInTree(root, Hidden::skip, [name](const fs::directory_entry& entry, std::string_view entryName) {
    return text::equalsIgnoringAsciiCase(entryName, name) && isRegularFile(entry);
  });
}

void WrapperManager::copyDirectoryContents(const fs::path& source, const fs::path& destination) {
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    fs::path target = destination / entry.path().filename();
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::copy(entry.path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
}

}  // namespace basalt
