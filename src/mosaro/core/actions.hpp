#pragma once
// The application's operations handed to everything that renders: tiles get
// them in their render context, widgets in theirs, as a
// `std::shared_ptr<const AppActions>` (null when the application gave none;
// check before calling), so that a callback queued with its context can
// still call them after the application has handed out others.
//
// Built once by the application shell and never changed. Each operation is
// required; the constructor refuses an empty one.
//
// Thread safety: the bundle itself is immutable and may be read from any
// thread. request_redraw() is safe from any thread (it is also the
// dispatcher's activity hook, called from the worker). What reset_layout() and
// set_theme() allow is the application shell's to say (see App).

#include <functional>

namespace mosaro {

struct Theme;

class AppActions {
public:
    using RequestRedraw = std::function<void()>;
    using ResetLayout = std::function<void()>;
    using SetTheme = std::function<void(const Theme&)>;

    // Throws ValueError when any of the three is empty.
    AppActions(RequestRedraw request_redraw, ResetLayout reset_layout, SetTheme set_theme);

    // Asks for another frame.
    void request_redraw() const { _request_redraw(); }
    // Puts the pane layout back to the one built from the current blueprint.
    void reset_layout() const { _reset_layout(); }
    // Makes `theme` the application's base theme.
    void set_theme(const Theme& theme) const { _set_theme(theme); }

private:
    RequestRedraw _request_redraw;
    ResetLayout _reset_layout;
    SetTheme _set_theme;
};

}  // namespace mosaro
