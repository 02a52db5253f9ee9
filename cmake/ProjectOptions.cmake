# Warning and sanitizer flags for project code, applied through one interface
# target so that third-party code keeps its own flags.
add_library(treadbox_options INTERFACE)
target_compile_options(treadbox_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-qual -Wformat=2
  # Designated initializers leave the other members at their defaults on purpose.
  -Wno-missing-field-initializers)
if(TREADBOX_WERROR)
  target_compile_options(treadbox_options INTERFACE -Werror)
endif()

if(TREADBOX_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(-fsanitize=address,undefined)
endif()

# Apple's libc++ before LLVM 20 (that of every Xcode 16) ships std::jthread
# and std::stop_token, on which every long wait of the core stops, as
# experimental features only; -fexperimental-library makes them visible.
# Both are header-only there (over the thread and atomic-wait functions of
# the system's libc++), so compiles need the flag and links do not: on the
# link line it would ask for libc++experimental, which nothing here uses.
# scripts/check-macos.sh compiles with it for the same reason.
if(APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX,OBJCXX>:-fexperimental-library>)
endif()
