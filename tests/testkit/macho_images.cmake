# The Mach-O images that the runtime patches edit, made by the real cross
# toolchain (clang-14 for x86-64 macOS, ld64.lld-14) from tiny C sources, for
# the runtime-patch suite and the test kit's wrapper engine alike:
#   wine               loader with an "__info_plist" section (NUL-padded text)
#   wine-small         loader whose section is too small for the new identity
#   ws2_32.so          module loading libSystem, run path "@loader_path"
#   ntdll.so           module loading libSystem, run path "@loader_path/"
#   no-rpath.so        module loading libSystem without a run path
#   relinked.so        module that already loads "@loader_path/libpalisade.dylib"
# Sets MACHO_IMAGE_DIR (where they are) and the target macho_images.
find_program(MACHO_IMAGE_CC clang-14 REQUIRED)
find_program(MACHO_IMAGE_LD ld64.lld-14 REQUIRED)

set(macho_image_sources ${CMAKE_CURRENT_SOURCE_DIR}/runtime_patch/fixtures)
set(MACHO_IMAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/macho-images)
file(MAKE_DIRECTORY ${MACHO_IMAGE_DIR})
set(macho_image_system_stub ${macho_image_sources}/libSystem.tbd)
set(macho_image_link ${MACHO_IMAGE_LD} -arch x86_64 -platform_version macos 14.0 14.0)

foreach(source loader module)
  add_custom_command(
    OUTPUT ${MACHO_IMAGE_DIR}/${source}.o
    COMMAND ${MACHO_IMAGE_CC} -target x86_64-apple-macos14 -nostdlibinc -O1
            -c ${macho_image_sources}/${source}.c -o ${MACHO_IMAGE_DIR}/${source}.o
    DEPENDS ${macho_image_sources}/${source}.c
    VERBATIM)
endforeach()

# The real loader's section is larger than its text; NUL bytes fill the rest.
add_custom_command(
  OUTPUT ${MACHO_IMAGE_DIR}/loader-info-padded.plist
  COMMAND ${CMAKE_COMMAND} -E copy ${macho_image_sources}/loader-info.plist ${MACHO_IMAGE_DIR}/loader-info-padded.plist
  COMMAND truncate -s +400 ${MACHO_IMAGE_DIR}/loader-info-padded.plist
  DEPENDS ${macho_image_sources}/loader-info.plist
  VERBATIM)

function(macho_image_loader name plist)
  add_custom_command(
    OUTPUT ${MACHO_IMAGE_DIR}/${name}
    COMMAND ${macho_image_link} -o ${MACHO_IMAGE_DIR}/${name} ${MACHO_IMAGE_DIR}/loader.o ${macho_image_system_stub}
            -sectcreate __TEXT __info_plist ${plist} -adhoc_codesign
    DEPENDS ${MACHO_IMAGE_DIR}/loader.o ${macho_image_system_stub} ${plist}
    VERBATIM)
endfunction()
macho_image_loader(wine ${MACHO_IMAGE_DIR}/loader-info-padded.plist)
macho_image_loader(wine-small ${macho_image_sources}/loader-info-small.plist)

function(macho_image_module name)
  add_custom_command(
    OUTPUT ${MACHO_IMAGE_DIR}/${name}
    COMMAND ${macho_image_link} -bundle -o ${MACHO_IMAGE_DIR}/${name} ${MACHO_IMAGE_DIR}/module.o
            ${macho_image_system_stub} ${ARGN}
    DEPENDS ${MACHO_IMAGE_DIR}/module.o ${macho_image_system_stub} ${macho_image_sources}/libpalisade.tbd
    VERBATIM)
endfunction()
macho_image_module(ws2_32.so -rpath @loader_path)
macho_image_module(ntdll.so -rpath @loader_path/)
macho_image_module(no-rpath.so)
macho_image_module(relinked.so ${macho_image_sources}/libpalisade.tbd -rpath @loader_path)

set(macho_image_files wine wine-small ws2_32.so ntdll.so no-rpath.so relinked.so)
list(TRANSFORM macho_image_files PREPEND ${MACHO_IMAGE_DIR}/)
add_custom_target(macho_images DEPENDS ${macho_image_files})
