#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace basalt::game {

// Reading the files that Wine and the publisher's programs own. The
// "IfPossible" forms serve checks that never fail: nothing instead of an error.

std::optional<std::string> readFileIfPossible(const std::filesystem::path& path);

// A whole file that must be UTF-8 text. Throws
// std::filesystem::filesystem_error when it cannot be read and
// std::system_error (illegal byte sequence) when it is not UTF-8.
std::string readUtf8File(const std::filesystem::path& path);
std::optional<std::string> readUtf8FileIfPossible(const std::filesystem::path& path);

// Replaces an existing file's content atomically, keeping its permissions.
void rewriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace basalt::game
