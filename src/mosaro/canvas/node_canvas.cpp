// The node canvas's model and scope: contexts, node records, the canvas scope
// and its parts (nodes, title bars, attributes, links), the per-frame geometry,
// and the public queries. Pointer handling is in node_canvas_gestures.cpp,
// drawing in node_canvas_draw.cpp.

#include "mosaro/canvas/node_canvas_internal.hpp"

#include <cfloat>

namespace mosaro::node_canvas {

using namespace detail;

namespace {
// Does not own the context: the shared pointer from CreateContext does, and ~Context clears this
// one so that it cannot dangle.
Context* g_current = nullptr;
// Kept outside Context because there is no context to hold the count when it goes up;
// GetDiagnostics copies it into its result.
int g_calls_without_context = 0;
}  // namespace

// Covers a context whose last shared pointer goes without DestroyContext having been called.
Context::~Context() {
    if (g_current == this) g_current = nullptr;
}

Style::Style() {
    auto set = [this](Col c, int r, int g, int b, int a) { Colors[static_cast<int>(c)] = IM_COL32(r, g, b, a); };
    set(Col::NodeBackground, 50, 50, 50, 255);
    set(Col::NodeBackgroundHovered, 62, 62, 62, 255);
    set(Col::NodeBackgroundSelected, 72, 72, 72, 255);
    set(Col::NodeOutline, 100, 100, 100, 255);
    set(Col::TitleBar, 41, 74, 122, 255);
    set(Col::TitleBarHovered, 52, 96, 158, 255);
    set(Col::TitleBarSelected, 66, 150, 250, 255);
    set(Col::Link, 61, 133, 224, 200);
    set(Col::LinkHovered, 66, 150, 250, 255);
    set(Col::LinkSelected, 110, 180, 255, 255);
    set(Col::Pin, 53, 150, 250, 180);
    set(Col::PinHovered, 53, 150, 250, 255);
    set(Col::BoxSelector, 61, 133, 224, 30);
    set(Col::BoxSelectorOutline, 61, 133, 224, 150);
    set(Col::GridBackground, 40, 40, 50, 200);
    set(Col::GridLine, 200, 200, 200, 40);
    set(Col::GridLinePrimary, 240, 240, 240, 60);
    set(Col::MiniMapBackground, 25, 25, 25, 150);
    set(Col::MiniMapOutline, 150, 150, 150, 100);
    set(Col::MiniMapNode, 200, 200, 200, 100);
    set(Col::MiniMapNodeSelected, 200, 200, 240, 200);
    set(Col::MiniMapViewport, 255, 255, 255, 120);
}

namespace detail {

// ---- depth order ------------------------------------------------------------------------

void move_to_top(Context& c, NodeRecord& r) {
    // A record's `depth` is its own index in c.depth, the last being on top; a negative one means
    // it is not in the list yet. With A, B, C in the list, raising A erases index 0, renumbers B
    // to 0 and C to 1, and appends A at 2.
    if (r.depth >= 0) {
        if (r.depth == static_cast<int>(c.depth.size()) - 1) return;
        c.depth.erase(c.depth.begin() + r.depth);
        // The records after the gap moved down by one, so their stored indexes must follow before
        // anything erases by them again.
        for (int i = r.depth; i < static_cast<int>(c.depth.size()); ++i) c.depth[i]->depth = i;
    }
    r.depth = static_cast<int>(c.depth.size());
    c.depth.push_back(&r);
}

// ---- selection ------------------------------------------------------------------------

void select(Context& c, NodeRecord& r) {
    // The `selected` flag and the presence in node_selection change together. This test keeps a
    // record from entering the list twice, which a single deselect() could not undo.
    if (r.selected) return;
    r.selected = true;
    c.node_selection.push_back(&r);
}

void deselect(Context& c, NodeRecord& r) {
    if (!r.selected) return;
    r.selected = false;
    // The find cannot miss while the flag and the list agree; erasing the end iterator would be
    // undefined behaviour.
    c.node_selection.erase(std::find(c.node_selection.begin(), c.node_selection.end(), &r));
}

void clear_nodes(Context& c) {
    // The flags go first, while the list still says which records carry one.
    for (NodeRecord* r : c.node_selection) r->selected = false;
    c.node_selection.clear();
}

}  // namespace detail

namespace {

// Entry point of the public calls: a call without a context is counted here and its caller then
// gives up. Code that must not add to the count reads g_current directly.
Context* current() {
    if (!g_current) ++g_calls_without_context;
    return g_current;
}

// Finds or creates the record of a node id. Pointers to records are kept in the depth list, the
// selection and the frame's nodes, so the container must not move its elements when it grows.
NodeRecord& record(Context& c, int id) {
    auto [it, inserted] = c.records.try_emplace(id);
    if (inserted) it->second.id = id;
    return it->second;
}

// Looks up without creating, so that a query about an unknown id leaves no record behind.
NodeRecord* find_record(Context& c, int id) {
    auto it = c.records.find(id);
    return it == c.records.end() ? nullptr : &it->second;
}

// ---- scope parts ----------------------------------------------------------------------------

void end_attribute(Context& c) {
    Scope& s = c.scope;
    s.attr_open = false;
    // In a skipped window the node has no FrameNode and begin_attribute opened no group, so there
    // is nothing to end.
    if (s.node < 0) return;
    // EndGroup makes the attribute's whole content the last item. Its rectangle and active state
    // must be read before another item is submitted.
    ImGui::EndGroup();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const bool active = ImGui::IsItemActive();
    const FrameNode& n = c.nodes[s.node];
    FramePin pin;
    pin.attr = s.attr_id;
    pin.node = s.node;
    pin.output = s.attr_output;
    // The pin sits at mid-height of the content: content from y 100 to y 120 puts it at 110.
    pin.pos = ImVec2(n.origin.x, 0.5f * (min.y + max.y));  // outputs move to the right edge at EndNode
    const int index = static_cast<int>(c.pins.size());
    c.pins.push_back(pin);
    // When an attribute id is submitted twice in a frame, the later pin takes over the map entry
    // and the earlier one is marked as not live. Links then attach to the later pin.
    auto [slot, inserted] = c.pin_map.insert(pin.attr, index);
    if (!inserted) {
        c.pins[*slot].live = false;
        *slot = index;
        ++c.diag.scope_errors;
    }
    // The first active attribute of the frame is the one reported.
    if (active && !c.frame_attr_active) {
        c.frame_attr_active = true;
        c.frame_active_attr = pin.attr;
    }
}

// Ends the title's group and fixes where the bar stops. With the title's content ending at y 40
// and a vertical padding of 8, the bar ends at 48 and the node's content starts at 56.
void end_title_bar(Context& c) {
    Scope& s = c.scope;
    s.title_open = false;
    if (s.node < 0) return;
    ImGui::EndGroup();
    FrameNode& n = c.nodes[s.node];
    const float pad = c.style.NodePadding.y;
    n.title_bottom = ImGui::GetItemRectMax().y + pad;
    // Set the cursor directly: SetCursorScreenPos would also stretch the node's
    // measured content down to this point when nothing follows the title bar.
    ImGui::GetCurrentWindow()->DC.CursorPos = ImVec2(n.content_origin.x, n.title_bottom + pad);
}

// Closes an open attribute on the caller's behalf.
void recover_attribute(Context& c) {
    if (!c.scope.attr_open) return;
    ++c.diag.recovered_scopes;
    end_attribute(c);
}

// The attribute goes first: it may have been opened inside the title bar, and Dear ImGui's groups
// must be ended innermost first.
void close_inner_parts(Context& c) {
    recover_attribute(c);
    if (c.scope.title_open) {
        ++c.diag.recovered_scopes;
        end_title_bar(c);
    }
}

// Ends the open node: measures its content, stores its size and completes its output pins. It also
// serves a node in a skipped window, which has only an id to pop.
void end_node(Context& c) {
    close_inner_parts(c);
    Scope& s = c.scope;
    if (s.node >= 0) {
        ImGui::EndGroup();
        FrameNode& n = c.nodes[s.node];
        const ImVec2 content_max = ImGui::GetItemRectMax();
        const ImVec2 pad = c.style.NodePadding;
        // The rectangle runs from the node's origin to its content's far corner plus the padding:
        // origin (100, 50), content to (180, 90) and padding (8, 8) give a far corner of (188,
        // 98). The lower bound at the origin keeps it from turning inside out.
        n.rect = ImRect(n.origin, ImVec2(std::max(content_max.x + pad.x, n.origin.x),
                                         std::max(content_max.y + pad.y, n.origin.y)));
        // The record outlives the frame's node list, so GetNodeDimensions can answer between
        // frames.
        n.rec->size = n.rect.GetSize();
        // The right edge is known only now. Nodes do not nest, so the pins from first_pin to the
        // end of the list are this node's.
        for (std::size_t i = static_cast<std::size_t>(n.first_pin); i < c.pins.size(); ++i)
            if (c.pins[i].output) c.pins[i].pos.x = n.rect.Max.x;
        // What the caller draws between two nodes must not land in the channel of the node just
        // closed.
        c.splitter.SetCurrentChannel(s.draw_list, LINK_CHANNEL);
    }
    // Outside the test above because BeginNode pushes the id in a skipped window as well.
    ImGui::PopID();
    s.node_open = false;
    s.node = -1;
}

// Closes an open node on the caller's behalf.
void recover_node(Context& c) {
    if (!c.scope.node_open) return;
    ++c.diag.recovered_scopes;
    end_node(c);
}

// Canvas calls outside a canvas scope are ignored and counted.
bool in_canvas(Context& c) {
    if (c.scope.open) return true;
    ++c.diag.scope_errors;
    return false;
}

// Title bars and attributes need an open canvas and an open node; a call without them is counted
// and ignored.
bool node_part_allowed(Context& c) {
    if (c.scope.open && c.scope.node_open) return true;
    ++c.diag.scope_errors;
    return false;
}

void begin_attribute(int attribute_id, bool output) {
    Context* c = current();
    if (!c || !node_part_allowed(*c)) return;
    // Attributes do not nest, so one left open is closed first. An open title bar stays open, and
    // the attribute's group then lies inside the title's.
    recover_attribute(*c);
    Scope& s = c->scope;
    s.attr_open = true;
    s.attr_output = output;
    s.attr_id = attribute_id;
    // Matches the test in end_attribute: in a skipped window neither BeginGroup nor EndGroup is
    // called.
    if (s.node >= 0) ImGui::BeginGroup();
}

void end_attribute_call(bool output) {
    Context* c = current();
    if (!c) return;
    if (!c->scope.open || !c->scope.attr_open) {
        ++c->diag.scope_errors;
        return;
    }
    // Ending with the wrong kind is counted, but the attribute is still closed, as the kind it was
    // begun with. Leaving it open would leave its group unbalanced.
    if (c->scope.attr_output != output) ++c->diag.scope_errors;
    end_attribute(*c);
}

// ---- per-frame resolution ------------------------------------------------------------------------

void resolve_geometry(Context& c) {
    // Runs once all nodes of the scope are closed, so a link may be submitted before the nodes it
    // joins and output pins already stand at the right edge.
    const ImRect canvas = canvas_rect(c);
    // A node whose rectangle is not finite counts as invisible.
    for (FrameNode& n : c.nodes) n.visible = finite(n.rect) && n.rect.Overlaps(canvas);
    const float pad = c.style.LinkThickness;
    for (FrameLink& l : c.links) {
        const int* s = c.pin_map.find(l.start_attr);
        const int* e = c.pin_map.find(l.end_attr);
        // Both attributes must have been submitted in this scope. An unresolved link stays in the
        // list, but is invisible and leaves the selection when that is pruned.
        l.resolved = s && e;
        l.visible = false;
        if (!l.resolved) continue;
        const FramePin& a = c.pins[*s];
        const FramePin& b = c.pins[*e];
        curve_points(a.pos, a.output, b.pos, b.output, l.p);
        l.bb = ImRect(ImMin(ImMin(l.p[0], l.p[1]), ImMin(l.p[2], l.p[3])),
                      ImMax(ImMax(l.p[0], l.p[1]), ImMax(l.p[2], l.p[3])));
        ImRect grown = l.bb;
        // The margin keeps a link whose box ends just outside the canvas while its stroke still
        // reaches in. The stored l.bb stays without it.
        grown.Expand(pad);
        l.visible = finite(l.bb) && grown.Overlaps(canvas);
        if (l.visible) l.segments = curve_segments(l.p);
    }
}

void layout_minimap(Context& c) {
    if (!c.minimap_on) return;
    // MiniMap() leaves a fraction above 0 and at most 1. On a canvas of 800 by 600, 0.25 gives a
    // map of 200 by 150; with margins of 10 its bottom right placement starts at (590, 440) from
    // the canvas origin.
    const float f = c.minimap_fraction;
    const ImVec2 mm(c.size.x * f, c.size.y * f);
    const ImVec2 m = c.style.MiniMapMargin;
    const ImVec2 o = c.origin;
    const ImVec2 s = c.size;
    ImVec2 min;
    switch (c.minimap_location) {
    case MiniMapLocation::BottomLeft: min = ImVec2(o.x + m.x, o.y + s.y - m.y - mm.y); break;
    case MiniMapLocation::TopLeft: min = ImVec2(o.x + m.x, o.y + m.y); break;
    case MiniMapLocation::TopRight: min = ImVec2(o.x + s.x - m.x - mm.x, o.y + m.y); break;
    case MiniMapLocation::BottomRight:
    default: min = ImVec2(o.x + s.x - m.x - mm.x, o.y + s.y - m.y - mm.y); break;
    }
    c.minimap_rect = ImRect(min, ImVec2(min.x + mm.x, min.y + mm.y));

    // Fit the nodes and the view, evenly scaled and centred.
    ImRect bounds(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    const ImRect view = view_in_grid(c);
    // Rectangles that are not finite are left out, since one of them would spoil the bounds for
    // all the others.
    if (finite(view)) bounds.Add(view);
    for (const FrameNode& n : c.nodes)
        if (const ImRect g = grid_rect(n); finite(g)) bounds.Add(g);
    // With nothing added the bounds are still inverted. The negated test also catches NaN, and a
    // unit square stands in.
    if (!(bounds.Min.x <= bounds.Max.x)) bounds = ImRect(0.0f, 0.0f, 1.0f, 1.0f);
    ImRect inner = c.minimap_rect;
    inner.Expand(-MINIMAP_PADDING);
    // At least 1, so that a single point or a flat row of nodes does not divide by zero.
    const float bw = std::max(bounds.GetWidth(), 1.0f);
    const float bh = std::max(bounds.GetHeight(), 1.0f);
    // The smaller ratio fits both axes. Bounds of 1000 by 500 in an inner area of 200 by 150 give
    // 0.2 and 0.3, so 0.2 is used; the content then measures 200 by 100 and is moved down by 25 to
    // centre it.
    float scale = std::min(inner.GetWidth() / bw, inner.GetHeight() / bh);
    // A map smaller than its padding gives a scale of zero or less. The negated test also turns a
    // NaN into the small positive value.
    if (!(scale > 1e-6f)) scale = 1e-6f;
    MiniMapMapping& map = c.minimap_map;
    map.grid_min = bounds.Min;
    map.scale = scale;
    map.origin = ImVec2(inner.Min.x + 0.5f * (inner.GetWidth() - bw * scale),
                        inner.Min.y + 0.5f * (inner.GetHeight() - bh * scale));
}

// Nodes and links not drawn in this canvas frame leave the selections.
void prune_selection(Context& c) {
    // The predicate clears the flag of each record it drops, so that flag and list still agree
    // afterwards.
    std::erase_if(c.node_selection, [&c](NodeRecord* r) {
        if (r->submit_serial == c.serial) return false;
        r->selected = false;
        return true;
    });
    // Links are held by id, not by index, because the list of links is rebuilt in every scope.
    std::erase_if(c.link_selection, [&c](int id) {
        const int* i = c.link_map.find(id);
        return !i || !c.links[*i].resolved;
    });
}

// ---- scope open / close ----------------------------------------------------------------------------------

void push_canvas_clip(Context& c) {
    // The clip rectangle is intersected with the host window's. The window's own ClipRect is set
    // to the result too, because Dear ImGui culls and hit-tests widgets against that copy.
    ImGuiWindow* w = c.scope.window;
    const ImRect r = canvas_rect(c);
    w->DrawList->PushClipRect(r.Min, r.Max, true);
    w->ClipRect = w->DrawList->_ClipRectStack.back();
}

void pop_canvas_clip(Context& c) {
    ImGuiWindow* w = c.scope.window;
    w->DrawList->PopClipRect();
    // Once the canvas's entry is popped, the top of the stack is the host's clip rectangle again.
    w->ClipRect = w->DrawList->_ClipRectStack.back();
}

void save_layout(Context& c) {
    // Taken before the first node moves the cursor; restore_layout puts the values back at the end
    // of the scope.
    const ImGuiWindowTempData& dc = c.scope.window->DC;
    SavedLayout& l = c.scope.layout;
    l.cursor = dc.CursorPos;
    l.cursor_prev_line = dc.CursorPosPrevLine;
    l.cursor_max = dc.CursorMaxPos;
    l.ideal_max = dc.IdealMaxPos;
    l.curr_line_size = dc.CurrLineSize;
    l.prev_line_size = dc.PrevLineSize;
    l.curr_line_base = dc.CurrLineTextBaseOffset;
    l.prev_line_base = dc.PrevLineTextBaseOffset;
}

// Leaves the host window as if one item of the canvas size had been submitted
// at the canvas origin, whatever the nodes' content spanned.
void restore_layout(Context& c) {
    // CursorMaxPos and IdealMaxPos are restored as well: otherwise a node placed far out would
    // enlarge the host window's scrollable content.
    ImGuiWindowTempData& dc = c.scope.window->DC;
    const SavedLayout& l = c.scope.layout;
    dc.CursorPos = l.cursor;
    dc.CursorPosPrevLine = l.cursor_prev_line;
    dc.CursorMaxPos = l.cursor_max;
    dc.IdealMaxPos = l.ideal_max;
    dc.CurrLineSize = l.curr_line_size;
    dc.PrevLineSize = l.prev_line_size;
    dc.CurrLineTextBaseOffset = l.curr_line_base;
    dc.PrevLineTextBaseOffset = l.prev_line_base;
    const ImRect bb = canvas_rect(c);
    // ItemSize moves the cursor past the canvas, and ItemAdd makes the canvas the last item; id 0
    // gives it no identity of its own.
    ImGui::ItemSize(bb);
    ImGui::ItemAdd(bb, 0);
}

void reset_frame_buffers(Context& c) {
    c.nodes.clear();
    c.pins.clear();
    c.links.clear();
    c.pin_map.clear();
    c.link_map.clear();
    c.frame_attr_active = false;
    c.frame_active_attr = 0;
    c.minimap_on = false;
    // The hover state holds an index into the lists just cleared, so it must go with them. The
    // published results, such as link_hovered and attr_active, stay, and queries made inside the
    // scope still answer from the last one that took input.
    c.hover = {};
    c.link_target_pin = -1;
    c.moved_nodes.clear();
}

// Gives each node drawn in the previous canvas frame a channel pair in depth
// order, so that merging the channels yields the depth order.
void assign_slots(Context& c, std::uint32_t previous_serial) {
    int n = 0;
    // Slots follow the depth list from bottom to top, without gaps. If B of A, B, C was not drawn
    // last time, A gets 0, C gets 1 and B gets -1, to be given a slot in BeginNode if it comes
    // back.
    for (NodeRecord* r : c.depth) r->slot = r->submit_serial == previous_serial ? n++ : -1;
    const int records = static_cast<int>(c.records.size());
    // Limits the channels when many records exist but few are drawn: with 1000 records and 10
    // nodes drawn, 276 slots plus the slack are set aside rather than 1000.
    c.slot_budget = std::max(1, std::min(records, 2 * n + 256) + SLOT_SLACK);
    // Nodes that were not drawn last time take the slots from here on, above those that were.
    c.next_slot = n;
}

// Ends the scope: closes what the caller left open, then (unless skipped)
// resolves, draws and restores the host window's layout.
void finish_scope(Context& c, bool publish) {
    Scope& s = c.scope;
    // Comes first, since the geometry below needs each node's final rectangle and pins.
    recover_node(c);
    // BeginNodeEditor returned early for a skipped window: there is no clip rectangle, split or
    // saved layout to undo.
    if (s.skipped) {
        c.node_hovered = false;
        s = Scope{};
        return;
    }
    resolve_geometry(c);
    layout_minimap(c);
    // Only the first scope of a Dear ImGui frame takes input, and one closed by abandon_scope
    // takes none.
    const bool input = s.take_input && publish;
    if (input) {
        handle_input(c);
        // Follows handle_input, so that a selection made there is checked against what was drawn
        // as well.
        prune_selection(c);
    } else {
        c.hover = {};
    }
    // The links' flags are rebuilt from the list of selected ids in each scope. Code that changes
    // that list need not touch them.
    for (FrameLink& l : c.links) l.selected = false;
    for (int id : c.link_selection)
        if (int* i = c.link_map.find(id)) c.links[*i].selected = c.links[*i].resolved;
    draw(c, input);
    // After draw(), whose output must still be clipped to the canvas.
    pop_canvas_clip(c);
    restore_layout(c);
    // Publishes what the queries report. A further scope in the same frame does not replace the
    // link and attribute results of the one that took input.
    if (input) {
        c.link_hovered = c.hover.kind == HoverKind::Link;
        if (c.link_hovered) c.hovered_link = c.links[c.hover.index].id;
        c.attr_active = c.frame_attr_active;
        c.active_attr = c.frame_active_attr;
        const Events& e = c.events;
        // The events are stamped only when there is one; current_events() compares the stamp with
        // the running frame.
        if (e.created || e.dropped || e.destroyed) c.events.frame = s.frame;
    }
    c.node_hovered = input && c.hover.kind == HoverKind::Node;
    if (c.node_hovered) c.hovered_node = c.nodes[c.hover.index].rec->id;
    // Last, because `s` refers to the scope itself and its frame is still read above.
    s = Scope{};
}

// Forgets the split of a scope that can no longer be merged (its frame is
// over, or its Dear ImGui context is gone). The splitter's current channel
// shares its buffers with the draw list, which owns them (and has reused or
// freed them since): ClearFreeMemory leaves that channel alone and frees only
// what the splitter alone holds. Clear() would forget which channel that was,
// and the splitter would later free the draw list's buffers.
void drop_split(Context& c) {
    c.splitter.ClearFreeMemory();
}

// A scope still open when the context is emptied is closed without events, if
// it belongs to the Dear ImGui frame in progress; otherwise it is forgotten.
void abandon_scope(Context& c) {
    Scope& s = c.scope;
    if (!s.open) return;
    // The scope can be closed properly only while its own window is current in the frame it was
    // opened in, as closing pops the clip rectangle and submits an item there. GImGui is read only
    // after the check that a Dear ImGui context exists.
    const bool live = ImGui::GetCurrentContext() && GImGui->WithinFrameScope && imgui_frame() == s.frame &&
                      GImGui->CurrentWindow == s.window;
    if (live) {
        s.nesting = 0;
        finish_scope(c, false);
    } else {
        drop_split(c);
        s = Scope{};
    }
}

}  // namespace

// ---- contexts -----------------------------------------------------------------------------------------------

ContextPtr CreateContext() {
    // The first context becomes the current one; later ones need SetCurrentContext while another
    // is current. The caller holds the ownership.
    auto ctx = std::make_shared<Context>();
    if (!g_current) g_current = ctx.get();
    return ctx;
}

// Empties the context, by default the current one, but does not free it: the shared pointers to it
// stay valid and it can be made current again.
void DestroyContext(Context* ctx) {
    if (!ctx) ctx = g_current;
    if (!ctx) return;
    if (g_current == ctx) g_current = nullptr;
    // An open scope and a running gesture are ended while the data they refer to still exists.
    abandon_scope(*ctx);
    if (ctx->gesture.kind != GestureKind::None) end_gesture(*ctx);
    ctx->splitter.ClearFreeMemory();
    // Replaces the CanvasData part alone; what Context adds to it is not touched by this
    // assignment.
    static_cast<CanvasData&>(*ctx) = CanvasData{};
}

Context* GetCurrentContext() {
    return g_current;
}

// Null is allowed: the calls that need a context then do nothing but raise the count.
void SetCurrentContext(Context* ctx) {
    g_current = ctx;
}

// ---- configuration ----------------------------------------------------------------------------------------

namespace {
// A member of the current context, or an inert object, reset at every call,
// whose changes affect nothing.
template <class T, T CanvasData::*Member>
T& current_or_inert() {
    // There is one such object per member type and pointer. Changes written to it are lost at the
    // next call without a context.
    static T inert;
    if (Context* c = current()) return c->*Member;
    inert = T{};
    return inert;
}
}  // namespace

IO& GetIO() {
    return current_or_inert<IO, &CanvasData::io>();
}

// Works on a context that is not current, and does not touch the count of calls without one.
IO& GetIO(Context& ctx) {
    return ctx.io;
}

Style& GetStyle() {
    return current_or_inert<Style, &CanvasData::style>();
}

Style& GetStyle(Context& ctx) {
    return ctx.style;
}

void PushColorStyle(Col item, ImU32 color) {
    Context* c = current();
    if (!c) return;
    // The value indexes fixed arrays below, so a number cast to Col from outside the range must
    // stop here.
    if (static_cast<int>(item) < 0 || static_cast<int>(item) >= COLOR_COUNT) {
        ++c->diag.scope_errors;
        return;
    }
    const int i = static_cast<int>(item);
    // Each entry keeps the slot's colour from before the push. After pushing red and then blue for
    // one slot, the top entry holds red; popping it brings red back and leaves a push count of 1.
    c->color_stack.push_back({item, c->pushed_color[i]});
    c->pushed_color[i] = color;
    ++c->push_count[i];
}

void PopColorStyle(int count) {
    Context* c = current();
    if (!c || count <= 0) return;
    const int have = static_cast<int>(c->color_stack.size());
    // Popping too much is counted once and cut down to what the stack holds.
    if (count > have) {
        ++c->diag.color_stack_underflows;
        count = have;
    }
    for (int k = 0; k < count; ++k) {
        // `top` refers into the stack, so it must be used up before pop_back.
        const ColorPush& top = c->color_stack.back();
        const int i = static_cast<int>(top.slot);
        c->pushed_color[i] = top.below;
        --c->push_count[i];
        c->color_stack.pop_back();
    }
}

// ---- canvas scope ------------------------------------------------------------------------------------------------

void BeginNodeEditor() {
    Context* cp = current();
    if (!cp) return;
    Context& c = *cp;
    ImGuiContext* g = ImGui::GetCurrentContext();
    // Without a running Dear ImGui frame and a current window there is nowhere to draw or lay out.
    if (!g || !g->WithinFrameScope || !g->CurrentWindow) {
        ++c.diag.scope_errors;
        return;
    }
    const int frame = ImGui::GetFrameCount();
    Scope& s = c.scope;
    if (s.open) {
        ++c.diag.scope_errors;
        if (s.frame == frame) {
            // A canvas begun inside itself in the same frame is only counted, so that its
            // EndNodeEditor does not close the outer one. Nodes submitted in between go to the
            // outer canvas.
            ++s.nesting;
            return;
        }
        // Left open in an earlier frame: its draw list and ids are gone with that frame.
        drop_split(c);
        s = Scope{};
    }

    ImGuiWindow* window = g->CurrentWindow;
    s.open = true;
    s.frame = frame;
    s.window = window;
    s.draw_list = window->DrawList;
    s.skipped = window->SkipItems;
    // When one context is shown twice in a frame, the second scope only draws; taking the same
    // mouse input again would apply it twice.
    s.take_input = !s.skipped && frame != c.last_input_frame;
    if (s.take_input) c.last_input_frame = frame;

    // assign_slots needs the old number to tell which nodes were drawn in the previous scope.
    const std::uint32_t previous_serial = c.serial;
    ++c.serial;
    reset_frame_buffers(c);
    // Events can be queried from the end of their scope until the next one begins, within the same
    // frame.
    c.events = Events{};

    c.origin = ImGui::GetCursorScreenPos();
    // The available region can be negative when the cursor is past the window's edge.
    c.size = ImMax(ImGui::GetContentRegionAvail(), ImVec2(0.0f, 0.0f));
    // Taken before any node pushes its id, so that it depends on the host window's id stack alone.
    c.canvas_id = window->GetID("##node_canvas");
    const ImRect canvas = canvas_rect(c);
    const ImVec2 mouse = g->IO.MousePos;
    // Tests the window's clip rectangle too: part of the canvas may be scrolled out of sight.
    const bool inside = !s.skipped && canvas.Contains(mouse) && window->ClipRect.Contains(mouse);
    // Child windows count here, but not for input_hovered. Over a child window inside a node, the
    // editor is hovered while input_hovered is false. Both stay usable while a widget holds the
    // mouse.
    c.editor_hovered = inside && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                                        ImGuiHoveredFlags_NoPopupHierarchy |
                                                        ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    c.input_hovered = inside && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (s.skipped) return;

    // Colours are read when their element is submitted, here and in BeginNode, Link and MiniMap,
    // because the caller may have popped them by the time EndNodeEditor draws.
    c.grid_colors[GC_BACKGROUND] = color_in_force(c, Col::GridBackground);
    c.grid_colors[GC_LINE] = color_in_force(c, Col::GridLine);
    c.grid_colors[GC_PRIMARY] = color_in_force(c, Col::GridLinePrimary);
    save_layout(c);
    // Before the nodes are submitted, so that a position it changes is the one BeginNode reads in
    // this same frame.
    if (s.take_input) advance_gesture(c);

    push_canvas_clip(c);
    // Sets the slot budget that the split below is sized by.
    assign_slots(c, previous_serial);
    // Three channels besides a pair for each slot: a budget of 20 gives 43.
    c.splitter.Split(s.draw_list, 3 + 2 * c.slot_budget);
    c.splitter.SetCurrentChannel(s.draw_list, LINK_CHANNEL);
}

void EndNodeEditor() {
    Context* cp = current();
    if (!cp) return;
    Context& c = *cp;
    // The scope must end in the Dear ImGui frame it began in; a stale one is dropped rather than
    // drawn.
    if (!c.scope.open || !ImGui::GetCurrentContext() || imgui_frame() != c.scope.frame) {
        ++c.diag.scope_errors;
        if (c.scope.open) abandon_scope(c);
        return;
    }
    if (c.scope.nesting > 0) {
        --c.scope.nesting;
        return;
    }
    finish_scope(c, true);
}

void BeginNode(int node_id) {
    Context* cp = current();
    if (!cp) return;
    Context& c = *cp;
    if (!in_canvas(c)) return;
    Scope& s = c.scope;
    // Nodes do not nest: one still open is closed and counted.
    recover_node(c);
    NodeRecord& r = record(c, node_id);
    if (r.depth < 0) move_to_top(c, r);
    // Must be read before submit_serial is overwritten. A repeated id still gives a second drawn
    // node, but both share one record and the later one's size is kept.
    const bool duplicate = r.submit_serial == c.serial;
    if (duplicate) ++c.diag.scope_errors;
    // Set in a skipped window too, so that the nodes keep their place in the slots when the window
    // shows again.
    r.submit_serial = c.serial;
    s.node_open = true;
    s.node = -1;
    if (s.skipped) {
        // Keeps the caller's widgets under the same ids as in a visible window; end_node pops it.
        ImGui::PushID(node_id);
        return;
    }

    FrameNode n;
    n.rec = &r;
    n.origin = canvas_to_screen(c, r.grid_pos);
    n.content_origin = ImVec2(n.origin.x + c.style.NodePadding.x, n.origin.y + c.style.NodePadding.y);
    // Empty until end_node has measured the content.
    n.rect = ImRect(n.origin, n.origin);
    for (int i = 0; i < NC_COUNT; ++i) n.colors[i] = color_in_force(c, NODE_COLOR_SLOTS[i]);
    // Nodes beyond the budget share the last channel pair: with a budget of 20, a next_slot of 25
    // still gives slot 19. They are then layered in the order they are submitted.
    if (r.slot < 0) r.slot = std::min(c.next_slot++, c.slot_budget - 1);
    n.slot = r.slot;
    n.first_pin = static_cast<int>(c.pins.size());
    n.duplicate = duplicate;
    c.nodes.push_back(n);
    // An index rather than a pointer, since the list may move its elements when it grows.
    s.node = static_cast<int>(c.nodes.size()) - 1;

    c.splitter.SetCurrentChannel(s.draw_list, content_channel(n.slot));
    ImGui::PushID(node_id);
    // Before BeginGroup, which takes the cursor's position as the group's start.
    ImGui::SetCursorScreenPos(n.content_origin);
    ImGui::BeginGroup();
}

void EndNode() {
    Context* c = current();
    if (!c) return;
    if (!c->scope.open || !c->scope.node_open) {
        ++c->diag.scope_errors;
        return;
    }
    end_node(*c);
}

void BeginNodeTitleBar() {
    Context* c = current();
    if (!c || !node_part_allowed(*c)) return;
    // A title bar or attribute still open is closed first, so the title's group starts directly
    // inside the node's.
    close_inner_parts(*c);
    c->scope.title_open = true;
    if (c->scope.node >= 0) ImGui::BeginGroup();
}

void EndNodeTitleBar() {
    Context* c = current();
    if (!c) return;
    if (!c->scope.open || !c->scope.title_open) {
        ++c->diag.scope_errors;
        return;
    }
    recover_attribute(*c);
    end_title_bar(*c);
}

void BeginInputAttribute(int attribute_id) {
    begin_attribute(attribute_id, false);
}

void EndInputAttribute() {
    end_attribute_call(false);
}

void BeginOutputAttribute(int attribute_id) {
    begin_attribute(attribute_id, true);
}

void EndOutputAttribute() {
    end_attribute_call(true);
}

void Link(int link_id, int start_attribute_id, int end_attribute_id) {
    Context* cp = current();
    if (!cp) return;
    Context& c = *cp;
    if (!in_canvas(c)) return;
    if (c.scope.skipped) return;
    // The index is the one the link gets from push_back below. Unlike with pins, the first link
    // with an id stays and a repeat is ignored.
    if (!c.link_map.insert(link_id, static_cast<int>(c.links.size())).second) {
        ++c.diag.scope_errors;
        return;
    }
    FrameLink l;
    l.id = link_id;
    // Only the ids are stored; resolve_geometry looks up the pins when the scope ends.
    l.start_attr = start_attribute_id;
    l.end_attr = end_attribute_id;
    l.colors[LC_NORMAL] = color_in_force(c, Col::Link);
    l.colors[LC_HOVERED] = color_in_force(c, Col::LinkHovered);
    l.colors[LC_SELECTED] = color_in_force(c, Col::LinkSelected);
    c.links.push_back(l);
}

void MiniMap(float size_fraction, MiniMapLocation location) {
    Context* cp = current();
    if (!cp) return;
    Context& c = *cp;
    if (!in_canvas(c)) return;
    // The last call in a scope decides, and one with a fraction of 0 or less turns the map off
    // again.
    c.minimap_on = size_fraction > 0.0f;  // false for NaN too
    if (!c.minimap_on) return;
    c.minimap_fraction = std::min(size_fraction, 1.0f);
    c.minimap_location = location;
    c.minimap_colors[MC_BACKGROUND] = color_in_force(c, Col::MiniMapBackground);
    c.minimap_colors[MC_OUTLINE] = color_in_force(c, Col::MiniMapOutline);
    c.minimap_colors[MC_NODE] = color_in_force(c, Col::MiniMapNode);
    c.minimap_colors[MC_NODE_SELECTED] = color_in_force(c, Col::MiniMapNodeSelected);
    c.minimap_colors[MC_VIEWPORT] = color_in_force(c, Col::MiniMapViewport);
}

// ---- queries ---------------------------------------------------------------------------------------------------------

bool IsEditorHovered() {
    // Set by BeginNodeEditor, so inside the scope it already tells of the current frame, unlike
    // the hover queries for nodes and links.
    Context* c = current();
    return c && c->editor_hovered;
}

bool IsAnyAttributeActive(int* attribute_id) {
    Context* c = current();
    // Set when a scope ends; asked inside one, it answers for an earlier scope. The id is written
    // only when the result is true.
    if (!c || !c->attr_active) return false;
    if (attribute_id) *attribute_id = c->active_attr;
    return true;
}

bool IsLinkHovered(int* link_id) {
    Context* c = current();
    if (!c || !c->link_hovered) return false;
    if (link_id) *link_id = c->hovered_link;
    return true;
}

bool IsNodeHovered(int* node_id) {
    Context* c = current();
    if (!c || !c->node_hovered) return false;
    if (node_id) *node_id = c->hovered_node;
    return true;
}

namespace {
const Events* current_events(Context* c) {
    // Events of an earlier frame are not reported, even if no canvas has been begun since. A
    // negative frame number means no event was stamped.
    if (!c || c->events.frame < 0 || c->events.frame != imgui_frame()) return nullptr;
    return &c->events;
}
}  // namespace

bool IsLinkCreated(int* started_at_attribute_id, int* ended_at_attribute_id, bool* created_from_snap) {
    const Events* e = current_events(current());
    if (!e || !e->created) return false;
    if (started_at_attribute_id) *started_at_attribute_id = e->created_start;
    if (ended_at_attribute_id) *ended_at_attribute_id = e->created_end;
    // Links are not created by snapping here, so the answer is fixed.
    if (created_from_snap) *created_from_snap = false;
    return true;
}

bool IsLinkDestroyed(int* link_id) {
    const Events* e = current_events(current());
    if (!e || !e->destroyed) return false;
    if (link_id) *link_id = e->destroyed_link;
    return true;
}

bool IsLinkDropped(int* started_at_attribute_id, bool including_detached_links) {
    const Events* e = current_events(current());
    // A drop that came from detaching a link is reported only to callers who ask for it.
    if (!e || !e->dropped || (e->dropped_detached && !including_detached_links)) return false;
    if (started_at_attribute_id) *started_at_attribute_id = e->dropped_start;
    return true;
}

// ---- panning -------------------------------------------------------------------------------------------------------------

ImVec2 EditorContextGetPanning() {
    Context* c = current();
    return c ? c->panning : ImVec2(0.0f, 0.0f);
}

void EditorContextResetPanning(const ImVec2& panning) {
    if (Context* c = current()) c->panning = panning;
}

void EditorContextMoveToNode(int node_id) {
    Context* c = current();
    if (!c) return;
    // Panning becomes the negated position, so the two cancel out: a node at (300, 200) gives
    // (-300, -200). An unknown id leaves the panning as it is.
    if (const NodeRecord* r = find_record(*c, node_id)) c->panning = ImVec2(-r->grid_pos.x, -r->grid_pos.y);
}

// ---- node positions ----------------------------------------------------------------------------------------------------------

void SetNodeGridSpacePos(int node_id, const ImVec2& grid_pos) {
    // Creates the record if needed, so a node can be placed before it is first submitted.
    if (Context* c = current()) record(*c, node_id).grid_pos = grid_pos;
}

void SetNodeScreenSpacePos(int node_id, const ImVec2& screen_pos) {
    Context* c = current();
    if (!c) return;
    // Converted once, with the context as it is at this call; only the grid position is kept.
    record(*c, node_id).grid_pos = screen_to_canvas(*c, screen_pos);
}

namespace {
// Shared by the position and size queries: a missing context and an unknown node both give an
// empty result.
template <class F>
std::optional<ImVec2> read_record(int node_id, F read) {
    Context* c = current();
    if (!c) return std::nullopt;
    const NodeRecord* r = find_record(*c, node_id);
    if (!r) return std::nullopt;
    return read(*c, *r);
}
}  // namespace

std::optional<ImVec2> GetNodeGridSpacePos(int node_id) {
    return read_record(node_id, [](const Context&, const NodeRecord& r) { return r.grid_pos; });
}

std::optional<ImVec2> GetNodeScreenSpacePos(int node_id) {
    return read_record(node_id, [](const Context& c, const NodeRecord& r) { return canvas_to_screen(c, r.grid_pos); });
}

std::optional<ImVec2> GetNodeDimensions(int node_id) {
    // The size measured when the node was last closed in a window that was not skipped.
    return read_record(node_id, [](const Context&, const NodeRecord& r) { return r.size; });
}

// ---- selection ------------------------------------------------------------------------------------------------------------------

int NumSelectedNodes() {
    Context* c = current();
    return c ? static_cast<int>(c->node_selection.size()) : 0;
}

void GetSelectedNodes(int* node_ids) {
    Context* c = current();
    if (!c || !node_ids) return;
    // The caller's buffer must have room for NumSelectedNodes() ids; nothing here checks it.
    for (const NodeRecord* r : c->node_selection) *node_ids++ = r->id;
}

std::vector<int> GetSelectedNodes() {
    Context* c = current();
    std::vector<int> ids;
    if (!c) return ids;
    ids.reserve(c->node_selection.size());
    for (const NodeRecord* r : c->node_selection) ids.push_back(r->id);
    return ids;
}

void ClearNodeSelection() {
    if (Context* c = current()) clear_nodes(*c);
}

void SelectNode(int node_id) {
    Context* c = current();
    if (!c) return;
    // Ignores an unknown id, unlike the position setters. A selected node that is not submitted
    // leaves the selection at the end of the next scope that takes input.
    if (NodeRecord* r = find_record(*c, node_id)) select(*c, *r);
}

int NumSelectedLinks() {
    Context* c = current();
    return c ? static_cast<int>(c->link_selection.size()) : 0;
}

void GetSelectedLinks(int* link_ids) {
    Context* c = current();
    if (!c || !link_ids) return;
    // As with nodes, the buffer must hold NumSelectedLinks() ids.
    std::copy(c->link_selection.begin(), c->link_selection.end(), link_ids);
}

std::vector<int> GetSelectedLinks() {
    Context* c = current();
    return c ? c->link_selection : std::vector<int>{};
}

// ---- extensions -------------------------------------------------------------------------------------------------------------------

std::optional<ImVec2> GetPinScreenSpacePos(int attribute_id) {
    Context* c = current();
    if (!c) return std::nullopt;
    const int* i = c->pin_map.find(attribute_id);
    if (!i) return std::nullopt;
    // Pins last until the next BeginNodeEditor. An output pin asked for before its node is closed
    // still has the left edge's x.
    return c->pins[*i].pos;
}

bool IsNodeSelected(int node_id) {
    Context* c = current();
    if (!c) return false;
    const NodeRecord* r = find_record(*c, node_id);
    return r && r->selected;
}

void ClearLinkSelection() {
    if (Context* c = current()) c->link_selection.clear();
}

bool IsNodeDragActive() {
    Context* c = current();
    // A press on a node that has not yet become a drag does not count.
    return c && c->gesture.kind == GestureKind::NodeDrag && c->gesture.drag_started;
}

// The result is a view of the context's own list. BeginNodeEditor clears that list, so copy the
// ids to keep them longer.
std::span<const int> GetMovedNodes() {
    Context* c = current();
    if (!c) return {};
    return c->moved_nodes;
}

int GetColorStyleStackDepth() {
    Context* c = current();
    return c ? static_cast<int>(c->color_stack.size()) : 0;
}

Diagnostics GetDiagnostics() {
    Diagnostics d;
    // Reads g_current directly, so that asking for the diagnostics does not raise the count they
    // report.
    if (g_current) d = g_current->diag;
    d.calls_without_context = g_calls_without_context;
    return d;
}

void ResetDiagnostics() {
    if (g_current) g_current->diag = Diagnostics{};
    g_calls_without_context = 0;
}

}  // namespace mosaro::node_canvas
