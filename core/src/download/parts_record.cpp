#include "parts_record.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "basalt/support/atomic_file.h"
#include "output_file.h"

namespace basalt {

namespace {

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
  if (!object.contains(key)) return std::nullopt;
  return object.at(key).get<std::string>();
}

void putOptionalText(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// The earlier form: {"totalSize", "etag"?, "lastModified"?, "finished": [[start, end], ...]}.
std::vector<FinishedPart> partsOfEarlierForm(const nlohmann::json& json) {
  const PartOrigin origin{std::nullopt, optionalText(json, "etag"), optionalText(json, "lastModified")};
  std::vector<FinishedPart> parts;
  for (const auto& range : json.value("finished", nlohmann::json::array())) {
    parts.push_back(FinishedPart{{range.at(0).get<int64_t>(), range.at(1).get<int64_t>()}, origin});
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
    record.totalSize = json.at("totalSize").get<int64_t>();
    if (!json.contains("parts")) {
      record.finished = partsOfEarlierForm(json);
      return record;
    }
    for (const auto& part : json.at("parts")) {
      record.finished.push_back(
          FinishedPart{{part.at("start").get<int64_t>(), part.at("end").get<int64_t>()},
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
