// The game's version file: whatever it holds, a version read from it is four
// dot-separated numbers that stand in the text after "v.".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "basalt/game/game_installation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = basalt::GameInstallation::clientVersion(text);
  if (!version) return 0;

  int dots = 0;
  bool digitBeforeDot = false;
  for (char c : *version) {
    if (c == '.') {
      if (!digitBeforeDot) __builtin_trap();
      ++dots;
      digitBeforeDot = false;
    } else if (c >= '0' && c <= '9') {
      digitBeforeDot = true;
    } else {
      __builtin_trap();
    }
  }
  if (dots != 3 || !digitBeforeDot) __builtin_trap();
  if (text.find("v." + *version) == std::string_view::npos) __builtin_trap();
  return 0;
}
