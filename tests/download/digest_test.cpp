/*
 * Tests the Downloader's static digest helpers and the messages of DownloaderError. sha256Hex is
 * checked against fixed digests and, for a file spanning several reads, against sha256Of computed
 * separately. verifySHA256 is checked for case, surrounding whitespace, wrong and short digests,
 * and an empty expectation. Each DownloaderError kind is checked against its Russian message and
 * the values it carries.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "basalt/download/downloader.h"
#include "download_support.h"
#include "testkit/temp_dir.h"

namespace {

using basalt::Downloader;
using basalt::DownloaderError;
using download_test::patternBytes;
using download_test::sha256Of;

TEST(Sha256Hex, MatchesKnownDigestsAcrossReadChunkBoundaries) {
  testkit::TempDir dir;
  const std::string large = patternBytes(3 * 1024 * 1024 + 5);  // three full 1 MiB reads and a tail
  struct Case {
    std::string name;
    std::string contents;
    std::string digest;
  };
  // Each case writes its contents to a file named after the case, so the trace of a failure names
  // the case.
  for (const Case& c : {
           Case{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           Case{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           Case{"large", large, sha256Of(large)},
       }) {
    SCOPED_TRACE(c.name);
    testkit::writeFile(dir / c.name, c.contents);
    EXPECT_EQ(Downloader::sha256Hex(dir / c.name), c.digest);
  }
  // Hashing a file that does not exist throws rather than returning some digest.
  EXPECT_THROW(Downloader::sha256Hex(dir / "missing"), std::filesystem::filesystem_error);
}

TEST(VerifySHA256, NormalisesTheExpectedDigest) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "abc", "abc");
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = digest;
  // An upper-case copy of the digest, to show that the comparison ignores case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_TRUE(Downloader::verifySHA256(dir / "abc", digest));
  EXPECT_TRUE(Downloader::verifySHA256(dir / "abc", " \t" + upper + "\n"));
  // The last character is changed: same length, different digest.
  EXPECT_FALSE(Downloader::verifySHA256(dir / "abc", digest.substr(0, 63) + "0"));
  // A 12-character prefix does not count as a match.
  EXPECT_FALSE(Downloader::verifySHA256(dir / "abc", digest.substr(0, 12)));
  // An empty expectation matches without reading, even a missing file.
  EXPECT_TRUE(Downloader::verifySHA256(dir / "missing", ""));
  EXPECT_TRUE(Downloader::verifySHA256(dir / "missing", " \n\t "));
  // With a real expectation the missing file has to be read, so the filesystem error surfaces.
  EXPECT_THROW(Downloader::verifySHA256(dir / "missing", digest), std::filesystem::filesystem_error);
}

TEST(DownloaderError, MessagesAndPayloads) {
  const std::string expected = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string actual = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
  struct Case {
    DownloaderError error;
    DownloaderError::Kind kind;
    std::string message;
  };
  // The checksum message shows only the first 12 characters of each digest followed by an
  // ellipsis, and a negative status is printed as given.
  for (const Case& c : {
           Case{DownloaderError::httpError(404), DownloaderError::Kind::httpError, "Ошибка HTTP при скачивании: 404"},
           Case{DownloaderError::httpError(-1), DownloaderError::Kind::httpError, "Ошибка HTTP при скачивании: -1"},
           Case{DownloaderError::checksumMismatch(expected, actual), DownloaderError::Kind::checksumMismatch,
                "Не совпала контрольная сумма SHA-256 (ожидалось 0123456789ab..., получено fedcba987654...)"},
           Case{DownloaderError::invalidResponse(), DownloaderError::Kind::invalidResponse,
                "Некорректный ответ сервера при скачивании"},
           Case{DownloaderError::chunkAssemblyFailed(), DownloaderError::Kind::chunkAssemblyFailed,
                "Не удалось собрать скачанные фрагменты файла"},
       }) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.what(), c.message);
  }
  // The full digests stay available through expected() and actual().
  auto mismatch = DownloaderError::checksumMismatch(expected, actual);
  EXPECT_EQ(mismatch.expected(), expected);
  EXPECT_EQ(mismatch.actual(), actual);
  EXPECT_EQ(DownloaderError::httpError(503).status(), 503);
}

}  // namespace
