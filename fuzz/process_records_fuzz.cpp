// What the process monitor reads from outside: a kernel record of a
// process's arguments (which the process itself may have rewritten) and the
// identifier listing of `lsof`. Whatever the bytes, the arguments are
// well-formed UTF-8 strings without NUL, no more than the record's count, the
// first one not empty; the identifiers are unique and ascending.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "basalt/host/process_info.h"
#include "basalt/runtime/process_monitor.h"
#include "basalt/support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto arguments = basalt::host::parseProcArgs2(std::as_bytes(std::span(data, size)));
  if (!arguments.empty()) {
    int32_t count = 0;
    std::memcpy(&count, data, sizeof count);
    if (static_cast<int64_t>(arguments.size()) > count) __builtin_trap();
    if (arguments.front().empty()) __builtin_trap();
  }
  for (const auto& argument : arguments) {
    if (argument.find('\0') != std::string::npos || !basalt::text::isValidUtf8(argument)) __builtin_trap();
  }

  auto pids = basalt::ProcessMonitor::parseProcessIDs(std::string_view(reinterpret_cast<const char*>(data), size));
  for (size_t i = 1; i < pids.size(); ++i) {
    if (pids[i - 1] >= pids[i]) __builtin_trap();
  }
  return 0;
}
