// The downloader against a real nginx that the suite starts on the loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "basalt/download/downloader.h"
#include "download_support.h"
#include "nginx_server.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using basalt::Downloader;
using download_test::expectCompletedProgress;
using download_test::NginxServer;
using download_test::ProgressLog;
using download_test::sha256Of;
using download_test::sharedPattern;

TEST(Nginx, AHundredMebibyteFileComesInFourRangesAndIsVerified) {
  NginxServer nginx;
  // 104,857,600 bytes is exactly 100 MiB.
  auto contents = sharedPattern(104'857'600, 7);
  std::ofstream(nginx.root() / "engine.tar.xz", std::ios::binary)
      .write(contents->data(), static_cast<std::streamsize>(contents->size()));
  testkit::TempDir dir;
  // The components folder does not exist yet, so the download has to create it.
  const fs::path destination = dir / "components" / "engine.tar.xz";

  ProgressLog progress;
  Downloader(basalt::HttpSession::shared())
      .download(nginx.url("/engine.tar.xz"), {}, destination, sha256Of(*contents), progress.function());

  std::vector<std::string> ranges = nginx.rangesRequested("/engine.tar.xz");
  std::sort(ranges.begin(), ranges.end());
  // 100 MiB split four ways gives 26,214,400 bytes per part, and each range ends one byte before
  // the next begins.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-26214399", "bytes=26214400-52428799", "bytes=52428800-78643199",
                                              "bytes=78643200-104857599"}));
  EXPECT_EQ(Downloader::sha256Hex(destination), sha256Of(*contents));
  // After success the parts directory is gone and only the destination remains.
  EXPECT_FALSE(fs::exists(dir / "components" / "engine.tar.xz.parts"));
  expectCompletedProgress(progress.values());
}

}  // namespace
