#pragma once
// The theme: the whole look of the interface as one immutable tree of named
// tokens (colours, sizes, paddings, spacings). Theme holds the general tokens
// and four groups: tab (pane tab bars, tile content area), splitter (bars
// between split panes), widget (widget tiles) and status (the status bar). The
// defaults of all five records are the dark look.
//
// Token names are a public contract: override maps (merge_theme) address them
// by these exact names. Note framepadding/windowpadding/itemspacing (one word)
// against title_framepadding/item_spacing.
//
// A theme is never changed once made: hold it as const Theme& or ThemePtr, and
// make a new one for a new look. Equality is exact and field by field; the
// application names its current theme by comparing it with the presets.

#include <memory>

#include "mosaro/compat.hpp"
#include "mosaro/core/value.hpp"

struct ImVec2;
struct ImVec4;

namespace mosaro {

// One colour: red, green, blue, alpha, nominally in 0..1 (not clamped: Dear
// ImGui saturates what it draws). Merging and applying a theme refuse a
// component that is not finite.
struct RGBA {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
    bool operator==(const RGBA&) const = default;
    MOSARO_RECORD(RGBA, r, g, b, a)
};

// Two pixel sizes, horizontal first (paddings, spacings).
struct Pair {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Pair&) const = default;
    MOSARO_RECORD(Pair, x, y)
};

struct TabTheme {
    RGBA content_bg{0.183, 0.189, 0.218, 1.0};
    double rounding = 2.0;
    double height = 26.0;
    Pair title_framepadding{5.0, 3.0};
    RGBA title_bg{0.12, 0.12, 0.12, 1.0};
    RGBA active_bg{0.341, 0.353, 0.385, 1.0};
    RGBA inactive_bg{0.098, 0.102, 0.11, 1.0};
    RGBA hover_bg{0.264, 0.272, 0.295, 1.0};
    RGBA active_text{1.0, 1.0, 1.0, 1.0};
    RGBA inactive_text{0.692, 0.711, 0.748, 1.0};
    RGBA underline_color{0.23, 0.55, 0.96, 1.0};
    double underline_thickness = 3.0;

    bool operator==(const TabTheme&) const = default;
    MOSARO_RECORD(TabTheme, content_bg, rounding, height, title_framepadding, title_bg, active_bg, inactive_bg,
                  hover_bg, active_text, inactive_text, underline_color, underline_thickness)
};

struct SplitterTheme {
    double thickness = 4.0;
    double line_thickness = 3.0;
    RGBA color{0.0991, 0.104, 0.114, 1.0};
    RGBA hover_color{0.23, 0.55, 0.96, 0.35};
    RGBA active_color{0.23, 0.55, 0.96, 0.75};

    bool operator==(const SplitterTheme&) const = default;
    MOSARO_RECORD(SplitterTheme, thickness, line_thickness, color, hover_color, active_color)
};

struct WidgetTheme {
    Pair padding{10.0, 6.0};
    Pair item_spacing{8.0, 6.0};

    bool operator==(const WidgetTheme&) const = default;
    MOSARO_RECORD(WidgetTheme, padding, item_spacing)
};

struct StatusTheme {
    double height = 30.0;
    Pair padding{12.0, 4.0};
    RGBA status_bg{0.098, 0.0941, 0.0941, 1.0};

    bool operator==(const StatusTheme&) const = default;
    MOSARO_RECORD(StatusTheme, height, padding, status_bg)
};

struct Theme {
    RGBA bg{0.0985, 0.093, 0.0931, 1.0};
    RGBA panel{0.132, 0.134, 0.148, 1.0};
    RGBA menubar_bg{0.0, 0.0, 0.0, 1.0};
    RGBA fg{0.936, 0.949, 0.975, 1.0};
    RGBA fg_dim{0.709, 0.727, 0.763, 1.0};
    RGBA border{0.22, 0.24, 0.28, 1.0};
    RGBA accent{0.23, 0.55, 0.96, 1.0};
    // The fill of a control (input field, check box, slider, combo box,
    // button), of a section header, of a selected row and of a side panel's
    // tab: at rest, hovered and pressed. Each must stand out from every
    // background it sits on (bg, panel for popups and alternate table rows,
    // tab.content_bg for tiles), and the accent (check marks, slider grabs)
    // from each of them.
    RGBA frame_bg{0.26, 0.268, 0.29, 1.0};
    RGBA frame_hover_bg{0.31, 0.32, 0.345, 1.0};
    RGBA frame_active_bg{0.341, 0.353, 0.385, 1.0};
    // A fill on frame_bg that text in fg lies on: selected text in a field,
    // the done part of a progress bar under its label.
    RGBA selection_bg{0.2, 0.36, 0.6, 1.0};
    // Error text (a failed run, a value that cannot be shown, a missing
    // dialog program), on every background text lies on.
    RGBA error_fg{1.0, 0.35, 0.35, 1.0};
    TabTheme tab;
    SplitterTheme splitter;
    WidgetTheme widget;
    StatusTheme status;
    double rounding = 3.0;
    Pair framepadding{10.0, 6.0};
    Pair windowpadding{2.0, 2.0};
    Pair itemspacing{2.0, 2.0};

    bool operator==(const Theme&) const = default;
    MOSARO_RECORD(Theme, bg, panel, menubar_bg, fg, fg_dim, border, accent, frame_bg, frame_hover_bg, frame_active_bg,
                  selection_bg, error_fg, tab, splitter, widget, status, rounding, framepadding, windowpadding, itemspacing)
};

