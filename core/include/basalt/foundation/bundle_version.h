#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace basalt {

// The launcher's own version as its bundle's Info.plist states it. Each
// text is absent when its key is missing or not a text, or when the file
// cannot be read; the callers choose their own defaults.
struct BundleVersion {
  std::optional<std::string> shortVersion;  // "CFBundleShortVersionString", e.g. "1.4.0"
  std::optional<std::string> build;         // "CFBundleVersion", e.g. "37"

  // The build read as a decimal integer; 0 when there is none or it is no number.
  int64_t buildNumber() const;

  // Reads the Info.plist in either property-list format. Never throws.
  static BundleVersion read(const std::filesystem::path& infoPlist);
};

}  // namespace basalt
