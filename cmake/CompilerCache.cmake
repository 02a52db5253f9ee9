# Compiles go through ccache when it is installed. Paths are taken relative to
# the source tree and the working directory is left out of the hash, so a fresh
# clone elsewhere on the same machine (CI) reuses the compiles of a work tree.
find_program(TREADBOX_CCACHE ccache)
if(TREADBOX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      ${TREADBOX_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
