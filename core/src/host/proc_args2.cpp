#include <cstdint>
#include <cstring>
#include <string_view>

#include "basalt/host/process_info.h"
#include "basalt/support/text.h"

namespace basalt::host {

std::vector<std::string> parseProcArgs2(std::span<const std::byte> record) {
  std::vector<std::string> arguments;
  if (record.size() <= sizeof(int32_t)) return arguments;
  int32_t count = 0;
  std::memcpy(&count, record.data(), sizeof count);
  std::string_view bytes(reinterpret_cast<const char*>(record.data()) + sizeof count, record.size() - sizeof count);

  // The executable path, then the padding: the padding cannot be told apart
  // from empty strings, so every NUL up to the first argument is skipped.
  size_t at = bytes.find('\0');
  if (at == std::string_view::npos) return arguments;
  at = bytes.find_first_not_of('\0', at);
  if (at == std::string_view::npos) return arguments;

  while (static_cast<int64_t>(arguments.size()) < count && at < bytes.size()) {
    size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos) end = bytes.size();
    arguments.push_back(text::replacingInvalidUtf8(bytes.substr(at, end - at)));
    at = end + 1;
  }
  return arguments;
}

}  // namespace basalt::host
