#pragma once

#include <filesystem>

namespace basalt {

// Paths of the external command-line tools the launcher runs. The defaults
// are the platform's; tests point entries at stubs that record their
// arguments.
struct HostTools {
  std::filesystem::path tar;
  std::filesystem::path ditto;
  std::filesystem::path codesign;
  std::filesystem::path xattr;
  std::filesystem::path hdiutil;
  std::filesystem::path osascript;
  std::filesystem::path softwareupdate;
  std::filesystem::path lsof;
  std::filesystem::path open;
  std::filesystem::path sh;
  // Not a tool the launcher runs but the one the system check looks for:
  // Rosetta 2's translator, present exactly when Rosetta 2 is installed.
  std::filesystem::path rosetta;
  // The Wine that the Linux runtime profile runs, as the user chose it;
  // empty: the first one found where Wine is usually installed
  // (MachineFacts::wineCandidates()).
  std::filesystem::path wine;

  static HostTools platformDefaults();
};

}  // namespace basalt
