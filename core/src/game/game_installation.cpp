// What is installed in a game folder: the client version and the state of
// the player's modifications.
#include "basalt/game/game_installation.h"

#include <array>

#include "basalt/game/path_declarations.h"
#include "basalt/support/text.h"
#include "game_files.h"

namespace basalt {
namespace fs = std::filesystem;

namespace {

// Length of the white-space character at `at` as regular expressions'
// "\s" knows it (tab, line feed, form feed, carriage return and the Unicode
// space separators), or 0.
size_t whitespaceLength(std::string_view text, size_t at) {
  // Tab, line feed, form feed, carriage return and space are one byte each; the Unicode separators
  // below are UTF-8 sequences of two or three bytes, matched as a prefix at `at`.
  static constexpr std::string_view ascii = "\t\n\f\r ";
  static constexpr std::array<std::string_view, 18> unicode = {
      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  // Callers keep `at` below text.size(), so indexing here is valid.
  if (ascii.find(text[at]) != std::string_view::npos) return 1;
  for (std::string_view space : unicode) {
    if (text.substr(at, space.size()) == space) return space.size();
  }
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// End of "N.N.N.N" (decimal numbers) starting at `at`; the last number takes
// every digit that follows, as a greedy match does.
std::optional<size_t> endOfFourNumbers(std::string_view text, size_t at) {
  for (int number = 0; number < 4; ++number) {
    if (number > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    size_t digits = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == digits) return std::nullopt;
  }
  return at;
}

// Lower-case extension of a file name ("MTMOD" in "b.MTMOD"), "" when none.
std::string lowercaseExtension(const std::string& name) {
  // A leading dot marks a hidden name rather than an extension, so both ".mtmod" and a name
  // without any dot give "".
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return text::toLowerAscii(std::string_view(name).substr(dot + 1));
}

}  // namespace

std::optional<std::string> GameInstallation::clientVersion(std::string_view versionFileText) {
  static constexpr std::string_view tag = "<version>";
  for (size_t found = versionFileText.find(tag); found != std::string_view::npos;
       found = versionFileText.find(tag, found + 1)) {
    size_t at = found + tag.size();
    while (at < versionFileText.size()) {
      size_t length = whitespaceLength(versionFileText, at);
      if (length == 0) break;
      at += length;
    }
    if (versionFileText.substr(at, 2) != "v.") continue;
    if (auto end = endOfFourNumbers(versionFileText, at + 2)) {
      return std::string(versionFileText.substr(at + 2, *end - at - 2));
    }
  }
  return std::nullopt;
}

// Counts regular files under folder and stops once the count reaches enough. An error while
// walking ends the count with what has been found so far, and an unopenable folder counts 0.
int64_t GameInstallation::countFiles(const fs::path& folder, std::optional<std::string_view> extension,
                                     int64_t enough) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return 0;
  int64_t count = 0;
  for (; !error && count < enough && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.starts_with('.')) {
      // Hidden names are skipped, and hidden folders are not entered.
      it.disable_recursion_pending();
      continue;
    }
    std::error_code statusError;
    // symlink_status keeps links out of the count, even links to regular files.
    fs::file_status status = it->symlink_status(statusError);
    if (statusError || !fs::is_regular_file(status)) continue;
    if (extension && lowercaseExtension(name) != *extension) continue;
    std::string lowercaseName = text::toLowerAscii(name);
    // The catalog's own configuration file is never counted as a mod, and a readme is skipped only
    // at the top level.
    if (lowercaseName == "tanki.most.modifications.config") continue;
    if (lowercaseName == "readme.txt" && it.depth() == 0) continue;
    ++count;
  }
  return count;
}

// A game needs win64/Tanki.exe and a UTF-8 version.xml holding a version; without a parseable
// paths.xml, both mod fields keep their defaults.
std::optional<GameInstallation> GameInstallation::inspect(const fs::path& directory) {
  std::error_code error;
  if (!fs::exists(directory / "win64" / "Tanki.exe", error)) return std::nullopt;
  auto versionFile = game::readUtf8FileIfPossible(directory / "version.xml");
  if (!versionFile) return std::nullopt;
  auto version = clientVersion(*versionFile);
  if (!version) return std::nullopt;

  GameInstallation game{.version = *version, .directory = directory};
  auto pathsFile = game::readUtf8FileIfPossible(directory / "paths.xml");
  PathDeclarations declarations;
  if (!pathsFile || !declarations.parse(*pathsFile)) return game;

  auto packages = declarations.paths.find("mods/" + *version);
  // Packages are counted only when paths.xml declares mods/<version> with exactly the *.mtmod
  // pattern.
  if (packages != declarations.paths.end() && packages->second == "*.mtmod") {
    game.modPackageCount = countFiles(directory / "mods" / *version, "mtmod");
  }
  if (declarations.paths.contains("res_mods/" + *version)) {
    // An enough of 1 stops the walk at the first file, since only presence matters here.
    game.hasLooseModFiles = countFiles(directory / "res_mods" / *version, std::nullopt, 1) > 0;
  }
  return game;
}

}  // namespace basalt
