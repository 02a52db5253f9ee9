#pragma once

#include <string>
#include <string_view>

// Quoting for the two command languages the launcher writes commands in.
namespace basalt::quoting {

// A word for the POSIX shell that stands for exactly `text`.
std::string shellWord(std::string_view text);

// An AppleScript string literal that stands for exactly `text`.
std::string appleScriptString(std::string_view text);

}  // namespace basalt::quoting
