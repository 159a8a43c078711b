#include "mosaro/theme.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"

namespace mosaro {

// ------------------------------------------------------------------ presets

Theme theme_dark() {
    return Theme{};
}

Theme theme_light() {
    return Theme{
        .bg = {0.904, 0.912, 0.938, 1.0},
        .panel = {0.988, 0.988, 0.988, 1.0},
        .menubar_bg = {0.948, 0.948, 0.948, 1.0},
        .fg = {0.12, 0.13, 0.15, 1.0},
        .fg_dim = {0.38, 0.4, 0.45, 1.0},
        .border = {0.78, 0.8, 0.84, 1.0},
        .accent = {0.16, 0.45, 0.92, 1.0},
        .frame_bg = {0.76, 0.77, 0.8, 1.0},
        // Darker when hovered and pressed: nothing lighter than bg stands out from it.
        .frame_hover_bg = {0.7, 0.715, 0.75, 1.0},
        .frame_active_bg = {0.64, 0.66, 0.7, 1.0},
        .selection_bg = {0.5, 0.65, 0.92, 1.0},
        .error_fg = {0.75, 0.1, 0.1, 1.0},
        .tab =
            {
                .content_bg = {0.948, 0.948, 0.948, 1.0},
                .rounding = 2.0,
                .height = 26.0,
                .title_framepadding = {5.0, 3.0},
                .title_bg = {0.878, 0.878, 0.878, 1.0},
                .active_bg = {0.735, 0.748, 0.775, 1.0},
                .inactive_bg = {0.877, 0.877, 0.877, 1.0},
                // White: a tab under the mouse stands out from the bar, and
                // inactive_text reads on it.
                .hover_bg = {1.0, 1.0, 1.0, 1.0},
                .active_text = {0.12, 0.13, 0.15, 1.0},
                .inactive_text = {0.35, 0.37, 0.42, 1.0},
                .underline_color = {0.16, 0.45, 0.92, 1.0},
                .underline_thickness = 2.0,
            },
        .splitter =
            {
                .thickness = 4.0,
                .line_thickness = 3.0,
                .color = {0.803, 0.803, 0.803, 1.0},
                .hover_color = {0.16, 0.45, 0.92, 0.28},
                .active_color = {0.16, 0.45, 0.92, 0.7},
            },
        .widget = {.padding = {10.0, 6.0}, .item_spacing = {8.0, 6.0}},
        .status = {.height = 30.0, .padding = {12.0, 4.0}, .status_bg = {0.88, 0.88, 0.88, 1.0}},
        .rounding = 3.0,
        .framepadding = {10.0, 6.0},
        .windowpadding = {2.0, 2.0},
        .itemspacing = {2.0, 2.0},
    };
}

Theme theme_debug() {
    // Tokens not named keep the dark defaults.
    return Theme{
        .bg = {0.92, 0.92, 0.92, 1.0},
        .panel = {0.98, 0.98, 0.98, 1.0},
        .menubar_bg = {0.7, 1.0, 0.3, 1.0},  // the dark default would hide the menus' dark text
        .fg = {0.05, 0.05, 0.05, 1.0},
        .fg_dim = {0.15, 0.15, 0.15, 1.0},
        .border = {0.0, 0.0, 0.0, 1.0},
        .accent = {1.0, 0.0, 1.0, 1.0},
        // As light as the magenta accent must stay apart from, as dark as the cyan tile must.
        .frame_bg = {0.5, 0.66, 1.0, 1.0},
        .frame_hover_bg = {0.85, 0.55, 1.0, 1.0},
        .frame_active_bg = {0.2, 0.77, 0.2, 1.0},
        .selection_bg = {0.85, 0.4, 0.0, 1.0},
        .error_fg = {0.6, 0.0, 0.0, 1.0},
        .tab =
            {
                .content_bg = {0.0, 0.85, 1.0, 1.0},
                .title_bg = {1.0, 0.0, 0.0, 1.0},
                .active_bg = {0.0, 1.0, 0.0, 1.0},
                .inactive_bg = {0.55, 0.55, 0.55, 1.0},
                .hover_bg = {1.0, 0.55, 0.0, 1.0},
                .active_text = {0.0, 0.0, 0.0, 1.0},
                .inactive_text = {0.0, 0.0, 0.0, 1.0},
                .underline_color = {0.0, 0.0, 0.0, 1.0},
                .underline_thickness = 3.0,
            },
        .splitter =
            {
                .thickness = 10.0,
                .line_thickness = 6.0,
                .color = {1.0, 0.0, 1.0, 1.0},
                .hover_color = {0.0, 0.0, 0.0, 0.35},
                .active_color = {0.0, 0.0, 0.0, 0.75},
            },
        .status = {.status_bg = {1.0, 0.93, 0.0, 1.0}},
        .rounding = 0.0,
    };
}

// ------------------------------------------------------------------ merging

namespace {

// What a value is, for messages: its type, and for lists their length.
std::string shape_of(const Value& v) {
    if (v.is_list()) return "a list of " + std::to_string(v.size()) + " items";
    return v.type_name();
}

[[noreturn]] void invalid_value(const std::string& path, std::string_view expected, const std::string& got) {
    throw ValueError("Invalid theme value at " + path + ": expected " + std::string(expected) + ", got " + got);
}

// Numbers only: a bool is not a size, even though it converts to one.
bool numbers(const Value& v, std::size_t n, double* out) {
    if (!v.is_list() || v.size() != n) return false;
    const List& items = v.as_list();
    for (std::size_t i = 0; i < n; ++i) {
        if (!items[i].is_number()) return false;
        items[i].to_double(out[i]);
    }
    return true;
}

// ------------------------------------------------------------ value ranges
// Shared by merging and applying: what Dear ImGui can draw with.

bool valid(double size) {
    return size >= 0.0 && size <= MAX_THEME_SIZE;  // false for NaN
}

bool valid(const Pair& p) {
    return valid(p.x) && valid(p.y);
}

bool valid(const RGBA& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

template <Record R>
bool valid(const R& group) {
    bool ok = true;
    group.for_each_field([&](std::string_view, const auto& token) { ok = ok && valid(token); });
    return ok;
}

std::string numbers_text(std::initializer_list<double> xs) {
    std::string out = "[";
    for (const double x : xs) {
        if (out.size() > 1) out += ", ";
        append_float(out, x);
    }
    return out + "]";
}

void check_token(double token, const std::string& path) {
    if (!valid(token))
        invalid_value(path, fmt::format("a size from 0 to {:g} pixels", MAX_THEME_SIZE), format_float(token));
}

void check_token(const Pair& token, const std::string& path) {
    if (!valid(token))
        invalid_value(path, fmt::format("a pair of sizes from 0 to {:g} pixels", MAX_THEME_SIZE),
                      numbers_text({token.x, token.y}));
}

void check_token(const RGBA& token, const std::string& path) {
    if (!valid(token))
        invalid_value(path, "a colour of four finite numbers", numbers_text({token.r, token.g, token.b, token.a}));
}

// Paths are only built on the way to an error: the theme scope checks every frame.
template <Record R>
void check_token(const R& group, const std::string& path) {
    if (valid(group)) return;
    group.for_each_field(
        [&](std::string_view name, const auto& token) { check_token(token, path + "." + std::string(name)); });
}

// ------------------------------------------------------------ assigning

template <Record R>
void merge_into(R& record, const Dict& overrides, const std::string& path);

void assign(double& token, const Value& v, const std::string& path) {
    double x = 0.0;
    if (!v.is_number()) invalid_value(path, "a number", shape_of(v));
    v.to_double(x);
    check_token(x, path);
    token = x;
}

void assign(RGBA& token, const Value& v, const std::string& path) {
    double c[4];
    if (!numbers(v, 4, c)) invalid_value(path, "a colour (a list of four numbers)", shape_of(v));
    const RGBA colour{c[0], c[1], c[2], c[3]};
    check_token(colour, path);
    token = colour;
}

void assign(Pair& token, const Value& v, const std::string& path) {
    double c[2];
    if (!numbers(v, 2, c)) invalid_value(path, "a pair (a list of two numbers)", shape_of(v));
    const Pair pair{c[0], c[1]};
    check_token(pair, path);
    token = pair;
}

// A token group: a dict changes the tokens it names, a whole record replaces it.
template <Record R>
void assign(R& group, const Value& v, const std::string& path) {
    if (v.is_dict()) {
        merge_into(group, v.as_dict(), path);
    } else if (auto whole = v.object_as<R>()) {
        check_token(*whole, path);
        group = *whole;
    } else {
        const std::string expected = "a dict of tokens or a " + std::string(R::record_name());
        invalid_value(path, expected, shape_of(v));
    }
}

template <Record R>
void merge_into(R& record, const Dict& overrides, const std::string& path) {
    std::vector<std::string> unknown;
    for (const auto& entry : overrides) {
        bool known = false;
        record.for_each_field([&](std::string_view name, const auto&) { known = known || name == entry.first; });
        if (!known) unknown.push_back(entry.first);
    }
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());  // byte order of UTF-8 is code point order
        throw KeyError("Unknown theme keys at " + path + ": " + repr(Value(List(unknown.begin(), unknown.end()))));
    }
    record.for_each_field([&](std::string_view name, auto& token) {
        if (const Value* v = overrides.get(name)) assign(token, *v, path + "." + std::string(name));
    });
}

}  // namespace

