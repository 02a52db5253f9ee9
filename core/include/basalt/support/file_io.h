#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace basalt {

// The low-level file steps that the atomic writer and the downloader's files
// share. Each failure throws std::filesystem::filesystem_error naming the
// path, with the system's error as its cause.

// Throws for `path` with `error` (an errno value) as the cause.
[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path, int error);

// Writes all of `bytes` to `fd` at `offset`, going on after short writes.
void writeFullyAt(int fd, uint64_t offset, std::string_view bytes, const std::filesystem::path& path);

// A new, uniquely named, empty file beside `target` (".<name>.tmp-XXXXXX"),
// for writing `target` atomically. Not inherited by child processes.
struct TemporaryFileBeside {
  int fd;
  std::string path;
};
TemporaryFileBeside createTemporaryBeside(const std::filesystem::path& target);

// Closes `fd` (the open file at `path`) and renames the file to `target`,
// replacing what is there.
void closeAndRename(int fd, const std::filesystem::path& path, const std::filesystem::path& target);

// `path` itself when it is a directory, else its nearest ancestor that is:
// the folder whose volume a path that does not exist yet will be on.
std::filesystem::path nearestExistingDirectory(std::filesystem::path path);

// Removes a file, or a directory with everything in it, ignoring a failure:
// for clean-ups whose failure changes nothing for the caller. Links are
// removed themselves, never followed.
void removeQuietly(const std::filesystem::path& file) noexcept;
void removeTreeQuietly(const std::filesystem::path& directory) noexcept;

}  // namespace basalt
