// A ranged download killed once its first part is in, run again after the
// file on the server or the source has changed, against a real nginx (whose
// ETag and Last-Modified follow the file's modification time). Parts from
// the same source count only while its validators stand; a mirror's parts
// count under a digest; a digest that fails after reuse gets one fresh
// fetch before the mismatch is reported.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "basalt/download/downloader.h"
#include "basalt/host/process.h"
#include "download_support.h"
#include "nginx_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace {

namespace fs = std::filesystem;
using basalt::Downloader;
using basalt::DownloaderError;
using basalt::HttpSession;
using download_test::NginxServer;
using download_test::patternBytes;
using download_test::recordsFinishedPart;
using download_test::sha256Of;

constexpr int64_t kPart = 1 << 20;
constexpr time_t kFirstModified = 1'700'000'000;
constexpr time_t kLaterModified = kFirstModified + 3600;

const std::vector<std::string> kLaterParts{"bytes=1048576-2097151", "bytes=2097152-3145727", "bytes=3145728-4194303"};
const std::vector<std::string> kAllParts{"bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-3145727",
                                         "bytes=3145728-4194303"};

std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Puts `contents` under nginx's root with the modification time that its
// validators are made of.
void place(const NginxServer& nginx, const std::string& path, const std::string& contents, time_t modified) {
  const fs::path file = nginx.root() / path.substr(1);
  testkit::writeFile(file, contents);
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Whether the first bytes of every later part have reached the parts file,
// that is, all four requests are under way.
bool laterPartsBegun(const fs::path& parts, const std::string& contents) {
  std::ifstream data(parts / "data", std::ios::binary);
  for (int64_t start = kPart; start < static_cast<int64_t>(contents.size()); start += kPart) {
    std::string head(16, '\0');
    if (!data.seekg(start).read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
    if (head != contents.substr(static_cast<size_t>(start), head.size())) return false;
  }
  return true;
}

TEST(NginxResume, PartsOfAKilledRunCountOnlyWhereTheirSourceAllows) {
  NginxServer nginx;
  const std::string v1 = patternBytes(4 * kPart, 1);
  const std::string v2 = patternBytes(4 * kPart, 2);
  const std::string v3 = patternBytes(4 * kPart, 3);

  struct Case {
    std::string name;
    std::string secondSource;  // "/file" again, or the mirror with "/file" gone
    const std::string& served;
    time_t modified;
    const std::string* digestOf;  // null: no digest
    std::vector<std::string> expectedRanges;
    bool mismatch = false;
  };
  const Case cases[] = {
      {"same source, same file", "/file", v1, kFirstModified, &v1, kLaterParts},
      {"same source, new file and validators", "/file", v2, kLaterModified, &v2, kAllParts},
      {"same source, new file and validators, no digest", "/file", v2, kLaterModified, nullptr, kAllParts},
      {"same source, new file under the old validators", "/file", v2, kFirstModified, &v2,
       joined(kLaterParts, kAllParts)},
      {"mirror, same file", "/mirror/file", v1, kLaterModified, &v1, kLaterParts},
      {"mirror, another file", "/mirror/file", v2, kLaterModified, &v2, joined(kLaterParts, kAllParts)},
      {"mirror, a file unlike the digest", "/mirror/file", v2, kLaterModified, &v3, joined(kLaterParts, kAllParts),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const fs::path destination = dir / "engine.tar.xz";
    const fs::path parts = dir / "engine.tar.xz.parts";
    fs::remove_all(nginx.root());
    place(nginx, "/file", v1, kFirstModified);

    // First run: the later parts crawl, and the process is killed once the
    // first part is in.
    nginx.holdLaterParts(true);
    const size_t loggedBefore = nginx.rangesRequested("/file").size();
    auto first =
        basalt::ChildProcess::start(download_test::downloadChild(nginx.url("/file"), destination, sha256Of(v1), 4, 1));
    ASSERT_TRUE(
        testkit::waitUntil([&] { return recordsFinishedPart(parts, 0, kPart - 1) && laterPartsBegun(parts, v1); }));
    first.kill(SIGKILL);
    ASSERT_TRUE(first.wait().signaled);
    nginx.holdLaterParts(false);
    ASSERT_FALSE(recordsFinishedPart(parts, kPart, 2 * kPart - 1));
    // nginx logs the broken-off parts once it notices; the second run's
    // requests come after them.
    ASSERT_TRUE(testkit::waitUntil([&] { return nginx.rangesRequested("/file").size() == loggedBefore + 4; }));

    if (c.secondSource != "/file") fs::remove(nginx.root() / "file");
    place(nginx, c.secondSource, c.served, c.modified);
    const size_t secondLoggedBefore = nginx.rangesRequested(c.secondSource).size();
    const std::optional<std::string> digest = c.digestOf ? std::optional(sha256Of(*c.digestOf)) : std::nullopt;
    download_test::ProgressLog progress;
    std::vector<std::string> mirrors;
    if (c.secondSource != "/file") mirrors.push_back(nginx.url(c.secondSource));
    auto secondRun = [&] {
      Downloader(HttpSession::shared(), 4, 1)
          .download(nginx.url("/file"), mirrors, destination, digest, progress.function());
    };

    if (c.mismatch) {
      try {
        secondRun();
        ADD_FAILURE() << "no error";
      } catch (const DownloaderError& error) {
        EXPECT_EQ(error.kind(), DownloaderError::Kind::checksumMismatch);
        EXPECT_EQ(error.actual(), sha256Of(c.served));
      }
      EXPECT_FALSE(fs::exists(destination));
      EXPECT_FALSE(fs::exists(dir / "engine.tar.xz.part"));
    } else {
      EXPECT_NO_THROW(secondRun());
      EXPECT_EQ(testkit::readFile(destination), c.served);
      download_test::expectCompletedProgress(progress.values());
    }
    EXPECT_FALSE(fs::exists(parts));
    std::vector<std::string> ranges = nginx.rangesRequested(c.secondSource);
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(secondLoggedBefore));
    EXPECT_EQ(sorted(ranges), sorted(c.expectedRanges));
  }
}

}  // namespace
