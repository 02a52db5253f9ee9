#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

namespace basalt {

// The file inside a parts directory that the ranged parts of one download are
// written into, each at its own offset, so that no join copy is needed once
// they are all there. Unlike a staging file it survives a failed attempt:
// the parts it already holds (the parts record says which) are reused.
//
// A thread of its own flushes the file to the disk after every 8 MiB
// written, so that flushing a finished part or the whole file only has the
// last few mebibytes left to write; a flush costs about as much as the data
// written since the one before.
//
// Reads, writes and flushes may come from several threads at once. Errors
// throw std::filesystem::filesystem_error with the cause.
class PartsFile {
 public:
  static constexpr const char* fileName = "data";

  // Opens the parts file of `directory`, creating it when missing, and gives
  // it exactly `size` bytes with their disk space reserved, so that writing
  // the parts cannot run out of space midway; what it held within them stays.
  PartsFile(const std::filesystem::path& directory, uint64_t size);
  ~PartsFile();
  PartsFile(const PartsFile&) = delete;
  PartsFile& operator=(const PartsFile&) = delete;

  void writeAt(uint64_t offset, std::string_view bytes);
  // Fills `buffer` from `offset`; fewer bytes only at the end of the file.
  size_t readAt(uint64_t offset, std::span<char> buffer) const;
  // Flushes everything written so far to the disk. Throws when this flush
  // or any earlier one failed, since a failed flush may have lost data.
  void flush();
  // Ends the background flushes, flushes the file a last time, closes it and
  // renames it to `target`. Throws as `flush` does.
  void finishAs(const std::filesystem::path& target);

 private:
  void flushInBackground(std::stop_token stop);
  // Flushes and returns the errno value of the first flush that failed so
  // far, this one included; 0 when none did.
  int flushOnce();

  int fd_ = -1;
  std::filesystem::path path_;
  std::mutex flushing_;  // held for the whole of one flush
  std::mutex mutex_;     // guards the members below
  std::condition_variable_any wake_;
  uint64_t unflushed_ = 0;
  int flushError_ = 0;  // errno of the first failed flush
  std::jthread flusher_;
};

}  // namespace basalt
