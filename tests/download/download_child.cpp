// A separate process that downloads one file, so that a test can kill a
// download in the middle and run it again.
// Usage: download_child <url> <destination> <sha256> <concurrency> <min-range-bytes>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "basalt/download/downloader.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: download_child <url> <destination> <sha256> <concurrency> <min-range-bytes>\n";
    return 2;
  }
  try {
    basalt::Downloader downloader(basalt::HttpSession::shared(), std::atoll(argv[4]), std::atoll(argv[5]));
    downloader.download(argv[1], {}, argv[2], std::string(argv[3]));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
