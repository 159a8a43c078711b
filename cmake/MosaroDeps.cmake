# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED)
find_package(glfw3 3.3 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

# Debian ships Dear ImGui 1.86 as one static archive with its back ends and imgui_stdlib.
find_library(IMGUI_LIBRARY NAMES imgui REQUIRED)
find_path(IMGUI_INCLUDE_DIR NAMES imgui/imgui.h REQUIRED)
add_library(imgui::imgui STATIC IMPORTED GLOBAL)
set_target_properties(imgui::imgui PROPERTIES
  IMPORTED_LOCATION "${IMGUI_LIBRARY}"
  # Both spellings work: <imgui.h> (as the back ends include it) and <imgui/imgui.h>.
  INTERFACE_INCLUDE_DIRECTORIES "${IMGUI_INCLUDE_DIR}/imgui;${IMGUI_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "glfw;OpenGL::GL;PkgConfig::STB;${CMAKE_DL_LIBS}")
