// The note a build leaves in its staging root while it swaps, read by the
// start-up recovery: whatever a damaged or foreign note holds, the reader
// gives no note rather than one that could name the live wrapper.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "wrapper/staging_root.h"

namespace basalt {
namespace {

namespace fs = std::filesystem;

class SwapJournalReader : public ::testing::Test {
 protected:
  // Members are built before this body runs, so kWritten and staging_ exist when the journal is
  // written; every test starts from a valid note.
  SwapJournalReader() {
    kWritten.write(staging_);
    // The one file the writer made is the journal.
    journalFile_ = fs::directory_iterator(staging_.root())->path();
    // Kept so that each truncation can be cut from the exact bytes the writer produced.
    validBytes_ = testkit::readFile(journalFile_);
  }

  // Overwrites the note at the very path the writer used, then reads through the staging root as
  // recovery does.
  std::optional<SwapJournal> readFrom(const std::string& bytes) {
    testkit::writeFile(journalFile_, bytes);
    return SwapJournal::read(staging_);
  }

  // Every identity field and the flag are set, so the round trip checks each one.
  const SwapJournal kWritten{.newWrapper = {.device = 66306,
                                            .inode = 1234567,
                                            .generation = 987654321,
                                            .birthSeconds = 1700000000,
                                            .birthNanoseconds = 123456789},
                             .carriesPrefix = true};
  testkit::TempDir dir_;
  // Built from dir_, which is declared above it and so exists first.
  StagingRoot staging_{dir_.path()};
  fs::path journalFile_;
  std::string validBytes_;
};

TEST_F(SwapJournalReader, ReadsWhatTheBuildWrote) {
  const auto read = SwapJournal::read(staging_);
  ASSERT_TRUE(read);
  // newWrapper is compared as a whole, so a single lost identity field fails this check.
  EXPECT_EQ(read->newWrapper, kWritten.newWrapper);
  EXPECT_EQ(read->carriesPrefix, kWritten.carriesPrefix);
}

TEST_F(SwapJournalReader, ADamagedOrForeignNoteIsNone) {
  // Every cut shorter than the last '}' must give no note, from the empty file on.
  const size_t closingBrace = validBytes_.rfind('}');
  for (size_t length = 0; length < closingBrace; ++length) {
    EXPECT_FALSE(readFrom(validBytes_.substr(0, length))) << "cut to " << length << " bytes";
  }

  // The identity's inner fields without braces, reused below to build notes whose wrapper or flag
  // is missing or has the wrong type.
  const std::string identity =
      R"("device":66306,"inode":1234567,"generation":987654321,"birthSeconds":1700000000,"birthNanoseconds":1)";
  const std::vector<std::pair<const char*, std::string>> cases{
      {"empty", ""},
      {"binary", std::string("\0\x01\xff\xfe{", 5)},
      {"another JSON value", "[" + validBytes_ + "]"},
      {"no prefix flag", R"({"newWrapper":{)" + identity + "}}"},
      {"prefix flag as text", R"({"newWrapper":{)" + identity + R"(},"carriesPrefix":"true"})"},
      {"wrapper as list", R"({"newWrapper":[66306,1234567,987654321,1700000000,1],"carriesPrefix":true})"},
      {"identity part missing", R"({"newWrapper":{"device":66306,"inode":1234567},"carriesPrefix":true})"},
      {"identity part as text", R"({"newWrapper":{"device":"66306","inode":1234567,"generation":987654321,)"
                                R"("birthSeconds":1700000000,"birthNanoseconds":1},"carriesPrefix":true})"},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(readFrom(bytes)) << name;

  // With the note gone there is nothing to read; a folder in its place must also give no note.
  fs::remove(journalFile_);
  EXPECT_FALSE(SwapJournal::read(staging_)) << "no note";
  fs::create_directory(journalFile_);
  EXPECT_FALSE(SwapJournal::read(staging_)) << "a folder where the note goes";
}

}  // namespace
}  // namespace basalt
