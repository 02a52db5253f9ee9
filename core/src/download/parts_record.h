#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace basalt {

// Which file the parts in a parts directory were fetched for: its total size
// and the validators its server gave (ETag, Last-Modified). Kept as a small
// JSON file beside the parts so that parts of another version of the file
// are never joined.
struct PartsRecord {
  int64_t totalSize = 0;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;

  bool operator==(const PartsRecord&) const = default;

  // Whether parts recorded as `*this` may be joined into `current`: same
  // size, and the same validator where the current server gives one (the
  // ETag when there is one, else Last-Modified).
  bool describesSameFile(const PartsRecord& current) const;

  static constexpr const char* fileName = "origin.json";
  // Nullopt when there is no record or it cannot be read or understood.
  static std::optional<PartsRecord> load(const std::filesystem::path& partsDirectory);
  // Replaced atomically. Throws std::filesystem::filesystem_error.
  void save(const std::filesystem::path& partsDirectory) const;
};

}  // namespace basalt
