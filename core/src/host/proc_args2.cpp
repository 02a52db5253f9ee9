#include <cstdint>
#include <cstring>
#include <string_view>

#include "basalt/host/process_info.h"
#include "basalt/support/text.h"

namespace basalt::host {

namespace {

// The record's strings after the count, and where its first argument starts
// (npos when it holds none).
struct ProcArgs2Strings {
  std::string_view bytes;
  size_t firstArgument = std::string_view::npos;
  int32_t count = 0;
};

ProcArgs2Strings procArgs2Strings(std::span<const std::byte> record) {
  ProcArgs2Strings strings;
  if (record.size() <= sizeof(int32_t)) return strings;
  std::memcpy(&strings.count, record.data(), sizeof strings.count);
  strings.bytes =
      std::string_view(reinterpret_cast<const char*>(record.data()) + sizeof(int32_t), record.size() - sizeof(int32_t));
  // The executable path, then the padding: the padding cannot be told apart
  // from empty strings, so every NUL up to the first argument is skipped.
  size_t at = strings.bytes.find('\0');
  if (at != std::string_view::npos) strings.firstArgument = strings.bytes.find_first_not_of('\0', at);
  return strings;
}

}  // namespace

std::vector<std::string> parseProcArgs2(std::span<const std::byte> record) {
  std::vector<std::string> arguments;
  ProcArgs2Strings strings = procArgs2Strings(record);
  size_t at = strings.firstArgument;
  while (at != std::string_view::npos && static_cast<int64_t>(arguments.size()) < strings.count &&
         at < strings.bytes.size()) {
    size_t end = strings.bytes.find('\0', at);
    if (end == std::string_view::npos) end = strings.bytes.size();
    arguments.push_back(text::replacingInvalidUtf8(strings.bytes.substr(at, end - at)));
    at = end + 1;
  }
  return arguments;
}

std::map<std::string, std::string> parseProcArgs2Environment(std::span<const std::byte> record) {
  ProcArgs2Strings strings = procArgs2Strings(record);
  size_t at = strings.firstArgument;
  for (int32_t skipped = 0; at != std::string_view::npos && skipped < strings.count && at < strings.bytes.size();
       ++skipped) {
    size_t end = strings.bytes.find('\0', at);
    at = end == std::string_view::npos ? end : end + 1;
  }
  if (at == std::string_view::npos || at >= strings.bytes.size()) return {};
  return parseEnvironmentStrings(strings.bytes.substr(at));
}

}  // namespace basalt::host
