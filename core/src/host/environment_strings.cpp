/*
 * Turns NUL-separated NAME=value entries into a map, stopping at the end of the text or at an
 * empty entry.
 */
#include <string_view>

#include "basalt/host/process_info.h"

namespace basalt::host {

std::map<std::string, std::string> parseEnvironmentStrings(std::string_view strings) {
  std::map<std::string, std::string> variables;
  while (!strings.empty() && strings.front() != '\0') {
    size_t end = strings.find('\0');
    std::string_view entry = strings.substr(0, end);
    strings.remove_prefix(end == std::string_view::npos ? strings.size() : end + 1);
    size_t equals = entry.find('=');
    // An entry without a name is no variable.
    if (equals == std::string_view::npos || equals == 0) continue;
    // Splitting at the first '=' keeps later ones in the value; a repeated name keeps its last
    // value.
    variables.insert_or_assign(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
  }
  return variables;
}

}  // namespace basalt::host
