#pragma once

// Files for the targets whose readers take a file rather than bytes.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fuzz {

// A folder of the target's own, made on first use and removed when the
// target exits.
inline const std::filesystem::path& scratchDirectory() {
  struct Scratch {
    Scratch() {
      std::string name = (std::filesystem::temp_directory_path() / "treadbox-fuzz-XXXXXX").string();
      if (::mkdtemp(name.data()) == nullptr) __builtin_trap();
      path = name;
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };
  static const Scratch scratch;
  return scratch.path;
}

// Replaces `file` with exactly the given bytes, creating its folders.
inline void writeBytes(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out.flush()) __builtin_trap();
}

}  // namespace fuzz
