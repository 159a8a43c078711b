#include "mosaro/canvas/node_canvas_theme.hpp"

namespace mosaro {

namespace {

namespace nc = node_canvas;

RGBA with_alpha(RGBA c, double a) {
    c.a = a;
    return c;
}

// How much of the accent tints a title bar: at rest, hovered, selected. The
// tint stays light enough for fg to read on it in every preset.
constexpr double TITLE_TINT[3] = {0.35, 0.45, 0.6};

}  // namespace

NodeCanvasColors node_canvas_colors(const Theme& t) {
    NodeCanvasColors c{};
    const auto set = [&c](nc::Col slot, const RGBA& colour) { c[static_cast<std::size_t>(slot)] = colour; };
    const RGBA& body = t.tab.content_bg;
    set(nc::Col::NodeBackground, body);
    // A node under the mouse or selected is marked as a control hovered or
    // pressed is: those fills stand out from a tile in every preset, which
    // the pane tabs' hover and shown fills, made for the tab bar, do not.
    set(nc::Col::NodeBackgroundHovered, t.frame_hover_bg);
    set(nc::Col::NodeBackgroundSelected, t.frame_active_bg);
    set(nc::Col::NodeOutline, t.border);
    // The title bars stay opaque: text is read against them, not what is under.
    const RGBA accent = with_alpha(t.accent, body.a);
    set(nc::Col::TitleBar, mix_rgba(body, accent, TITLE_TINT[0]));
    set(nc::Col::TitleBarHovered, mix_rgba(body, accent, TITLE_TINT[1]));
    set(nc::Col::TitleBarSelected, mix_rgba(body, accent, TITLE_TINT[2]));
    set(nc::Col::Link, with_alpha(t.accent, 0.8));
    set(nc::Col::LinkHovered, t.accent);
    set(nc::Col::LinkSelected, mix_rgba(t.accent, with_alpha(t.fg, t.accent.a), 0.35));
    set(nc::Col::Pin, with_alpha(t.accent, 0.8));
    set(nc::Col::PinHovered, t.accent);
    set(nc::Col::BoxSelector, with_alpha(t.accent, 0.12));
    set(nc::Col::BoxSelectorOutline, with_alpha(t.accent, 0.6));
    set(nc::Col::GridBackground, with_alpha(t.panel, 1.0));
    set(nc::Col::GridLine, with_alpha(t.fg, 0.12));
    set(nc::Col::GridLinePrimary, with_alpha(t.fg, 0.2));
    set(nc::Col::MiniMapBackground, with_alpha(t.bg, 0.6));
    set(nc::Col::MiniMapOutline, with_alpha(t.fg_dim, 0.4));
    set(nc::Col::MiniMapNode, with_alpha(t.fg, 0.4));
    set(nc::Col::MiniMapNodeSelected, with_alpha(t.accent, 0.8));
    set(nc::Col::MiniMapViewport, with_alpha(t.fg, 0.45));
    return c;
}

void push_node_canvas_colors(const Theme& theme, nc::ColorStyles& pushes) {
    const NodeCanvasColors colours = node_canvas_colors(theme);
    for (std::size_t i = 0; i < colours.size(); ++i)
        pushes.push(static_cast<nc::Col>(i), ImGui::ColorConvertFloat4ToU32(to_imvec4(colours[i])));
}

}  // namespace mosaro
