#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testkit {

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "treadbox-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

// Writes a file, creating its parent folders.
void writeFile(const std::filesystem::path& path, std::string_view contents);
std::string readFile(const std::filesystem::path& path);
// Writes an executable script (mode 0755).
void writeScript(const std::filesystem::path& path, std::string_view contents);

}  // namespace testkit
