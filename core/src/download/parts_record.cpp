#include "parts_record.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "basalt/support/atomic_file.h"
#include "basalt/support/json_integer.h"
#include "output_file.h"

namespace basalt {

namespace {

// Thrown for a record that this downloader cannot have written.
struct UnusableRecord : std::exception {};

int64_t integer(const nlohmann::json& value) {
  if (auto number = jsonInteger<int64_t>(value)) return *number;
  throw UnusableRecord();
}

// A range of the file: within it and not empty.
PartRange rangeOf(const nlohmann::json& start, const nlohmann::json& end, int64_t totalSize) {
  PartRange range{integer(start), integer(end)};
  if (range.start < 0 || range.start > range.end || range.end >= totalSize) throw UnusableRecord();
  return range;
}

const nlohmann::json& arrayAt(const nlohmann::json& object, const char* key) {
  const nlohmann::json& value = object.at(key);
  if (!value.is_array()) throw UnusableRecord();
  return value;
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
  if (!object.contains(key)) return std::nullopt;
  return object.at(key).get<std::string>();
}

void putOptionalText(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// The earlier form: {"totalSize", "etag"?, "lastModified"?, "finished": [[start, end], ...]}.
std::vector<FinishedPart> partsOfEarlierForm(const nlohmann::json& json, int64_t totalSize) {
  const PartOrigin origin{std::nullopt, optionalText(json, "etag"), optionalText(json, "lastModified")};
  std::vector<FinishedPart> parts;
  if (!json.contains("finished")) return parts;
  for (const auto& range : arrayAt(json, "finished")) {
    if (!range.is_array() || range.size() != 2) throw UnusableRecord();
    parts.push_back(FinishedPart{rangeOf(range[0], range[1], totalSize), origin});
  }
  return parts;
}

}  // namespace

bool PartOrigin::reusableFor(const PartOrigin& current, bool judgedByDigest) const {
  const bool sameValidators = etag == current.etag && lastModified == current.lastModified;
  const bool anotherSource = source && *source != current.source;
  return sameValidators || (judgedByDigest && anotherSource);
}

bool PartsRecord::hasFinished(const PartRange& range) const {
  return std::any_of(finished.begin(), finished.end(), [&](const FinishedPart& part) { return part.range == range; });
}

std::optional<PartsRecord> PartsRecord::load(const std::filesystem::path& partsDirectory) {
  try {
    auto json = nlohmann::json::parse(readFile(partsDirectory / fileName));
    PartsRecord record;
    record.totalSize = integer(json.at("totalSize"));
    if (record.totalSize <= 0) return std::nullopt;
    if (!json.contains("parts")) {
      record.finished = partsOfEarlierForm(json, record.totalSize);
      return record;
    }
    for (const auto& part : arrayAt(json, "parts")) {
      record.finished.push_back(
          FinishedPart{rangeOf(part.at("start"), part.at("end"), record.totalSize),
                       {optionalText(part, "source"), optionalText(part, "etag"), optionalText(part, "lastModified")}});
    }
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void PartsRecord::save(const std::filesystem::path& partsDirectory) const {
  nlohmann::json json = {{"totalSize", totalSize}, {"parts", nlohmann::json::array()}};
  for (const FinishedPart& part : finished) {
    nlohmann::json entry = {{"start", part.range.start}, {"end", part.range.end}};
    putOptionalText(entry, "source", part.origin.source);
    putOptionalText(entry, "etag", part.origin.etag);
    putOptionalText(entry, "lastModified", part.origin.lastModified);
    json["parts"].push_back(std::move(entry));
  }
  // Replaced whole by a rename, but not flushed to the disk: only this
  // downloader reads it, and a record lost in a crash merely costs the reuse
  // of the parts, while a flush here can wait for all the disk's pending
  // writes in the middle of the download.
  OutputFile out = OutputFile::temporaryFor(partsDirectory / fileName);
  out.write(json.dump() + "\n");
  out.moveTo(partsDirectory / fileName);
}

}  // namespace basalt
