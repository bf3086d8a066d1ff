# The program's icon rendered from its SVG at the sizes desktops ask for, at build time
# (rsvg-convert, Debian's librsvg2-bin). Gives:
#   VISTREL_ICON_SIZES          16 32 48 64 128 256
#   VISTREL_ICON_DIR            <build>/icons: hicolor/<n>x<n>/apps/vistrel.png under it
#   VISTREL_ICON_PNG_<n>        the path of the PNG of side n
#   target vistrel_icons        builds them all
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(VISTREL_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/vistrel.svg)
set(VISTREL_ICON_SIZES 16 32 48 64 128 256)
set(VISTREL_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(vistrel_icon_outputs)
foreach(n ${VISTREL_ICON_SIZES})
  set(out ${VISTREL_ICON_DIR}/hicolor/${n}x${n}/apps/vistrel.png)
  set(VISTREL_ICON_PNG_${n} ${out})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VISTREL_ICON_DIR}/hicolor/${n}x${n}/apps
    COMMAND ${RSVG_CONVERT} --width ${n} --height ${n} --keep-aspect-ratio
            --output ${out} ${VISTREL_ICON_SVG}
    DEPENDS ${VISTREL_ICON_SVG}
    COMMENT "Rendering the icon at ${n}x${n}"
    VERBATIM)
  list(APPEND vistrel_icon_outputs ${out})
endforeach()
add_custom_target(vistrel_icons ALL DEPENDS ${vistrel_icon_outputs})

# The window icon's pixels: the PNGs of the sizes a window manager shows, as raw 8-bit
# RGBA (ImageMagick's convert), embedded in the program (program_icon.cpp).
find_program(MAGICK_CONVERT convert REQUIRED)
set(VISTREL_WINDOW_ICON_SIZES 16 32 48 64 128)
set(vistrel_icon_pixel_outputs)
foreach(n ${VISTREL_WINDOW_ICON_SIZES})
  set(out ${VISTREL_ICON_DIR}/rgba/vistrel-${n}.rgba)
  set(VISTREL_ICON_RGBA_${n} ${out})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VISTREL_ICON_DIR}/rgba
    COMMAND ${MAGICK_CONVERT} ${VISTREL_ICON_PNG_${n}} -background none -gravity center
            -extent ${n}x${n} -depth 8 rgba:${out}
    DEPENDS ${VISTREL_ICON_PNG_${n}}
    COMMENT "Icon pixels at ${n}x${n}"
    VERBATIM)
  list(APPEND vistrel_icon_pixel_outputs ${out})
endforeach()
add_custom_target(vistrel_icon_pixels DEPENDS ${vistrel_icon_pixel_outputs})
