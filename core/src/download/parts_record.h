#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace basalt {

// One byte range of a file, both ends inclusive.
struct PartRange {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const PartRange&) const = default;
};

// Where the bytes of a part came from: the source's URL and the validators
// (ETag, Last-Modified) that it gave for the file at the time.
struct PartOrigin {
  // Absent in records written before the source was kept: such parts are
  // treated as coming from the source now asked, the stricter of the two
  // rules below.
  std::optional<std::string> source;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;

  bool operator==(const PartOrigin&) const = default;

  // Whether a part from this origin may go into the file that `current`
  // serves now (of the same size). A source that changes its file keeps its
  // URL, so a part from the same source is reused only while both validators
  // are as they were, with or without a digest. A mirror gives validators of
  // its own, so a part from another source is reused whatever its validators
  // only when a digest will judge the joined file.
  bool reusableFor(const PartOrigin& current, bool judgedByDigest) const;
};

struct FinishedPart {
  PartRange range;
  PartOrigin origin;
  bool operator==(const FinishedPart&) const = default;
};

// What a parts directory holds: the total size of the file its parts belong
// to and which ranges of the parts file are finished, each with its origin.
// Kept as a small JSON file beside the parts file, so that parts of another
// version of the file are not reused and a part counts only once all of it
// is written.
struct PartsRecord {
  int64_t totalSize = 0;
  std::vector<FinishedPart> finished;

  bool operator==(const PartsRecord&) const = default;

  bool hasFinished(const PartRange& range) const;

  static constexpr const char* fileName = "origin.json";
  // Nullopt when there is no record, it cannot be read or understood, or it
  // names a size or a range that no file of its size has: a record that
  // this downloader did not write is not trusted in part.
  // Reads the earlier form too, whose validators belong to the whole record
  // and which names no source.
  static std::optional<PartsRecord> load(const std::filesystem::path& partsDirectory);
  // Replaced atomically. Throws std::filesystem::filesystem_error.
  void save(const std::filesystem::path& partsDirectory) const;
};

}  // namespace basalt
