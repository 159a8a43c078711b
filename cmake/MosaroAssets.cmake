# The fonts the application loads from assets/fonts/ come from Debian packages
# (scripts/install-deps.sh installs them). They are linked into the source
# tree's assets folder when the project is configured, under the names the
# application looks for, instead of being committed: a missing one only makes
# the application fall back to Dear ImGui's built-in font.
set(MOSARO_FONTS_DIR "${PROJECT_SOURCE_DIR}/assets/fonts")
file(MAKE_DIRECTORY "${MOSARO_FONTS_DIR}")

function(_mosaro_link_font name)
  set(_target "${MOSARO_FONTS_DIR}/${name}")
  if(EXISTS "${_target}")
    return()
  endif()
  # A dangling link left by an uninstalled package is replaced.
  if(IS_SYMLINK "${_target}")
    file(REMOVE "${_target}")
  endif()
  foreach(_candidate IN LISTS ARGN)
    if(EXISTS "${_candidate}")
      file(CREATE_LINK "${_candidate}" "${_target}" SYMBOLIC COPY_ON_ERROR)
      return()
    endif()
  endforeach()
  message(STATUS "mosaro: no source for assets/fonts/${name}; the application will use Dear ImGui's built-in font")
endfunction()

# Main font: Latin and CJK (fonts-wqy-microhei; a TrueType collection, which
# Dear ImGui reads like a single font).
_mosaro_link_font(WenQuanWeiMiHei.ttf
  /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
# Icon font merged into it (fonts-materialdesignicons-webfont; its icons sit
# below U+FFFF, which Debian's 16-bit ImWchar can address).
_mosaro_link_font(materialdesignicons-webfont.ttf
  /usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf
  /usr/share/fonts-materialdesignicons-webfont/fonts/materialdesignicons-webfont.ttf)
