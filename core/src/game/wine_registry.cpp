/*
 * Splits registry text into blocks at blank lines and blocks into lines, and joins them back. Each
 * split and its join are exact inverses, so an edit to one piece leaves the rest of the text
 * unchanged. Lookups scan a block's lines in order.
 */
#include "basalt/game/wine_registry.h"

namespace basalt::wine_registry {
namespace {

// Three line breaks in a row leave the next block starting with "\n".
constexpr std::string_view kBlockSeparator = "\n\n";

}  // namespace

// "a\n\nb\n" gives {"a", "b\n"}; empty text gives one empty block, never none.
std::vector<std::string> splitBlocks(std::string_view text) {
  std::vector<std::string> blocks;
  size_t start = 0;
  for (size_t found = text.find(kBlockSeparator); found != std::string_view::npos;
       found = text.find(kBlockSeparator, start)) {
    blocks.emplace_back(text.substr(start, found - start));
    start = found + kBlockSeparator.size();
  }
  blocks.emplace_back(text.substr(start));
  return blocks;
}

std::string joinBlocks(const std::vector<std::string>& blocks) {
  std::string text;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) text += kBlockSeparator;
    text += blocks[i];
  }
  return text;
}

// "a\nb\n" gives {"a", "b", ""}; the empty last piece lets joinLines restore the final break.
std::vector<std::string_view> lines(std::string_view block) {
  std::vector<std::string_view> result;
  size_t start = 0;
  for (size_t found = block.find('\n'); found != std::string_view::npos; found = block.find('\n', start)) {
    result.push_back(block.substr(start, found - start));
    start = found + 1;
  }
  result.push_back(block.substr(start));
  return result;
}

std::string joinLines(const std::vector<std::string_view>& pieces) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += '\n';
    text += pieces[i];
  }
  return text;
}

std::optional<std::string_view> firstNonEmptyLine(std::string_view block) {
  for (std::string_view line : lines(block)) {
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

// Empty lines never match, even for an empty prefix.
std::optional<std::string_view> firstLineStartingWith(std::string_view block, std::string_view prefix) {
  for (std::string_view line : lines(block)) {
    if (!line.empty() && line.starts_with(prefix)) return line;
  }
  return std::nullopt;
}

}  // namespace basalt::wine_registry
