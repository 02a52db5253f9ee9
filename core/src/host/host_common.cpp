/*
 * Platform-independent host helpers: formatting and parsing dotted OS versions, deriving a
 * bundle's folders from its executable's path, recognising translocation mounts and reading
 * PRETTY_NAME from os-release text.
 */
#include "basalt/host/host.h"

namespace basalt::host {

std::string OSVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Reads up to three dot-separated numbers; fields after the first missing number keep their
// initial value. "6.1.0-18-amd64" gives 6, 1, 0; "13" sets only major.
OSVersion OSVersion::parse(std::string_view text) {
  OSVersion version;
  int* fields[] = {&version.major, &version.minor, &version.patch};
  size_t at = 0;
  for (int* field : fields) {
    size_t start = at;
    long value = 0;
    // Digits stop once the value reaches 1000000; "12345678" keeps 1234567, and the leftover '8'
    // is no '.', so parsing ends.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 1000000) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    if (at == start) break;
    *field = static_cast<int>(value);
    if (at >= text.size() || text[at] != '.') break;
    ++at;
  }
  return version;
}

// The executable sits in Contents/MacOS, so the bundle is three levels up.
BundleLayout BundleLayout::forExecutable(const std::filesystem::path& executable) {
  BundleLayout layout;
  layout.macos = executable.parent_path();
  layout.contents = layout.macos.parent_path();
  layout.bundle = layout.contents.parent_path();
  layout.resources = layout.contents / "Resources";
  layout.frameworks = layout.contents / "Frameworks";
  layout.infoPlist = layout.contents / "Info.plist";
  return layout;
}

BundleLayout runningBundle() {
  BundleLayout layout = BundleLayout::forExecutable(executablePath());
  layout.translocated = isTranslocated(layout.bundle);
  return layout;
}

bool isTranslocationMount(std::string_view fileSystemType, std::string_view mountPoint) {
  return fileSystemType == "nullfs" && mountPoint.find("/AppTranslocation/") != std::string_view::npos;
}

// Uses the first PRETTY_NAME line: an unquoted value comes back as written, a quoted one up to its
// closing quote or line end. "A \"B\"" gives A "B"; 'A\B' keeps the backslash. No such line gives
// an empty string.
std::string osReleasePrettyName(std::string_view osRelease) {
  // Shell-style assignments: a value may be quoted with " or ', and within
  // double quotes a backslash escapes the next character.
  constexpr std::string_view key = "PRETTY_NAME=";
  while (!osRelease.empty()) {
    size_t end = osRelease.find('\n');
    std::string_view line = osRelease.substr(0, end);
    osRelease.remove_prefix(end == std::string_view::npos ? osRelease.size() : end + 1);
    if (!line.starts_with(key)) continue;
    std::string_view value = line.substr(key.size());
    // Drops the carriage return of a CRLF line before checking for quotes.
    if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::string(value);
    char quote = value.front();
    std::string name;
    for (size_t at = 1; at < value.size() && value[at] != quote; ++at) {
      if (quote == '"' && value[at] == '\\' && at + 1 < value.size()) ++at;
      name += value[at];
    }
    return name;
  }
  return {};
}

}  // namespace basalt::host
