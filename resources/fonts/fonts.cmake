# The fonts that ship inside the window's resources, so that the window looks
# the same whatever the machine has installed. They come from Debian's
# packages (scripts/install-deps.sh installs them):
#   Inter (fonts-inter, SIL Open Font License 1.1): the text face, a close
#     match of the platform's system font, in the four weights the window sets;
#   Material Icons (fonts-material-design-icons-iconfont, Apache 2.0): the
#     symbols, drawn by glyph name through the font's ligatures.
# The packages' copyright files, which carry the licences, go into the
# bundle's Resources/fonts beside the other resources.
set(TREADBOX_FONT_FILES
  /usr/share/fonts/opentype/inter/Inter-Regular.otf
  /usr/share/fonts/opentype/inter/Inter-SemiBold.otf
  /usr/share/fonts/opentype/inter/Inter-Bold.otf
  /usr/share/fonts/opentype/inter/Inter-ExtraBold.otf
  /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
set(TREADBOX_FONT_LICENCES
  "/usr/share/doc/fonts-inter/copyright\;Inter-copyright.txt"
  "/usr/share/doc/fonts-material-design-icons-iconfont/copyright\;MaterialIcons-copyright.txt")

# Compiles the fonts into `target`'s resources under :/fonts/ and copies
# their licences into the bundle.
function(treadbox_add_window_fonts target)
  foreach(font ${TREADBOX_FONT_FILES})
    if(NOT EXISTS ${font})
      message(FATAL_ERROR "The window's font ${font} is missing: run scripts/install-deps.sh")
    endif()
    get_filename_component(name ${font} NAME)
    set_source_files_properties(${font} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  qt_add_resources(${target} treadbox_window_fonts PREFIX /fonts FILES ${TREADBOX_FONT_FILES})

  foreach(entry ${TREADBOX_FONT_LICENCES})
    list(GET entry 0 source)
    list(GET entry 1 name)
    configure_file(${source} ${TREADBOX_BUNDLE_RESOURCES}/fonts/${name} COPYONLY)
  endforeach()
endfunction()
