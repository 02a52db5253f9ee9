#pragma once

#include <filesystem>
#include <optional>

namespace basalt::host {

// What identifies a directory entry's own file on its volume (a link is
// not followed): unchanged by renames within the volume, different for any
// other file that exists at the same time. Some volumes hand a freed inode
// number to the next new file at once, so the identity also holds what the
// volume records to tell such files apart (the inode's generation, its birth
// time): a directory removed and another made in its place then differ.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned long long generation = 0;  // 0 where the volume numbers no reuse of an inode
  long long birthSeconds = 0;         // 0 with birthNanoseconds where the volume records no birth time
  long long birthNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nullopt when the entry does not exist or cannot be examined.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& entry);

}  // namespace basalt::host
