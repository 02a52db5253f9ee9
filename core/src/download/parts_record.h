#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace basalt {

// One byte range of a file, both ends inclusive.
struct ByteRange {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// What a parts directory holds: which file its parts were fetched for (its
// total size and the validators its server gave, ETag and Last-Modified)
// and which ranges of the parts file are finished. Kept as a small JSON file
// beside the parts file, so that parts of another version of the file are
// never reused and a part counts only once all of it is written.
struct PartsRecord {
  int64_t totalSize = 0;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
  std::vector<ByteRange> finished;

  bool operator==(const PartsRecord&) const = default;

  // Whether parts recorded as `*this` may be reused for `current`: same
  // size, and the same validator where the current server gives one (the
  // ETag when there is one, else Last-Modified).
  bool describesSameFile(const PartsRecord& current) const;
  bool hasFinished(const ByteRange& range) const;

  static constexpr const char* fileName = "origin.json";
  // Nullopt when there is no record or it cannot be read or understood.
  static std::optional<PartsRecord> load(const std::filesystem::path& partsDirectory);
  // Replaced atomically. Throws std::filesystem::filesystem_error.
  void save(const std::filesystem::path& partsDirectory) const;
};

}  // namespace basalt
