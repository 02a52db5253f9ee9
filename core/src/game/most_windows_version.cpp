// The Windows version that Wine reports, switched for the .NET installers and
// restored afterwards. The marker file is the only record of a switch: it
// holds the previous "Version" line of [Software\\Wine] in user.reg as a JSON
// string, or null when there was none.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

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

// What a marker records: the "Version" line to put back, or none when the
// prefix had none.
struct RecordedVersion {
  std::optional<std::string> line;
};

// Nullopt for a marker that this launcher did not write: not JSON, another
// type, or a text that is no single "Version" line.
std::optional<RecordedVersion> recordedVersion(std::string_view bytes) {
  const nlohmann::json record = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (record.is_null()) return RecordedVersion{};
  if (!record.is_string()) return std::nullopt;
  std::string line = record.get<std::string>();
  if (!line.starts_with(kVersionValue) || line.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return RecordedVersion{std::move(line)};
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
  // A marker that names nothing to put back leaves the setting as it is; kept,
  // it would fail every later launch.
  if (const auto recorded = recordedVersion(readFile(marker))) {
    fs::path userReg = userRegistry(paths);
    updateWineVersion(recorded->line, userReg, game::readUtf8File(userReg));
  }
  fs::remove(marker);
}

}  // namespace basalt
