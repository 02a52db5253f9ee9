# The build output mimics the launcher's application bundle so that lookups
# relative to the running executable are the same code on every system:
#   Treadbox.app/Contents/{MacOS, Resources, Frameworks, Info.plist}
set(TREADBOX_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Treadbox.app)
set(TREADBOX_BUNDLE_CONTENTS ${TREADBOX_BUNDLE_DIR}/Contents)
set(TREADBOX_BUNDLE_MACOS ${TREADBOX_BUNDLE_CONTENTS}/MacOS)
set(TREADBOX_BUNDLE_RESOURCES ${TREADBOX_BUNDLE_CONTENTS}/Resources)
set(TREADBOX_BUNDLE_FRAMEWORKS ${TREADBOX_BUNDLE_CONTENTS}/Frameworks)
file(MAKE_DIRECTORY ${TREADBOX_BUNDLE_MACOS} ${TREADBOX_BUNDLE_RESOURCES} ${TREADBOX_BUNDLE_FRAMEWORKS})

# CFBundleVersion, the build number that the self-updater compares: a whole
# number above 0 that grows with every release build (scripts/build-macos.sh
# counts the commits); 1 when none is given.
set(TREADBOX_BUILD_NUMBER "" CACHE STRING "Build number written as CFBundleVersion (empty: 1)")
if(TREADBOX_BUILD_NUMBER STREQUAL "")
  set(TREADBOX_BUNDLE_VERSION 1)
elseif(TREADBOX_BUILD_NUMBER MATCHES "^[1-9][0-9]*$")
  set(TREADBOX_BUNDLE_VERSION ${TREADBOX_BUILD_NUMBER})
else()
  message(FATAL_ERROR "TREADBOX_BUILD_NUMBER must be a whole number above 0, not '${TREADBOX_BUILD_NUMBER}'")
endif()
configure_file(${CMAKE_SOURCE_DIR}/resources/Info.plist.in ${TREADBOX_BUNDLE_CONTENTS}/Info.plist @ONLY)
foreach(resource components.json commerce.json)
  configure_file(${CMAKE_SOURCE_DIR}/resources/${resource} ${TREADBOX_BUNDLE_RESOURCES}/${resource} COPYONLY)
endforeach()

# Mozilla's root certificates as Debian's ca-certificates packs them: the
# HTTP client's trust when the Mac's own roots cannot be read.
set(TREADBOX_CA_BUNDLE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH
    "PEM bundle of root certificates shipped in the application's resources")
if(NOT EXISTS ${TREADBOX_CA_BUNDLE})
  message(FATAL_ERROR "${TREADBOX_CA_BUNDLE} is missing: scripts/install-deps.sh installs ca-certificates")
endif()
configure_file(${TREADBOX_CA_BUNDLE} ${TREADBOX_BUNDLE_RESOURCES}/ca-certificates.crt COPYONLY)

# Places an executable target in the bundle's Contents/MacOS.
function(treadbox_bundle_executable target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TREADBOX_BUNDLE_MACOS})
endfunction()
