/*
 * Reads and rewrites files for the game code, where the IfPossible variants turn any
 * std::system_error into an empty result instead of an exception.
 */
#include "game_files.h"

#include <system_error>

#include "basalt/support/atomic_file.h"
#include "basalt/support/text.h"

namespace basalt::game {

std::optional<std::string> readFileIfPossible(const std::filesystem::path& path) {
  try {
    return readFile(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Bytes that fail UTF-8 validation raise illegal_byte_sequence, which readUtf8FileIfPossible then
// treats just like a read error.
std::string readUtf8File(const std::filesystem::path& path) {
  std::string bytes = readFile(path);
  if (!text::isValidUtf8(bytes)) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                            path.string() + " is not UTF-8 text");
  }
  return bytes;
}

std::optional<std::string> readUtf8FileIfPossible(const std::filesystem::path& path) {
  try {
    return readUtf8File(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Passes the permissions of the file currently at path on to the atomic write.
void rewriteFile(const std::filesystem::path& path, std::string_view bytes) {
  writeFileAtomically(path, bytes, std::filesystem::status(path).permissions());
}

}  // namespace basalt::game