using ThemePtr = std::shared_ptr<const Theme>;

// The largest size, padding or spacing (each component of a pair) a merged or
// applied theme may hold, in pixels; the smallest is 0. Beyond any screen, and
// far below the sizes at which Dear ImGui's float geometry breaks down.
inline constexpr double MAX_THEME_SIZE = 10000.0;

// The presets. Each call makes a new value; calls of one preset are equal.
Theme theme_dark();   // every token at its default
Theme theme_light();
Theme theme_debug();  // loud, distinct colours for checking which token paints what

// Lays an override map over a theme. `overrides` is none or a dict keyed by
// token names; a dict under a group token (tab, splitter, widget, status)
// changes only the tokens it names, an Object holding a whole group record
// replaces the group. Tokens not named keep the base's values.
//
// None or an empty dict hands back `base` itself, so a tile without an override
// costs nothing per frame. Failures (nothing partial is returned; base is never
// changed):
//  - KeyError "Unknown theme keys at <path>: ['k1', 'k2']", keys sorted, path
//    "theme" or "theme.<group>"; a level's keys are all checked before any of
//    its groups, and groups are merged in declaration order;
//  - ValueError "Invalid theme value at <path>.<token>: ..." for a value of the
//    wrong type or shape: a colour is a list of four numbers, a size a number,
//    a pair a list of two numbers (bools are not numbers);
//  - ValueError "Invalid theme value at <path>.<token>: expected a size from 0
//    to 10000 pixels, got nan" and the like for a value out of range: sizes
//    and pair components from 0 to MAX_THEME_SIZE, colour components finite.
//    A whole group record is checked token by token, with the same paths.
//    (Dear ImGui fails on such values: NaN, infinite or huge roundings and
//    paddings crash it, negative paddings trip its assertions.)
//  - TypeError for an override that is not a dict, and "theme is not a
//    dataclass" for a null base with a non-empty override.
ThemePtr merge_theme(ThemePtr base, const Value& overrides);

// A theme's colour and pair in Dear ImGui's float vectors.
ImVec4 to_imvec4(const RGBA& c);
ImVec2 to_imvec2(const Pair& p);

// ---- Colour arithmetic: colours derived from tokens, and what a reader sees.

// The colour a × (1 − t) + b × t, component by component; t is taken in
// [0, 1] (NaN: 1).
RGBA mix_rgba(const RGBA& a, const RGBA& b, double t);
// What `top` drawn over `under` shows ("source over", as Dear ImGui's
// renderer blends); the result is opaque when `under` is.
RGBA blend_over(const RGBA& top, const RGBA& under);
// The relative luminance of a colour's red, green and blue (sRGB, each
// clamped to 0..1): 0 for black, 1 for white. Alpha is ignored: blend a
// translucent colour over what it is drawn on first.
double relative_luminance(const RGBA& c);
// The contrast ratio of two colours, 1 (the same luminance) to 21 (black on
// white), as accessibility guidelines measure it: 4.5 for body text, and a
// control's frame is seen at once from 1.3 on. Alpha is ignored.
double contrast_ratio(const RGBA& a, const RGBA& b);
// The theme's colour for text drawn on `fill` (opaque): fg, or bg where that
// stands further from the fill (text on a colour chosen by the user, such as
// a note's, which may be as dark or as light as fg).
RGBA text_color_on(const Theme& theme, const RGBA& fill);

// ---- A pane's tab bar.

// The tabs of a pane's tab bar: the shown tab of the active pane, the shown
// tab of another pane, and every other tab.
enum class PaneTab { Active, Unfocused, Inactive };

// How a tab of a pane's tab bar is drawn on the bar (tab.title_bg): its fill,
// its fill under the mouse, and its title.
struct PaneTabColours {
    RGBA fill;
    RGBA hovered;
    RGBA text;
};
PaneTabColours pane_tab_colours(const Theme& theme, PaneTab tab);

// Pushes the theme onto Dear ImGui's style for one scope: 45 style colours, then
// 10 style variables (roundings, frame and window padding, item spacing);
// leaving pops the colours, then the variables, one call per stack. The other
// tokens are read directly by what they paint. Interface thread, inside a frame.
//
// A theme record built in code bypasses merge_theme's checks, so entering
// checks every token by the same rules first and throws merge_theme's
// ValueError (path "theme.<token>") before anything is pushed: an out-of-range
// value never reaches Dear ImGui.
//
//   { auto scope = apply_imgui_theme(theme); ...draw the window... }
class [[nodiscard]] ThemeScope {
public:
    [[nodiscard]] explicit ThemeScope(const Theme& theme);
    ~ThemeScope();
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;

private:
    friend ImVec4 error_text_color();
    RGBA _error_fg;
    const ThemeScope* _outer;  // the scope this one was entered in, if any
};

[[nodiscard]] inline ThemeScope apply_imgui_theme(const Theme& theme) {
    return ThemeScope(theme);
}

// The colour of error text: error_fg of the theme applied around what is
// drawn now (the innermost apply_imgui_theme scope of this thread), the dark
// look's outside any. Like the style's text colour, it follows the theme
// applied to the window, not a tile's override. Every error text takes it
// from here.
ImVec4 error_text_color();

}  // namespace mosaro
