// The record of a download's finished parts, read by the next attempt: a
// record that this downloader cannot have written is not trusted at all, so
// no part of another file counts as finished.

#include "download/parts_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

// Each check writes the record file anew in the same folder, so a case sees only the bytes it
// wrote.
class PartsRecordReader : public ::testing::Test {
 protected:
  // Writes the raw bytes where the record is kept and returns what load makes of that folder.
  std::optional<PartsRecord> loadFrom(const std::string& bytes) {
    testkit::writeFile(dir_ / PartsRecord::fileName, bytes);
    return PartsRecord::load(dir_.path());
  }

  testkit::TempDir dir_;
};

TEST_F(PartsRecordReader, ReadsBothFormsAndWhatItWrites) {
  const PartOrigin mirror{"https://mirror.example/engine.tar.xz", "\"v1\"", std::nullopt};
  // One part carries a URL and an entity tag, the other only the third origin field, so the round
  // trip must keep each origin field apart, absent ones included.
  const PartsRecord written{4000, {{{0, 999}, mirror}, {{3000, 3999}, {std::nullopt, std::nullopt, "Mon"}}}};
  written.save(dir_.path());
  EXPECT_EQ(PartsRecord::load(dir_.path()), written);

  // In the earlier form the top-level entity tag becomes the second origin field of every finished
  // range, with no URL and no third field.
  EXPECT_EQ(loadFrom(R"({"totalSize":4000,"etag":"\"v1\"","finished":[[0,999],[2000,2999]]})"),
            (PartsRecord{4000,
                         {{{0, 999}, {std::nullopt, "\"v1\"", std::nullopt}},
                          {{2000, 2999}, {std::nullopt, "\"v1\"", std::nullopt}}}}));
  // A record without a parts list is a record with nothing finished, not a missing one.
  EXPECT_EQ(loadFrom(R"({"totalSize":1})"), (PartsRecord{1, {}}));
  // Ranges are inclusive, so {0, 0} is one byte and fits a total size of 1; a part with no origin
  // fields gets an empty origin.
  EXPECT_EQ(loadFrom(R"({"totalSize":1,"parts":[{"start":0,"end":0}]})"), (PartsRecord{1, {{{0, 0}, {}}}}));
}

TEST_F(PartsRecordReader, ARecordThatCannotBeTheDownloadersIsNone) {
  EXPECT_EQ(PartsRecord::load(dir_.path()), std::nullopt) << "no record";

  // Every origin field is filled so that the truncations below cut through each of them.
  PartsRecord{4000, {{{0, 999}, {"https://a.example/f", "\"v1\"", "Mon"}}}}.save(dir_.path());
  const std::string valid = testkit::readFile(dir_ / PartsRecord::fileName);
  // Each cut, from the empty file up to just before the last '}', must be rejected; bytes after
  // that brace are not cut.
  const size_t closingBrace = valid.rfind('}');
  for (size_t length = 0; length < closingBrace; ++length) {
    EXPECT_EQ(loadFrom(valid.substr(0, length)), std::nullopt) << "cut to " << length << " bytes";
  }

  // Ranges are inclusive, so an end of 4000 lies past a size of 4000; one bad part rejects the
  // whole record rather than only that part.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"binary", std::string("\0\x01\xff\xfe{", 5)},
      {"another JSON value", R"([{"totalSize":4000}])"},
      {"size as text", R"({"totalSize":"4000"})"},
      {"size as fraction", R"({"totalSize":4000.5})"},
      {"size beyond any double's integer", R"({"totalSize":1e300})"},
      {"size beyond 64 bits", R"({"totalSize":18446744073709551616})"},
      {"size beyond int64", R"({"totalSize":9223372036854775808})"},
      {"size zero", R"({"totalSize":0})"},
      {"size negative", R"({"totalSize":-4000})"},
      {"parts not a list", R"({"totalSize":4000,"parts":{"a":{"start":0,"end":999}}})"},
      {"part start as text", R"({"totalSize":4000,"parts":[{"start":"0","end":999}]})"},
      {"part start as fraction", R"({"totalSize":4000,"parts":[{"start":1e300,"end":999}]})"},
      {"part negative", R"({"totalSize":4000,"parts":[{"start":-1,"end":999}]})"},
      {"part reversed", R"({"totalSize":4000,"parts":[{"start":999,"end":0}]})"},
      {"part past the end", R"({"totalSize":4000,"parts":[{"start":3000,"end":4000}]})"},
      {"one good part, one bad", R"({"totalSize":4000,"parts":[{"start":0,"end":999},{"start":5,"end":4}]})"},
      {"validator as number", R"({"totalSize":4000,"parts":[{"start":0,"end":999,"etag":1}]})"},
      {"earlier form, range of three", R"({"totalSize":4000,"finished":[[0,999,5]]})"},
      {"earlier form, range as object", R"({"totalSize":4000,"finished":[{"0":0,"1":999}]})"},
      {"earlier form, list as object", R"({"totalSize":4000,"finished":{"a":[0,999]}})"},
      {"earlier form, range past the end", R"({"totalSize":4000,"finished":[[0,4000]]})"},
  };
  for (const auto& [name, bytes] : cases) EXPECT_EQ(loadFrom(bytes), std::nullopt) << name;

  fs::remove(dir_ / PartsRecord::fileName);
  // A folder at the record's name must give no record rather than an exception, which would fail
  // the check.
  fs::create_directory(dir_ / PartsRecord::fileName);
  EXPECT_EQ(PartsRecord::load(dir_.path()), std::nullopt) << "a folder where the record goes";
}

}  // namespace
}  // namespace basalt
