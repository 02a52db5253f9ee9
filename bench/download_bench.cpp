// A tiny program around the downloader for the side-by-side script
// (bench/download_side_by_side.sh), which times it and reads its peak memory
// next to curl, aria2c and openssl on the same files.
//
//   download_bench fetch <url> <destination> <sha256>
//   download_bench batch <directory> <url> <sha256> [<url> <sha256>...]
//   download_bench sha256 <file>

#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <vector>

#include "basalt/download/downloader.h"

namespace {

int usage() {
  std::cerr << "usage: download_bench fetch <url> <destination> <sha256>\n"
               "       download_bench batch <directory> <url> <sha256> [<url> <sha256>...]\n"
               "       download_bench sha256 <file>\n";
  return 2;
}

// The launcher's settings: four parts per file, ranges from 20 MiB, three
// files at a time.
int run(int argc, char** argv) {
  const std::string mode = argv[1];
  if (mode == "sha256" && argc == 3) {
    std::cout << basalt::Downloader::sha256Hex(argv[2]) << "\n";
    return 0;
  }
  const basalt::Downloader downloader(basalt::HttpSession::shared());
  if (mode == "fetch" && argc == 5) {
    downloader.download(argv[2], {}, argv[3], std::string(argv[4]));
    return 0;
  }
  if (mode == "batch" && argc >= 5 && argc % 2 == 1) {
    std::vector<basalt::DownloadItem> items;
    for (int i = 3; i + 1 < argc; i += 2) {
      const std::string url = argv[i];
      items.push_back(
          basalt::DownloadItem{.url = url,
                               .destination = std::filesystem::path(argv[2]) / std::filesystem::path(url).filename(),
                               .expectedSHA256 = std::string(argv[i + 1])});
    }
    downloader.downloadMany(items, 3);
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
