#pragma once

// Makes a real file-system call fail on purpose: the tests run as root, so
// permissions do not stop a rename or a removal, but the immutable
// attribute (chattr +i) does. A directory that carries it refuses every
// rename into or out of it and every removal of its entries, with EPERM.

#include <filesystem>

namespace testkit {

// Whether the file system under `directory` supports the attribute.
bool immutableFlagSupported(const std::filesystem::path& directory);

// Sets the attribute on `directory` for the life of the object (or until
// clear()). Throws std::system_error when it cannot.
class ImmutableFlag {
 public:
  explicit ImmutableFlag(std::filesystem::path directory);
  ~ImmutableFlag();
  ImmutableFlag(const ImmutableFlag&) = delete;
  ImmutableFlag& operator=(const ImmutableFlag&) = delete;

  void clear();

 private:
  std::filesystem::path directory_;
  bool set_ = false;
};

}  // namespace testkit
