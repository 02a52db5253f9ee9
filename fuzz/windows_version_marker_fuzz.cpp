// The marker of a Windows-version switch, read back from the user's prefix
// when the prefix's own setting is put back: whatever the marker holds,
// restoring never fails with a readable user.reg, takes the marker away, and
// changes nothing in user.reg but Version values.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "basalt/foundation/app_paths.h"
#include "basalt/game/most_compatibility.h"
#include "basalt/support/atomic_file.h"
#include "fuzz_files.h"

namespace {

const std::string kUserReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Wine] 1700000000
#time=1da
"Version"="win10"

[Software\\Wine\\Debug] 1700000000
#time=1da
"RelayExclude"="ntdll.RtlEnterCriticalSection"
)";

// The lines that hold no Version value.
std::vector<std::string> otherLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(R"("Version"=)")) lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const basalt::AppPaths paths(fuzz::scratchDirectory());
  static const std::vector<std::string> kOtherLines = otherLines(kUserReg);
  const std::filesystem::path userReg = paths.winePrefixDir() / "user.reg";
  const std::filesystem::path marker = paths.winePrefixDir() / ".treadbox-windows-version";
  fuzz::writeBytes(userReg, reinterpret_cast<const uint8_t*>(kUserReg.data()), kUserReg.size());
  fuzz::writeBytes(marker, data, size);

  basalt::MostCompatibility::restoreWindowsVersion(paths);
  if (std::filesystem::exists(marker)) __builtin_trap();
  if (otherLines(basalt::readFile(userReg)) != kOtherLines) __builtin_trap();
  return 0;
}
