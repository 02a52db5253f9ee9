// The Windows version that Wine reports, switched for the .NET installers and
// restored afterwards. The marker file is the only record of a switch: it
// holds the previous "Version" line of [Software\\Wine] in user.reg as a JSON
// string, or null when there was none.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "basalt/game/most_compatibility.h"
#include "basalt/game/most_registry.h"
#include "basalt/support/atomic_file.h"
#include "game_files.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionValue = R"("Version"=)";

fs::path userRegistry(const AppPaths& paths) { return paths.winePrefixDir() / "user.reg"; }
fs::path versionMarker(const AppPaths& paths) { return paths.winePrefixDir() / ".treadbox-windows-version"; }

void updateWineVersion(const std::optional<std::string>& versionLine, const fs::path& userReg,
                       const std::string& text) {
  std::string updated = most_registry::withWindowsVersionLine(text, versionLine);
  if (updated != text) game::rewriteFile(userReg, updated);
}

bool isVersionName(std::string_view version) {
  return !version.empty() && std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

void MostCompatibility::setInstallerWindowsVersion(std::string_view version, const AppPaths& paths) {
  if (!isVersionName(version)) throw std::invalid_argument("not a Wine Windows version name: " + std::string(version));
  fs::path userReg = userRegistry(paths);
  std::string text = game::readUtf8File(userReg);
  fs::path marker = versionMarker(paths);
  if (!fs::exists(marker)) {
    auto previous = most_registry::windowsVersionLine(text);
    nlohmann::json record = previous ? nlohmann::json(*previous) : nlohmann::json(nullptr);
    writeFileAtomically(marker, record.dump());
  }
  updateWineVersion(std::string(kVersionValue) + "\"" + std::string(version) + "\"", userReg, text);
}

void MostCompatibility::restoreWindowsVersion(const AppPaths& paths) {
  fs::path marker = versionMarker(paths);
  if (!fs::exists(marker)) return;
  nlohmann::json record = nlohmann::json::parse(readFile(marker));
  std::optional<std::string> previous;
  if (!record.is_null()) {
    previous = record.get<std::string>();
    if (!previous->starts_with(kVersionValue)) {
      throw std::invalid_argument(marker.string() + " does not hold a Version line");
    }
  }
  fs::path userReg = userRegistry(paths);
  updateWineVersion(previous, userReg, game::readUtf8File(userReg));
  fs::remove(marker);
}

}  // namespace basalt
