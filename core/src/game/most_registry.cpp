/*
 * Reads and edits Wine registry file text (system.reg, user.reg) by splitting it into
 * blank-line-separated blocks with the wine_registry helpers, finding a key by its header line and
 * working on that block's value lines. It tells whether the .NET Framework 4 Full key records
 * release 4.8 or later, strips the Install, Release and Version values from keys under NDP\\v4,
 * reads or replaces the "Version" line under [Software\\Wine], and reads one uninstall key's
 * InstallLocation. The editing functions rejoin the blocks with joinBlocks, so blocks they do not
 * touch come back byte for byte.
 */
#include "basalt/game/most_registry.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "basalt/game/wine_registry.h"

namespace basalt::most_registry {
namespace {

using namespace wine_registry;

// Key names stand in the files with every backslash doubled.
constexpr std::string_view kWineKeyHeader = R"([Software\\Wine])";
// The same prefix serves the .NET "Version" value under NDP and the Windows version under
// [Software\\Wine].
constexpr std::string_view kVersionValue = R"("Version"=)";
constexpr std::string_view kNetFramework4Key = R"(Microsoft\\NET Framework Setup\\NDP\\v4)";
// Unlike kNetFramework4Key, this one ends with the closing bracket, so it matches only the Full
// key's header and not the headers of its subkeys.
constexpr std::string_view kNetFramework4FullKey = R"(Microsoft\\NET Framework Setup\\NDP\\v4\\Full])";
constexpr std::string_view kReleaseValue = R"("Release"=dword:)";
// The closing bracket limits matches to this key alone, not to its subkeys.
constexpr std::string_view kMostUninstallKey =
    R"(Windows\\CurrentVersion\\Uninstall\\{153562D0-7343-4ABE-BA9B-46375A1997D1}_is1])";
// Includes the opening quote, so the path text starts right after the prefix.
constexpr std::string_view kInstallLocationValue = R"("InstallLocation"=")";

// Release 528040 and later is .NET Framework 4.8 or a newer 4.x.
constexpr uint32_t kLastReleaseBefore48 = 528039;

// Accepts digits and upper- or lower-case a to f, and gives nullopt for empty input or any other
// character; callers pass exactly eight digits, which fit in uint32_t.
std::optional<uint32_t> hexadecimal(std::string_view digits) {
  uint32_t value = 0;
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// Lines and joinLines are inverses, so line breaks, including a trailing one (the empty last
// piece), survive; only the matching lines go.
std::string withoutLinesStartingWith(std::string_view block, std::initializer_list<std::string_view> prefixes) {
  std::vector<std::string_view> kept;
  for (std::string_view line : lines(block)) {
    bool drop = std::any_of(prefixes.begin(), prefixes.end(),
                            [&](std::string_view prefix) { return line.starts_with(prefix); });
    if (!drop) kept.push_back(line);
  }
  return joinLines(kept);
}

// Matches only when the header is the very first characters of the block.
bool isWineKeyBlock(const std::string& block) { return block.starts_with(kWineKeyHeader); }

}  // namespace

// The dword's eight hex digits end the Release line: "Release"=dword:00080ea8 gives 0x80ea8 =
// 528040, above 528039, so true.
bool registersNetFramework48(std::string_view systemReg) {
  for (const std::string& block : splitBlocks(systemReg)) {
    auto header = firstNonEmptyLine(block);
    if (!header || header->find(kNetFramework4FullKey) == std::string_view::npos) continue;
    auto release = firstLineStartingWith(block, kReleaseValue);
    if (!release || release->size() < 8) continue;
    auto number = hexadecimal(release->substr(release->size() - 8));
    if (number && *number > kLastReleaseBefore48) return true;
  }
  return false;
}

// The header is the block's first line, must start with '[' and only needs to contain NDP\\v4, so
// v4, v4\\Full and v4\\Client all lose those values while their headers and other values stay.
std::string withoutNetFramework4Registration(std::string_view systemReg) {
  std::vector<std::string> blocks = splitBlocks(systemReg);
  for (std::string& block : blocks) {
    // lines() always returns at least one piece, so front() is defined even for an empty block.
    std::string_view header = lines(block).front();
    if (header.starts_with('[') && header.find(kNetFramework4Key) != std::string_view::npos) {
      block = withoutLinesStartingWith(block, {R"("Install"=)", R"("Release"=)", kVersionValue});
    }
  }
  return joinBlocks(blocks);
}

// Looks only at the first [Software\\Wine] block; if it has no Version line, the result is nullopt
// without searching further.
std::optional<std::string> windowsVersionLine(std::string_view userReg) {
  for (const std::string& block : splitBlocks(userReg)) {
    if (!isWineKeyBlock(block)) continue;
    auto line = firstLineStartingWith(block, kVersionValue);
    return line ? std::optional<std::string>(*line) : std::nullopt;
  }
  return std::nullopt;
}

// Removes every Version line from the first Wine block, then adds versionLine if given; nullopt
// therefore means removing the value. The line-break check keeps the value from splitting into
// extra lines or blocks.
std::string withWindowsVersionLine(std::string_view userReg, const std::optional<std::string>& versionLine) {
  if (versionLine && versionLine->find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("a registry value line cannot contain a line break");
  }
  std::vector<std::string> blocks = splitBlocks(userReg);
  auto wineKey = std::find_if(blocks.begin(), blocks.end(), isWineKeyBlock);
  if (wineKey != blocks.end()) {
    std::vector<std::string_view> kept;
    for (std::string_view line : lines(*wineKey)) {
      if (!line.starts_with(kVersionValue)) kept.push_back(line);
    }
    if (versionLine) {
      // The last block of a file ends with its line break; an empty line
      // before the value would split it off into a block of its own.
      auto end = kept.end();
      while (end != kept.begin() && (end - 1)->empty()) --end;
      kept.insert(end, *versionLine);
    }
    *wineKey = joinLines(kept);
  } else if (versionLine) {
    // The block ends with its own line break, like the last block of a file.
    std::string block = std::string(kWineKeyHeader) + "\n" + *versionLine + "\n";
    // Empty text splits into a single empty block; replacing it avoids a leading separator.
    if (blocks.size() == 1 && blocks.front().empty()) {
      blocks.front() = block;
    } else {
      // One empty line between the file's last line and the new block.
      if (blocks.back().ends_with('\n')) blocks.back().pop_back();
      blocks.push_back(block);
    }
  }
  return joinBlocks(blocks);
}

// Uses the first block whose header contains the uninstall key and gives nullopt if that block has
// no usable InstallLocation line, without checking later blocks.
std::optional<std::string> mostInstallLocation(std::string_view registry) {
  for (const std::string& block : splitBlocks(registry)) {
    auto header = firstNonEmptyLine(block);
    if (!header || header->find(kMostUninstallKey) == std::string_view::npos) continue;
    for (std::string_view line : lines(block)) {
      // Needing more than the prefix ensures the closing quote is a separate character from the
      // prefix's opening one.
      if (line.size() > kInstallLocationValue.size() && line.starts_with(kInstallLocationValue) &&
          line.ends_with('"')) {
        std::string_view value = line.substr(kInstallLocationValue.size());
        value.remove_suffix(1);
        std::string path;
        for (size_t i = 0; i < value.size(); ++i) {
          path += value[i];
          // A doubled backslash is kept once, so the file's C:\\Games becomes C:\Games; a lone
          // backslash is copied as is.
          if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
        }
        return path;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace basalt::most_registry
