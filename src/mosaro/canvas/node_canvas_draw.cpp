// Drawing the canvas: the grid, the nodes' frames and pins, the links, the
// minimap and the gesture overlays, each into its channel of the scope's
// draw list.

#include "mosaro/canvas/node_canvas_internal.hpp"

#include <cfloat>

namespace mosaro::node_canvas::detail {

int curve_segments(const ImVec2 p[4]) {
    const float len = std::sqrt(length_sqr(p[0], p[1])) + std::sqrt(length_sqr(p[1], p[2])) +
                      std::sqrt(length_sqr(p[2], p[3]));
    const float n = len / PIXELS_PER_LINK_SEGMENT;
    if (!(n > MIN_LINK_SEGMENTS)) return MIN_LINK_SEGMENTS;
    return n >= MAX_LINK_SEGMENTS ? MAX_LINK_SEGMENTS : static_cast<int>(n);
}

namespace {

// ---- drawing -------------------------------------------------------------------------------------------

void draw_grid(Context& c, ImDrawList* dl) {
    const ImRect r = canvas_rect(c);
    if (!transparent(c.grid_colors[GC_BACKGROUND]) && vertex_room(dl, 8))
        dl->AddRectFilled(r.Min, r.Max, c.grid_colors[GC_BACKGROUND]);
    const float spacing = c.style.GridSpacing;
    if (!(c.style.Flags & StyleFlags::GridLines) || !(spacing > 0.0f)) return;
    const bool primary_on = (c.style.Flags & StyleFlags::GridLinesPrimary) && c.style.GridPrimaryEvery > 0;
    const double every = static_cast<double>(c.style.GridPrimaryEvery);
    for (int axis = 0; axis < 2; ++axis) {
        const float pan = axis == 0 ? c.panning.x : c.panning.y;
        const float extent = axis == 0 ? c.size.x : c.size.y;
        const double first = std::ceil(-static_cast<double>(pan) / spacing);
        const double last = std::floor((static_cast<double>(extent) - pan) / spacing);
        if (!(last - first < MAX_GRID_LINES)) continue;  // also NaN and infinite panning
        // Counted, not stepped: at huge panning, k + 1 == k.
        const int count = static_cast<int>(last - first) + 1;
        for (int i = 0; i < count; ++i) {
            const double k = first + i;
            const bool primary = primary_on && std::fmod(k, every) == 0.0;
            const ImU32 col = c.grid_colors[primary ? GC_PRIMARY : GC_LINE];
            if (transparent(col) || !vertex_room(dl, 8)) continue;
            const float at = static_cast<float>(pan + k * spacing);
            if (axis == 0) {
                const float x = c.origin.x + at;
                dl->AddLine(ImVec2(x, r.Min.y), ImVec2(x, r.Max.y), col);
            } else {
                const float y = c.origin.y + at;
                dl->AddLine(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y), col);
            }
        }
    }
}

void draw_links(Context& c, ImDrawList* dl) {
    const float thickness = c.style.LinkThickness;
    for (const FrameLink& l : c.links) {
        if (!l.visible || !vertex_room(dl, 4 * (l.segments + 1))) continue;
        const bool hovered = c.hover.kind == HoverKind::Link && &c.links[c.hover.index] == &l;
        const ImU32 col = l.colors[l.selected ? LC_SELECTED : hovered ? LC_HOVERED : LC_NORMAL];
        dl->AddBezierCubic(l.p[0], l.p[1], l.p[2], l.p[3], col, thickness, l.segments);
    }
}

void draw_nodes(Context& c, ImDrawList* dl) {
    const Style& st = c.style;
    const float rounding = st.NodeCornerRounding;
    for (int i = 0; i < static_cast<int>(c.nodes.size()); ++i) {
        const FrameNode& n = c.nodes[i];
        if (!n.visible) continue;  // never for a non-finite rectangle
        const int next_pin = i + 1 < static_cast<int>(c.nodes.size()) ? c.nodes[i + 1].first_pin
                                                                        : static_cast<int>(c.pins.size());
        const int pin_count = next_pin - n.first_pin;
        if (!vertex_room(dl, 512 + pin_count * 2 * (PIN_SEGMENTS + 1))) continue;
        c.splitter.SetCurrentChannel(dl, frame_channel(n.slot));
        const bool hovered = c.hover.kind == HoverKind::Node && c.hover.index == i;
        const int variant = n.rec->selected ? 2 : hovered ? 1 : 0;
        dl->AddRectFilled(n.rect.Min, n.rect.Max, n.colors[NC_BG + variant], rounding);
        if (n.title_bottom >= 0.0f) {
            const float bottom = std::min(n.title_bottom, n.rect.Max.y);
            dl->AddRectFilled(n.rect.Min, ImVec2(n.rect.Max.x, bottom), n.colors[NC_TITLE + variant], rounding,
                              ImDrawFlags_RoundCornersTop);
        }
        if (st.Flags & StyleFlags::NodeOutline)
            dl->AddRect(n.rect.Min, n.rect.Max, n.colors[NC_OUTLINE], rounding, 0, st.NodeBorderThickness);
        for (int p = n.first_pin; p < next_pin; ++p) {
            const FramePin& pin = c.pins[p];
            if (!pin.live) continue;
            const bool hot = (c.hover.kind == HoverKind::Pin && c.hover.index == p) || c.link_target_pin == p;
            dl->AddCircleFilled(pin.pos, st.PinRadius, n.colors[hot ? NC_PIN_HOVERED : NC_PIN], PIN_SEGMENTS);
        }
    }
}

void draw_minimap(Context& c, ImDrawList* dl) {
    if (!c.minimap_on) return;
    const ImRect& r = c.minimap_rect;
    if (!vertex_room(dl, 64 + 8 * static_cast<int>(c.nodes.size()))) return;
    dl->PushClipRect(r.Min, r.Max, true);
    dl->AddRectFilled(r.Min, r.Max, c.minimap_colors[MC_BACKGROUND]);
    const MiniMapMapping& map = c.minimap_map;
    for (const FrameNode& n : c.nodes) {
        const ImRect g = grid_rect(n);
        const ImRect shown(map.to_screen(g.Min), map.to_screen(g.Max));
        if (finite(shown))
            dl->AddRectFilled(shown.Min, shown.Max, c.minimap_colors[n.rec->selected ? MC_NODE_SELECTED : MC_NODE]);
    }
    const ImRect view = view_in_grid(c);
    const ImRect shown(map.to_screen(view.Min), map.to_screen(view.Max));
    if (finite(shown)) dl->AddRect(shown.Min, shown.Max, c.minimap_colors[MC_VIEWPORT]);
    dl->AddRect(r.Min, r.Max, c.minimap_colors[MC_OUTLINE]);
    dl->PopClipRect();
}

void draw_overlays(Context& c, ImDrawList* dl) {
    const Gesture& gs = c.gesture;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (gs.kind == GestureKind::LinkDrag && gs.moved) {
        if (const int* s = c.pin_map.find(gs.start_attr); s && vertex_room(dl, 4 * (MAX_LINK_SEGMENTS + 1))) {
            const FramePin& from = c.pins[*s];
            const bool snapped = c.link_target_pin >= 0;
            const ImVec2 to = snapped ? c.pins[c.link_target_pin].pos : mouse;
            const bool to_output = snapped ? c.pins[c.link_target_pin].output : !from.output;
            ImVec2 p[4];
            curve_points(from.pos, from.output, to, to_output, p);
            if (finite(from.pos) && finite(to))
                dl->AddBezierCubic(p[0], p[1], p[2], p[3], color_in_force(c, Col::Link), c.style.LinkThickness,
                               curve_segments(p));
        }
    }
    if (gs.kind == GestureKind::BoxSelect && gs.moved && vertex_room(dl, 64)) {
        const ImVec2 a = canvas_to_screen(c, gs.press_grid);
        const ImVec2 min = ImMin(a, mouse);
        const ImVec2 max = ImMax(a, mouse);
        if (finite(min) && finite(max)) {
            dl->AddRectFilled(min, max, color_in_force(c, Col::BoxSelector));
            dl->AddRect(min, max, color_in_force(c, Col::BoxSelectorOutline));
        }
    }
    draw_minimap(c, dl);
}

}  // namespace

void draw(Context& c, bool with_input) {
    ImDrawList* dl = c.scope.draw_list;
    // Channels fix the stacking; the order of drawing here only decides what
    // survives when a 16-bit draw list runs out of vertices: nodes before links.
    c.splitter.SetCurrentChannel(dl, GRID_CHANNEL);
    draw_grid(c, dl);
    draw_nodes(c, dl);
    c.splitter.SetCurrentChannel(dl, LINK_CHANNEL);
    draw_links(c, dl);
    c.splitter.SetCurrentChannel(dl, overlay_channel(c));
    if (with_input)
        draw_overlays(c, dl);
    else
        draw_minimap(c, dl);
    c.splitter.Merge(dl);
}

}  // namespace mosaro::node_canvas::detail
