#include "parts_record.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "basalt/support/atomic_file.h"
#include "output_file.h"

namespace basalt {

bool PartsRecord::describesSameFile(const PartsRecord& current) const {
  if (totalSize != current.totalSize) return false;
  if (current.etag) return etag == current.etag;
  if (current.lastModified) return lastModified == current.lastModified;
  return true;
}

bool PartsRecord::hasFinished(const ByteRange& range) const {
  return std::find(finished.begin(), finished.end(), range) != finished.end();
}

std::optional<PartsRecord> PartsRecord::load(const std::filesystem::path& partsDirectory) {
  try {
    auto json = nlohmann::json::parse(readFile(partsDirectory / fileName));
    PartsRecord record;
    record.totalSize = json.at("totalSize").get<int64_t>();
    if (json.contains("etag")) record.etag = json.at("etag").get<std::string>();
    if (json.contains("lastModified")) record.lastModified = json.at("lastModified").get<std::string>();
    if (json.contains("finished")) {
      for (const auto& range : json.at("finished")) {
        record.finished.push_back(ByteRange{range.at(0).get<int64_t>(), range.at(1).get<int64_t>()});
      }
    }
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void PartsRecord::save(const std::filesystem::path& partsDirectory) const {
  nlohmann::json json = {{"totalSize", totalSize}, {"finished", nlohmann::json::array()}};
  if (etag) json["etag"] = *etag;
  if (lastModified) json["lastModified"] = *lastModified;
  for (const ByteRange& range : finished) json["finished"].push_back({range.start, range.end});
  // Replaced whole by a rename, but not flushed to the disk: only this
  // downloader reads it, and a record lost in a crash merely costs the reuse
  // of the parts, while a flush here can wait for all the disk's pending
  // writes in the middle of the download.
  OutputFile out = OutputFile::temporaryFor(partsDirectory / fileName);
  out.write(json.dump() + "\n");
  out.moveTo(partsDirectory / fileName);
}

}  // namespace basalt
