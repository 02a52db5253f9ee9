// The game's borderless window mode in the users' preferences files.
#include <regex>

#include "basalt/runtime/runtime_compatibility.h"
#include "basalt/support/atomic_file.h"
#include "basalt/support/text.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// Relative to each user's folder under drive C's users directory.
const fs::path preferencesInUserDir = "AppData/Roaming/Lesta/MirTankov/preferences.xml";
// Written only when no user has a preferences file: a minimal document already in mode 2.
constexpr std::string_view defaultPreferences =
    "<root>\n\t<devicePreferences>\n\t\t<windowMode> 2 </windowMode>\n\t</devicePreferences>\n</root>\n";

// symlink_status does not follow links, so a link to a directory is skipped.
bool isRealDirectory(const fs::directory_entry& entry) {
  return entry.symlink_status().type() == fs::file_type::directory;
}

// Turns the first window mode 1 into 2; false when there is none.
bool setBorderlessMode(std::string& preferences) {
  // Compiled once. \s* allows spaces or line breaks around the digit, as in "<windowMode> 1
  // </windowMode>". Any other mode leaves the file alone.
  static const std::regex windowedMode(R"(<windowMode>\s*(1)\s*</windowMode>)");
  std::smatch match;
  if (!std::regex_search(preferences, match, windowedMode)) return false;
  // The captured text is the single digit 1.
  preferences[static_cast<size_t>(match.position(1))] = '2';
  return true;
}

}  // namespace

bool RuntimeCompatibility::setBorderlessIfNeeded(const AppPaths& paths) {
  const fs::path usersDir = paths.driveCDir() / "users";
  // No users folder means there is no prefix to change yet.
  if (!fs::exists(usersDir)) return false;

  bool sawPreferences = false;
  bool changed = false;
  for (const fs::directory_entry& user : fs::directory_iterator(usersDir)) {
    if (!isRealDirectory(user)) continue;
    const fs::path preferencesFile = user.path() / preferencesInUserDir;
    if (!fs::is_regular_file(preferencesFile)) continue;
    std::string preferences = readFile(preferencesFile);
    // Non-UTF-8 text aborts the whole walk with an error; files already rewritten stay rewritten.
    if (!text::isValidUtf8(preferences)) {
      throw fs::filesystem_error("preferences file is not UTF-8 text", preferencesFile,
                                 std::make_error_code(std::errc::illegal_byte_sequence));
    }
    // Set before the mode check, so a file already in mode 2 still prevents the default file from
    // being written.
    sawPreferences = true;
    if (!setBorderlessMode(preferences)) continue;
    writeFileAtomically(preferencesFile, preferences);
    changed = true;
  }
  if (sawPreferences) return changed;

  const fs::path wrapperUser = usersDir / "Sikarugir";
  // The default goes only into that user's folder, and only when it is a real directory;
  // create_directories then makes the missing folders below it.
  if (fs::symlink_status(wrapperUser).type() != fs::file_type::directory) return false;
  const fs::path preferencesFile = wrapperUser / preferencesInUserDir;
  fs::create_directories(preferencesFile.parent_path());
  writeFileAtomically(preferencesFile, defaultPreferences);
  return true;
}

}  // namespace basalt
