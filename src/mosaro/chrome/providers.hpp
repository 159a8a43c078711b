#pragma once
// The interfaces through which the application draws its chrome: the content
// of the menu bar at the top of the window and the status bar along its
// bottom. The application holds one of each (App::menu_provider,
// App::status_provider), reads both anew every frame, and calls them on the
// interface thread inside the frame:
//
//   1. MenuProvider::render, inside the root window's open menu bar (only
//      when it opened). It draws menus and items; it neither opens nor closes
//      the bar.
//   2. StatusBarProvider::height, after the menu bar: the bar's height in
//      pixels. The content region above it gets the rest, at least 1 pixel.
//   3. StatusBarProvider::render_bar, after the content region, only when the
//      height is above 0: it fills the w x h strip reserved at the bottom.
//
// An application supplies its own by deriving from these interfaces (the
// defaults in chrome/defaults.hpp are one choice, not a base to derive from),
// or wraps lambdas with make_menu_provider / make_status_bar_provider.
// Errors a provider throws reach the frame, with every scope it opened closed.
//
// TitleBarProvider is declared for applications; the application never calls one.

#include <functional>
#include <memory>

#include "mosaro/chrome/context.hpp"

namespace mosaro {

class MenuProvider {
public:
    virtual ~MenuProvider() = default;
    virtual void render(const ChromeContext& ctx) = 0;
};

// The strip a status bar fills, in pixels.
struct StatusBarArea {
    float w = 0.0f;
    float h = 0.0f;
};

class StatusBarProvider {
public:
    virtual ~StatusBarProvider() = default;
    virtual float height(const ChromeContext& ctx) = 0;
    virtual void render_bar(const ChromeContext& ctx, const StatusBarArea& area) = 0;
};

class TitleBarProvider {
public:
    virtual ~TitleBarProvider() = default;
    virtual float height(const ChromeContext& ctx) = 0;
    virtual void render(const ChromeContext& ctx) = 0;
};

// Providers made of functions. Empty functions draw nothing (and a status bar
// without a height function is 0 high, so it is never drawn).
std::shared_ptr<MenuProvider> make_menu_provider(std::function<void(const ChromeContext&)> render);
std::shared_ptr<StatusBarProvider> make_status_bar_provider(
    std::function<float(const ChromeContext&)> height,
    std::function<void(const ChromeContext&, const StatusBarArea&)> render_bar);

}  // namespace mosaro
