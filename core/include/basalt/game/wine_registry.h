#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Wine keeps a prefix's registry in text files ("system.reg", "user.reg"):
// a header, then one block per key separated by an empty line, each block a
// header line such as `[Software\\Wine] 1700000000` followed by value lines
// such as `"Version"="win7"`. These helpers treat such a file as blocks split
// at every "\n\n", so that an edit replaces whole blocks and every byte of
// the others is written back unchanged.
namespace basalt::wine_registry {

// joinBlocks(splitBlocks(text)) == text for every text.
std::vector<std::string> splitBlocks(std::string_view text);
std::string joinBlocks(const std::vector<std::string>& blocks);

// The block's lines, split at "\n" (an ending "\n" gives a last empty line).
std::vector<std::string_view> lines(std::string_view block);
std::string joinLines(const std::vector<std::string_view>& lines);

// The first line that is not empty.
std::optional<std::string_view> firstNonEmptyLine(std::string_view block);
// The first line that begins with `prefix` (empty lines never do).
std::optional<std::string_view> firstLineStartingWith(std::string_view block, std::string_view prefix);

}  // namespace basalt::wine_registry
