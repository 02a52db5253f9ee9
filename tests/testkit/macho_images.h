#pragma once

// Real macOS binaries for tests, made by the build: the toolchain-made
// Mach-O images of testkit/macho_images.cmake (a Wine loader "wine" with its
// "__info_plist" section, the modules "ws2_32.so" and "ntdll.so", and the
// damaged variants listed there), and the host-fix library as the launcher
// bundle carries it.

#include <filesystem>
#include <string>
#include <string_view>

namespace testkit {

// The path and the bytes of a Mach-O image by its file name ("wine",
// "ws2_32.so", "no-rpath.so", ...).
std::filesystem::path machoImagePath(std::string_view name);
std::string machoImage(std::string_view name);

// The finished x86-64 "libpalisade.dylib" that hostfix/ builds for the
// bundle's Frameworks folder: a real host-fix library for hostResolverURL.
std::filesystem::path hostResolverLibrary();

}  // namespace testkit
