#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace basalt {

// Writes `bytes` to `destination` so that readers see either the old file or
// the complete new one: a temporary file in the same directory is written,
// flushed to disk and renamed over the destination. The temporary file is
// removed on every failure. `permissions` default to 0644.
// Throws std::filesystem::filesystem_error carrying the path and the cause.
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes,
                         std::optional<std::filesystem::perms> permissions = std::nullopt);

// Copies `source` to `destination` the same way: a reader, or a later run
// after a crash or a full disk, finds the old file or the complete copy,
// never a truncated one. The copy gets permissions 0644.
void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& destination);

// Reads a whole file. Throws std::filesystem::filesystem_error.
std::string readFile(const std::filesystem::path& path);

// Reads a file from start to end, handing each piece of at most `chunkSize`
// bytes to `consume`, so large files pass through a fixed-size buffer.
// Returns the number of bytes read. Exceptions from `consume` pass through.
// Throws std::filesystem::filesystem_error when the file cannot be read.
std::uint64_t readFileInChunks(const std::filesystem::path& path, std::size_t chunkSize,
                               const std::function<void(std::string_view)>& consume);

}  // namespace basalt
