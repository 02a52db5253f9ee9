#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace basalt {

// A file being written by the downloader. Unless it is kept (`close`) or
// moved into place (`moveTo`), the destructor removes it, so that a failed
// transfer leaves nothing half-written under a name that a later attempt
// would trust. Errors throw std::filesystem::filesystem_error with the cause.
class OutputFile {
 public:
  // Creates or truncates `path`.
  static OutputFile create(const std::filesystem::path& path);
  // A new, uniquely named file next to `target`, for writing it atomically.
  static OutputFile temporaryFor(const std::filesystem::path& target);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void write(std::string_view bytes);
  uint64_t written() const { return written_; }
  const std::filesystem::path& path() const { return path_; }

  // Flushes the contents to the disk.
  void sync();
  // Closes and keeps the file under its name.
  void close();
  // Closes and renames the file to `target`, replacing what is there.
  void moveTo(const std::filesystem::path& target);

 private:
  OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
  uint64_t written_ = 0;
  bool kept_ = false;
};

}  // namespace basalt