ThemePtr merge_theme(ThemePtr base, const Value& overrides) {
    if (overrides.is_none()) return base;
    if (!overrides.is_dict()) throw TypeError("a theme override must be a dict, not " + overrides.type_name());
    if (overrides.as_dict().empty()) return base;
    if (!base) throw TypeError("theme is not a dataclass");
    Theme merged = *base;
    merge_into(merged, overrides.as_dict(), "theme");
    return std::make_shared<const Theme>(std::move(merged));
}

// ------------------------------------------------------------------ Dear ImGui style

ImVec4 to_imvec4(const RGBA& c) {
    return ImVec4(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a));
}

ImVec2 to_imvec2(const Pair& p) {
    return ImVec2(static_cast<float>(p.x), static_cast<float>(p.y));
}

// ------------------------------------------------------------------ colour arithmetic

RGBA mix_rgba(const RGBA& a, const RGBA& b, double t) {
    double tt = 1.0;  // also for NaN
    if (t > 0.0 && t < 1.0) tt = t;
    else if (t <= 0.0) tt = 0.0;
    return RGBA{a.r * (1.0 - tt) + b.r * tt, a.g * (1.0 - tt) + b.g * tt, a.b * (1.0 - tt) + b.b * tt,
                a.a * (1.0 - tt) + b.a * tt};
}

