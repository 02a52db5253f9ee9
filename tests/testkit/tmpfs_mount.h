#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace testkit {

// A tmpfs of `bytes` mounted on a fresh temporary directory, for tests of a
// full disk; unmounted when the object goes away. Mounting needs the right
// to mount: when it is refused, `mounted()` is false and `refusal()` says
// why, for the test to skip with.
class TmpfsMount {
 public:
  explicit TmpfsMount(uint64_t bytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return dir_ / relative; }

 private:
  TempDir dir_{"treadbox-tmpfs"};
  std::string refusal_;
};

}  // namespace testkit
