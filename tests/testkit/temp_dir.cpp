/*
 * Gives tests throwaway directories and whole-file helpers. TempDir makes a unique folder with
 * mkdtemp and removes it with everything in it when destroyed. writeFile, readFile and writeScript
 * read or write a whole file in binary mode and throw on failure.
 */
#include "testkit/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testkit {
namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so the buffer itself then holds the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every step here uses the error_code overloads, so the destructor never throws and a failed
  // cleanup is ignored.
  std::error_code error;
  // Make read-only folders removable before removing everything.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      // Owner permissions are added so remove_all can delete the folder's entries. Symlinks are
      // skipped, which leaves their targets unchanged.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(path_, error);
}

void writeFile(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // This check catches both a file that failed to open and a short write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeScript(const fs::path& path, std::string_view contents) {
  writeFile(path, contents);
  fs::permissions(path, fs::perms(0755));
}

}  // namespace testkit
