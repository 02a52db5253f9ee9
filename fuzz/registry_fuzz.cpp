// Wine registry text: block splitting and the mod catalog's edits must keep
// every byte they do not mean to change and find again what they wrote.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "basalt/game/most_registry.h"
#include "basalt/game/wine_registry.h"

using namespace basalt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (wine_registry::joinBlocks(wine_registry::splitBlocks(text)) != text) __builtin_trap();

  most_registry::registersNetFramework48(text);
  most_registry::mostInstallLocation(text);
  std::string cleared = most_registry::withoutNetFramework4Registration(text);
  if (most_registry::withoutNetFramework4Registration(cleared) != cleared) __builtin_trap();

  const std::string line = R"("Version"="win7")";
  std::string switched = most_registry::withWindowsVersionLine(text, line);
  if (most_registry::windowsVersionLine(switched) != line) __builtin_trap();
  std::string removed = most_registry::withWindowsVersionLine(switched, std::nullopt);
  if (most_registry::windowsVersionLine(removed)) __builtin_trap();
  if (most_registry::withWindowsVersionLine(removed, line) != switched) __builtin_trap();
  return 0;
}
