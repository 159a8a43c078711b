#pragma once
// What the chrome providers (menu bar, status bar) get in every frame: the
// application's state as the frame found it and the two actions a provider
// may take. Made anew by the application for each frame, handed to every
// provider call of that frame by const reference, and not kept afterwards.
//
// The fields are a snapshot: when a provider calls set_theme, `theme` still
// holds the frame's old theme, and the new one reaches the providers with the
// next frame's context.

#include <functional>
#include <optional>
#include <string>

#include "mosaro/theme.hpp"

namespace mosaro {

struct ChromeContext {
    double fps = 0.0;                           // frames per second, smoothed by the application
    std::optional<std::string> active_tile_id;  // the active pane's active tile; none before any is active
    ThemePtr theme;                             // the theme the panes are drawn with in this frame
    bool redraw_requested = false;              // whether this frame was asked for
    std::function<void()> reset_layout;         // puts the blueprint's layout back
    std::function<void(const Theme&)> set_theme;  // makes a theme the application's base theme
};

}  // namespace mosaro
