# Toolchain file: x86-64 macOS Mach-O files built on Linux with clang-14 and
# ld64.lld-14, without any macOS SDK.
#
# Use it for a separate CMake build (one configure has one toolchain):
#   cmake -S <dir> -B <build> -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=<repo>/cmake/macos-cross.cmake
# or from the main build:
#   ExternalProject_Add(<name> SOURCE_DIR <dir>
#     CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/macos-cross.cmake)
#
# What a project built with it must know:
# - There are no SDK headers. The compiler's own headers (stddef.h, stdint.h,
#   stdbool.h, ...) work; every C library type, constant and function a
#   source uses it declares itself, with macOS's layout and values.
# - Nothing is linked implicitly (no libSystem, no crt, no compiler
#   runtime). Link against text stubs (.tbd, TAPI v4) that name the
#   libraries and symbols you import, e.g.
#     target_link_libraries(t PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/libSystem.tbd)
#   or re-export one with target_link_options(t PRIVATE -Wl,-reexport_library,<tbd>).
#   A stub must list dyld_stub_binder as soon as anything is called lazily.
# - Code built for macOS uses the stack protector, so a stub of the system
#   library usually lists ___stack_chk_fail and ___stack_chk_guard too.
# - CMAKE_OSX_DEPLOYMENT_TARGET (default 14.0) becomes LC_BUILD_VERSION's
#   minimum and SDK version. Ad hoc signing: -Wl,-adhoc_codesign (the linker
#   signs x86-64 output only when asked).
# - ld64.lld-14 writes an LC_LOAD_DYLIB in front of every LC_REEXPORT_DYLIB
#   of the same library (and leaves the re-export's versions at 0). Current
#   dyld versions reject such duplicates; hostfix/ shows how the output is
#   repaired after linking.

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Darwin 23 is macOS 14.
set(CMAKE_SYSTEM_VERSION 23)

find_program(TREADBOX_MACOS_CC clang-14 REQUIRED)
find_program(TREADBOX_MACOS_CXX clang++-14 REQUIRED)
find_program(TREADBOX_MACOS_LD ld64.lld-14 REQUIRED)
find_program(TREADBOX_MACOS_AR llvm-ar-14 REQUIRED)
find_program(TREADBOX_MACOS_RANLIB llvm-ranlib-14 REQUIRED)
find_program(TREADBOX_MACOS_INSTALL_NAME_TOOL llvm-install-name-tool-14 REQUIRED)

set(CMAKE_OSX_DEPLOYMENT_TARGET 14.0 CACHE STRING "Minimum macOS version")
set(CMAKE_OSX_SYSROOT "" CACHE PATH "No SDK: sources declare what they use")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "The target triple already names x86-64")

set(_target x86_64-apple-macos${CMAKE_OSX_DEPLOYMENT_TARGET})
set(CMAKE_C_COMPILER ${TREADBOX_MACOS_CC})
set(CMAKE_CXX_COMPILER ${TREADBOX_MACOS_CXX})
set(CMAKE_C_COMPILER_TARGET ${_target})
set(CMAKE_CXX_COMPILER_TARGET ${_target})
set(CMAKE_AR ${TREADBOX_MACOS_AR} CACHE FILEPATH "")
set(CMAKE_RANLIB ${TREADBOX_MACOS_RANLIB} CACHE FILEPATH "")
set(CMAKE_INSTALL_NAME_TOOL ${TREADBOX_MACOS_INSTALL_NAME_TOOL} CACHE FILEPATH "")

# Only the compiler's own headers; never the host's /usr/include.
set(CMAKE_C_FLAGS_INIT "-nostdlibinc")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -nostdinc++")
# The linker version makes clang pass -platform_version, which ld64.lld
# requires; -nostdlib keeps clang from adding -lSystem and runtimes. The
# compile flags above reach the link line too, where clang would warn.
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT "--ld-path=${TREADBOX_MACOS_LD} -mlinker-version=705 -nostdlib -Wno-unused-command-line-argument")
endforeach()

# Without libSystem no executable links, so compiler checks build archives.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Never pick up the Linux host's libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
