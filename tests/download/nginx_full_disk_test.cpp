// A ranged download onto a volume too small for the file, against a real
// nginx: it fails before the first byte is requested and leaves the volume
// as it was, still able to take a file that fits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "basalt/download/downloader.h"
#include "basalt/host/host.h"
#include "download_support.h"
#include "nginx_server.h"
#include "testkit/tmpfs_mount.h"

namespace {

namespace fs = std::filesystem;
using basalt::Downloader;
using basalt::HttpSession;
using download_test::NginxServer;
using download_test::sha256Of;
using download_test::sharedPattern;

void serve(const NginxServer& nginx, const std::string& name, const std::string& contents) {
  std::ofstream(nginx.root() / name, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The test relies on the volume's capacity and its available figure both being known.
int64_t freeBytes(const fs::path& folder) { return basalt::host::volumeCapacity(folder).value().available.value(); }

TEST(NginxFullDisk, AFileThatCannotFitFailsAtOnceAndLeavesTheVolumeAsItWas) {
  // 50 << 20 is 52,428,800 bytes; where the tmpfs cannot be mounted the test is skipped with the
  // stated reason.
  testkit::TmpfsMount volume(50 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.refusal();
  NginxServer nginx;
  // 64 MiB cannot fit on the 50 MiB volume, while the 40 MiB file can.
  const auto tooLarge = sharedPattern(64 << 20, 5);
  const auto fits = sharedPattern(40 << 20, 6);
  serve(nginx, "engine.tar.xz", *tooLarge);
  serve(nginx, "dxmt.tar.gz", *fits);
  const int64_t freeBefore = freeBytes(volume.path());
  const Downloader downloader(HttpSession::shared());

  try {
    downloader.download(nginx.url("/engine.tar.xz"), {}, volume / "engine.tar.xz", sha256Of(*tooLarge));
    ADD_FAILURE() << "no error";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos) << error.what();
    // The error names the parts data file, so space is claimed for the whole file there before any
    // byte is fetched.
    EXPECT_EQ(error.path1(), volume / "engine.tar.xz.parts" / "data");
  }
  // No range request, an empty volume and unchanged free space together show that the failed claim
  // left nothing behind.
  EXPECT_TRUE(nginx.rangesRequested("/engine.tar.xz").empty()) << "no byte of the file was requested";
  EXPECT_TRUE(fs::is_empty(volume.path())) << "no parts directory, no staging file";
  EXPECT_EQ(freeBytes(volume.path()), freeBefore);

  downloader.download(nginx.url("/dxmt.tar.gz"), {}, volume / "dxmt.tar.gz", sha256Of(*fits));
  EXPECT_EQ(Downloader::sha256Hex(volume / "dxmt.tar.gz"), sha256Of(*fits));
  // The file that fits still arrives in four ranges, the default split also seen in the
  // hundred-mebibyte test.
  EXPECT_EQ(nginx.rangesRequested("/dxmt.tar.gz").size(), 4u);
}

}  // namespace
