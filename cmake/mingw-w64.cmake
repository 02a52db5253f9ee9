# Toolchain file: x86-64 Windows PE files built on Linux with Debian's
# mingw-w64 cross compiler (x86_64-w64-mingw32, the win32 thread model).
#
# Use it for a separate CMake build (one configure has one toolchain):
#   cmake -S <dir> -B <build> -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=<repo>/cmake/mingw-w64.cmake
# or from the main build:
#   ExternalProject_Add(<name> SOURCE_DIR <dir>
#     CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake)
#
# The programs it makes run on this machine only under Wine. Windows import
# libraries of the system DLLs (libkernel32.a, libuser32.a, ...) come with
# the cross compiler; CMAKE_DLLTOOL makes import libraries from .def files.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
find_program(TREADBOX_MINGW_CC ${_triple}-gcc REQUIRED)
find_program(TREADBOX_MINGW_CXX ${_triple}-g++ REQUIRED)
find_program(TREADBOX_MINGW_RC ${_triple}-windres REQUIRED)
find_program(TREADBOX_MINGW_DLLTOOL ${_triple}-dlltool REQUIRED)

set(CMAKE_C_COMPILER ${TREADBOX_MINGW_CC})
set(CMAKE_CXX_COMPILER ${TREADBOX_MINGW_CXX})
set(CMAKE_ASM_COMPILER ${TREADBOX_MINGW_CC})
set(CMAKE_RC_COMPILER ${TREADBOX_MINGW_RC})
set(CMAKE_DLLTOOL ${TREADBOX_MINGW_DLLTOOL} CACHE FILEPATH "")

# Look for libraries and headers in the cross compiler's sysroot only.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