RGBA blend_over(const RGBA& top, const RGBA& under) {
    const auto unit = [](double x) { return x > 0.0 ? std::min(x, 1.0) : 0.0; };  // NaN: 0
    const double a = unit(top.a);
    const auto channel = [a](double t, double u) { return t * a + u * (1.0 - a); };
    return RGBA{channel(top.r, under.r), channel(top.g, under.g), channel(top.b, under.b), a + unit(under.a) * (1.0 - a)};
}

namespace {

double linear(double c) {
    if (!(c > 0.0)) return 0.0;  // also for NaN
    c = std::min(c, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(const RGBA& c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast_ratio(const RGBA& a, const RGBA& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RGBA text_color_on(const Theme& theme, const RGBA& fill) {
    return contrast_ratio(theme.bg, fill) > contrast_ratio(theme.fg, fill) ? theme.bg : theme.fg;
}

PaneTabColours pane_tab_colours(const Theme& theme, PaneTab tab) {
    const TabTheme& t = theme.tab;
    switch (tab) {
    case PaneTab::Active:
        return {t.active_bg, t.hover_bg, t.active_text};
    case PaneTab::Unfocused:
        // The title dims most of the way to fg_dim; the fill only a little
        // toward the bar, or the shown tab of a pane would vanish into it
        // (and, in the debug look, its title with it).
        return {mix_rgba(t.active_bg, t.title_bg, 0.15), t.hover_bg, mix_rgba(t.active_text, theme.fg_dim, 0.55)};
    case PaneTab::Inactive:
        break;
    }
    return {t.inactive_bg, t.hover_bg, t.inactive_text};
}

namespace {

struct ColorToken {
    ImGuiCol idx;
    const RGBA& (*token)(const Theme&);
};

// Hovered and active variants take tokens of their own; nothing is derived.
constexpr ColorToken COLOR_TOKENS[] = {
    {ImGuiCol_Text, [](const Theme& t) -> const RGBA& { return t.fg; }},
    {ImGuiCol_TextDisabled, [](const Theme& t) -> const RGBA& { return t.fg_dim; }},
    {ImGuiCol_WindowBg, [](const Theme& t) -> const RGBA& { return t.bg; }},
    {ImGuiCol_ChildBg, [](const Theme& t) -> const RGBA& { return t.bg; }},
    {ImGuiCol_PopupBg, [](const Theme& t) -> const RGBA& { return t.panel; }},
    {ImGuiCol_Border, [](const Theme& t) -> const RGBA& { return t.border; }},
    {ImGuiCol_Separator, [](const Theme& t) -> const RGBA& { return t.border; }},
    {ImGuiCol_SeparatorHovered, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_SeparatorActive, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_TitleBg, [](const Theme& t) -> const RGBA& { return t.panel; }},
    {ImGuiCol_TitleBgActive, [](const Theme& t) -> const RGBA& { return t.panel; }},
    {ImGuiCol_TitleBgCollapsed, [](const Theme& t) -> const RGBA& { return t.panel; }},
    {ImGuiCol_MenuBarBg, [](const Theme& t) -> const RGBA& { return t.menubar_bg; }},
    // Controls, section headers and selected rows have fills of their own:
    // panel is also the popup and the alternate table row, tab.inactive_bg is
    // as dark as bg, and the light preset's tab.hover_bg as light as its bg.
    {ImGuiCol_FrameBg, [](const Theme& t) -> const RGBA& { return t.frame_bg; }},
    {ImGuiCol_FrameBgHovered, [](const Theme& t) -> const RGBA& { return t.frame_hover_bg; }},
    {ImGuiCol_FrameBgActive, [](const Theme& t) -> const RGBA& { return t.frame_active_bg; }},
    {ImGuiCol_Button, [](const Theme& t) -> const RGBA& { return t.frame_bg; }},
    {ImGuiCol_ButtonHovered, [](const Theme& t) -> const RGBA& { return t.frame_hover_bg; }},
    {ImGuiCol_ButtonActive, [](const Theme& t) -> const RGBA& { return t.frame_active_bg; }},
    {ImGuiCol_Header, [](const Theme& t) -> const RGBA& { return t.frame_bg; }},
    {ImGuiCol_HeaderHovered, [](const Theme& t) -> const RGBA& { return t.frame_hover_bg; }},
    {ImGuiCol_HeaderActive, [](const Theme& t) -> const RGBA& { return t.frame_active_bg; }},
    {ImGuiCol_TextSelectedBg, [](const Theme& t) -> const RGBA& { return t.selection_bg; }},
    {ImGuiCol_CheckMark, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_SliderGrab, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_SliderGrabActive, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_ResizeGrip, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_ResizeGripHovered, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_ResizeGripActive, [](const Theme& t) -> const RGBA& { return t.accent; }},
    // A progress bar's fill, which its label lies on once the bar has filled
    // up to it: fg does not read on the accent in the dark and light looks.
    // A hovered histogram bar keeps the accent; no text lies on it.
    {ImGuiCol_PlotHistogram, [](const Theme& t) -> const RGBA& { return t.selection_bg; }},
    {ImGuiCol_PlotHistogramHovered, [](const Theme& t) -> const RGBA& { return t.accent; }},
    {ImGuiCol_ScrollbarBg, [](const Theme& t) -> const RGBA& { return t.bg; }},
    {ImGuiCol_ScrollbarGrab, [](const Theme& t) -> const RGBA& { return t.border; }},
    {ImGuiCol_ScrollbarGrabHovered, [](const Theme& t) -> const RGBA& { return t.fg_dim; }},
    {ImGuiCol_ScrollbarGrabActive, [](const Theme& t) -> const RGBA& { return t.fg; }},
    {ImGuiCol_TableHeaderBg, [](const Theme& t) -> const RGBA& { return t.tab.title_bg; }},
    {ImGuiCol_TableRowBg, [](const Theme& t) -> const RGBA& { return t.bg; }},
    {ImGuiCol_TableRowBgAlt, [](const Theme& t) -> const RGBA& { return t.panel; }},
    {ImGuiCol_TableBorderStrong, [](const Theme& t) -> const RGBA& { return t.border; }},
    {ImGuiCol_TableBorderLight, [](const Theme& t) -> const RGBA& { return t.border; }},
    // Tab bars drawn by Dear ImGui (a side panel's tabs) have no strip of
    // their own: their tabs lie on the tile or window, as controls do, and
    // look like a control at rest, hovered and pressed.
    {ImGuiCol_Tab, [](const Theme& t) -> const RGBA& { return t.frame_bg; }},
    {ImGuiCol_TabHovered, [](const Theme& t) -> const RGBA& { return t.frame_hover_bg; }},
    {ImGuiCol_TabActive, [](const Theme& t) -> const RGBA& { return t.frame_active_bg; }},
    {ImGuiCol_TabUnfocused, [](const Theme& t) -> const RGBA& { return t.frame_bg; }},
    {ImGuiCol_TabUnfocusedActive, [](const Theme& t) -> const RGBA& { return t.frame_active_bg; }},
};

struct SizeToken {
    ImGuiStyleVar idx;
    double (*token)(const Theme&);
};

constexpr SizeToken ROUNDING_TOKENS[] = {
    {ImGuiStyleVar_WindowRounding, [](const Theme& t) { return t.rounding; }},
    {ImGuiStyleVar_ChildRounding, [](const Theme& t) { return t.rounding; }},
    {ImGuiStyleVar_FrameRounding, [](const Theme& t) { return t.rounding; }},
    {ImGuiStyleVar_PopupRounding, [](const Theme& t) { return t.rounding; }},
    {ImGuiStyleVar_ScrollbarRounding, [](const Theme& t) { return t.rounding; }},
    {ImGuiStyleVar_GrabRounding, [](const Theme& t) { return t.rounding; }},
    {ImGuiStyleVar_TabRounding, [](const Theme& t) { return t.tab.rounding; }},
};

struct PairToken {
    ImGuiStyleVar idx;
    const Pair& (*token)(const Theme&);
};

constexpr PairToken PAIR_TOKENS[] = {
    {ImGuiStyleVar_FramePadding, [](const Theme& t) -> const Pair& { return t.framepadding; }},
    {ImGuiStyleVar_WindowPadding, [](const Theme& t) -> const Pair& { return t.windowpadding; }},
    {ImGuiStyleVar_ItemSpacing, [](const Theme& t) -> const Pair& { return t.itemspacing; }},
};

// The innermost theme scope of this thread: scopes nest as the frame's code does.
thread_local const ThemeScope* innermost_scope = nullptr;

}  // namespace

ThemeScope::ThemeScope(const Theme& theme) : _error_fg(theme.error_fg), _outer(innermost_scope) {
    check_token(theme, "theme");  // before the first push: nothing to undo
    for (const ColorToken& c : COLOR_TOKENS) ImGui::PushStyleColor(c.idx, to_imvec4(c.token(theme)));
    for (const SizeToken& s : ROUNDING_TOKENS) ImGui::PushStyleVar(s.idx, static_cast<float>(s.token(theme)));
    for (const PairToken& p : PAIR_TOKENS) ImGui::PushStyleVar(p.idx, to_imvec2(p.token(theme)));
    innermost_scope = this;
}

ThemeScope::~ThemeScope() {
    innermost_scope = _outer;
    ImGui::PopStyleColor(static_cast<int>(std::size(COLOR_TOKENS)));
    ImGui::PopStyleVar(static_cast<int>(std::size(ROUNDING_TOKENS) + std::size(PAIR_TOKENS)));
}

ImVec4 error_text_color() {
    static const RGBA outside = Theme{}.error_fg;
    return to_imvec4(innermost_scope ? innermost_scope->_error_fg : outside);
}

}  // namespace mosaro
