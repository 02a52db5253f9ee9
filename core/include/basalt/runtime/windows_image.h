#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace basalt {

// The processor a Windows program is built for, as its PE header names it.
enum class WindowsMachine { x86, x86_64, arm64, other };

// Reads the machine field of a Windows program's PE header (the "MZ"
// header's pointer at 0x3C to "PE\0\0", then the machine). Nullopt when the
// bytes are no Windows program.
std::optional<WindowsMachine> windowsImageMachine(std::string_view image);
// The same for the file at `program`; nullopt also when it cannot be read.
std::optional<WindowsMachine> windowsProgramMachine(const std::filesystem::path& program);

}  // namespace basalt
