#pragma once
// Where the application's assets are: the window icon "logo.png" in the
// assets folder, and the fonts "WenQuanWeiMiHei.ttf" (main) and
// "materialdesignicons-webfont.ttf" (icons) in its fonts folder. The fonts
// are linked there from the system's font packages when the project is
// configured; a missing file is no error (see App).

#include <string_view>

namespace mosaro {

inline constexpr std::string_view ASSETS_DIR = MOSARO_ASSETS_DIR;
inline constexpr std::string_view FONTS_DIR = MOSARO_ASSETS_DIR "/fonts";

}  // namespace mosaro
