/*
 * Runs Wine's command-line tools against a prefix given by the caller, with the fixed environment
 * from testWineEnvironment. registryValue parses the output that runWine returns for reg query.
 * endPrefix kills the prefix's processes through wineserver and then waits for it to go idle.
 */
#include "real_wine/wine_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "basalt/host/process.h"
#include "real_wine/wine_processes.h"

namespace real_wine {
namespace fs = std::filesystem;

std::map<std::string, std::string> testWineEnvironment(const fs::path& prefix) {
  // WINEDEBUG=-all turns off Wine's debug output. The empty entry disables mscoree and mshtml, and
  // =d disables the menu builder.
  return {{"WINEPREFIX", prefix.string()},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
          {"LC_ALL", "C.UTF-8"}};
}

std::string runWine(const fs::path& prefix, const std::vector<std::string>& arguments) {
  // Wine's services hold a pipe on standard error open after `wine` ends.
  const basalt::ProcessResult result = basalt::runToCompletion({.executable = REAL_WINE,
                                                                .arguments = arguments,
                                                                .environment = testWineEnvironment(prefix),
                                                                .standardOutput = basalt::OutputMode::capture,
                                                                .standardError = basalt::OutputMode::discard},
                                                               {}, {.timeLimit = std::chrono::minutes(2)});
  // A run that hits the time limit fails the current test, yet whatever output was captured is
  // still returned.
  EXPECT_EQ(result.interruption, basalt::Interruption::none) << "wine " << arguments.front() << " ran out of time";
  return result.standardOutput;
}

std::string registryValue(const fs::path& prefix, std::string_view key, std::string_view value) {
  std::istringstream lines(runWine(prefix, {"reg", "query", std::string(key), "/v", std::string(value)}));
  for (std::string line; std::getline(lines, line);) {
    // reg prints Windows line endings, so the carriage return is dropped before matching.
    if (line.ends_with('\r')) line.pop_back();
    // The name must sit between four-space gaps, which keeps a value named Release from matching a
    // line for Release2.
    if (line.starts_with("    " + std::string(value) + "    ")) return line;
  }
  return "";
}

void endPrefix(const fs::path& prefix) {
  std::error_code error;
  // Nothing is done when the folder is missing or no process of the prefix is running.
  if (!fs::is_directory(prefix, error) || prefixProcesses(prefix).empty()) return;
  basalt::runToCompletion({.executable = REAL_WINE_SERVER,
                           .arguments = {"-k"},
                           .environment = testWineEnvironment(prefix),
                           .standardOutput = basalt::OutputMode::discard,
                           .standardError = basalt::OutputMode::discard},
                          {}, {.timeLimit = std::chrono::seconds(30)});
  waitUntilIdle(prefix);
}

}  // namespace real_wine
