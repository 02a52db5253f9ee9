#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace real_wine {

// A built stand-in in the programs folder ("nsis/LGC_Install.exe").
inline std::filesystem::path standIn(std::string_view name) {
  return std::filesystem::path(REAL_WINE_PROGRAMS_DIR) / name;
}

// What a stand-in wrote about its run into "<its path>.record", and the
// commands it takes through "<its path>.command" (programs/stand_in.h).
class StandInRecord {
 public:
  static constexpr std::chrono::seconds kPatience{60};

  explicit StandInRecord(std::filesystem::path program) : program_(std::move(program)) {}

  // Removes the record of an earlier run, so that waiting for a line waits
  // for the next run's.
  void discard() const;
  // The values of `key`, in the order written; read afresh on every call.
  std::vector<std::string> values(std::string_view key) const;
  // The first value of `key`.
  std::optional<std::string> value(std::string_view key) const;
  // Waits until the record holds "key=value" (any value when `value` is
  // empty); false when it does not within the patience.
  bool waitFor(std::string_view key, std::string_view value = "") const;
  // Hands the running program a command ("play", "install-game C:\Games")
  // and waits until it has carried it out; false when it failed or did not
  // answer within the patience.
  bool perform(std::string_view command) const;
  // Sends "quit" and waits until the program records its exit.
  bool quit() const;
  // quit, and then waits until no process of `prefix` runs the program
  // (`windowsPath`) any more and those that ran it are gone from the process
  // table: a program is still there for a moment after it recorded its exit,
  // as a window is until it has closed.
  testing::AssertionResult close(const std::filesystem::path& prefix, std::string_view windowsPath) const;

 private:
  void send(std::string_view command) const;
  // The outcome lines of the commands carried out so far: "done=<verb>" or
  // "failed=<verb>".
  std::vector<std::string> outcomes() const;

  std::filesystem::path program_;
};

}  // namespace real_wine
