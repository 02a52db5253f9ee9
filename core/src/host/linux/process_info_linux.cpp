// Process facts from Linux's /proc file system.

#include <fstream>
#include <iterator>
#include <string_view>

#include "basalt/host/process_info.h"
#include "basalt/support/text.h"

namespace basalt::host {
namespace {

std::optional<std::string> readProcFile(pid_t pid, const char* name) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  // A process that ends between the open and the read fails the read
  // (ESRCH), which the stream buffer throws rather than reports.
  try {
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return contents;
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

}  // namespace

bool processIsAlive(pid_t pid) {
  // "pid (command) S ...": the state letter follows the last parenthesis,
  // since the command itself may contain one.
  auto stat = readProcFile(pid, "stat");
  if (!stat) return false;
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  char state = (*stat)[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
  // NUL-separated strings; empty for a process that has ended.
  auto cmdline = readProcFile(pid, "cmdline");
  if (!cmdline || cmdline->empty()) return std::nullopt;
  std::string_view rest(*cmdline);
  if (rest.back() == '\0') rest.remove_suffix(1);
  std::vector<std::string> arguments;
  while (true) {
    size_t end = rest.find('\0');
    arguments.push_back(text::replacingInvalidUtf8(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return arguments;
}

std::optional<std::map<std::string, std::string>> processEnvironment(pid_t pid) {
  auto environ = readProcFile(pid, "environ");
  if (!environ) return std::nullopt;
  return parseEnvironmentStrings(*environ);
}

}  // namespace basalt::host
