#pragma once

#include <string>
#include <string_view>

namespace lumen_tools {

// Wine loads a PE file as a builtin module, one with a Unix counterpart,
// when these 17 bytes (the text and its terminating NUL) sit at file
// offset 0x40, inside the DOS stub.
inline constexpr std::string_view kWineBuiltinMarker{"Wine builtin DLL\0", 17};
inline constexpr std::size_t kWineBuiltinMarkerOffset = 0x40;

// Writes the marker into a linked PE image in memory. Only the DOS stub's
// bytes change. Throws std::runtime_error naming the cause when `image` is
// no PE file or its headers leave no room for the marker.
void writeWineBuiltinMarker(std::string& image);

}  // namespace lumen_tools
