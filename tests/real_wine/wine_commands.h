#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace real_wine {

// The environment in which the tests run Wine themselves: the prefix, a
// UTF-8 locale (under the C locale Wine starts no program whose path is not
// ASCII), and neither the Mono and Gecko installers, whose prompts would
// wait for a user, nor the menu builder, which writes below $HOME.
std::map<std::string, std::string> testWineEnvironment(const std::filesystem::path& prefix);

// Runs `wine <arguments>` in `prefix` to its end, two minutes at most, and
// returns its standard output. Its standard error is discarded.
std::string runWine(const std::filesystem::path& prefix, const std::vector<std::string>& arguments);
// The line that `wine reg query <key> /v <value>` prints for the value,
// e.g. "    Release    REG_DWORD    0x80eb1", or "" when there is none.
std::string registryValue(const std::filesystem::path& prefix, std::string_view key, std::string_view value);
// Ends every process of `prefix` at once (`wineserver -k`; the server
// writes the registry as it goes) and waits until the prefix is idle, so
// that nothing of a test outlives it.
void endPrefix(const std::filesystem::path& prefix);

}  // namespace real_wine
