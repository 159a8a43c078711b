#pragma once
// The chrome the application installs when it is constructed.
//
// DefaultMenuBar: three menus, in this order, with the shell's own commands:
//   " View "  "Status Bar" (checked while show_status_bar is true; flips it)
//   "Layout"  "Reset Layout" (ctx.reset_layout())
//   "Theme"   "Dark  " + moon icon (ctx.set_theme(theme_dark())),
//             "Light " + sun icon (ctx.set_theme(theme_light()))
// The icons are the merged icon font's U+F594 (weather-night) and U+F599
// (weather-sunny); without the icon font they show as Dear ImGui's fallback
// glyph. While the default menu bar is the application's menu provider and
// show_status_bar is false, the application draws no status bar; a change
// from the menu applies in the same frame.
//
// DefaultStatusBar: one line, "FPS:  60.0 | Active: <tile id or -> | Redraw: Y/N",
// on the theme's status background with the theme's status padding. Its
// height is height_px when above 0, else the theme's status height (30 for
// the presets).
//
// Both are plain mutable records, used on the interface thread.

#include <array>
#include <string>

#include "mosaro/chrome/providers.hpp"

namespace mosaro {

// The theme items' labels (UTF-8): the word, padding blanks, then the icon.
inline constexpr const char* MENU_DARK_LABEL = "Dark  \xef\x96\x94";   // U+F594
inline constexpr const char* MENU_LIGHT_LABEL = "Light \xef\x96\x99";  // U+F599

class DefaultMenuBar : public MenuProvider {
public:
    explicit DefaultMenuBar(bool show_status_bar = true) : show_status_bar(show_status_bar) {}

    bool show_status_bar = true;

    // Draws the three menus with frame padding (10, 6), item spacing (10, 6)
    // and window padding (14, 10) in force, their popups included.
    void render(const ChromeContext& ctx) override;

private:
    void _render_inner(const ChromeContext& ctx);
};

class DefaultStatusBar : public StatusBarProvider {
public:
    static constexpr float FALLBACK_HEIGHT = 28.0f;

    explicit DefaultStatusBar(double height_px = 0.0) : height_px(height_px) {}

    double height_px = 0.0;  // above 0: the bar's fixed height; otherwise the theme decides

    // height_px when above 0 (NaN is not); else the context theme's status
    // height; FALLBACK_HEIGHT when the context has no theme.
    float height(const ChromeContext& ctx) override;
    // The child window "##mosaro_status" of exactly w x h, always padded by
    // the theme's status padding ((8, 4) without a theme), without scrolling,
    // on the theme's status background, holding the status line.
    void render_bar(const ChromeContext& ctx, const StatusBarArea& area) override;
};

// The three fields of the default status line: "FPS: " with the rate as
// "%5.1f" ("FPS:  60.0"), "Active: " with the tile id or "-", and "Redraw: "
// with "Y" or "N". The bar draws them separated by a dimmed " | ".
std::array<std::string, 3> status_fields(const ChromeContext& ctx);

}  // namespace mosaro
