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
