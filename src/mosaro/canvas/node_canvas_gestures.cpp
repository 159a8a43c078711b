// The canvas's pointer handling: what the pointer is over, and the gestures
// that a press starts (link drags, node drags, box selection, panning) from the
// press to the release.

#include "mosaro/canvas/node_canvas_internal.hpp"

namespace mosaro::node_canvas::detail {

namespace {

// Tests m as a bit mask: the result is true when all its bits are held, whatever other modifiers
// are down. With Ctrl and Shift down, a mask of Ctrl alone passes, and a mask with no bits set
// always passes.
bool modifier_held(const ImGuiIO& io, Modifier m) {
    const int bits = static_cast<int>(m);
    int held = 0;
    if (io.KeyCtrl) held |= static_cast<int>(Modifier::Ctrl);
    if (io.KeyShift) held |= static_cast<int>(Modifier::Shift);
    if (io.KeyAlt) held |= static_cast<int>(Modifier::Alt);
    if (io.KeySuper) held |= static_cast<int>(Modifier::Super);
    return (held & bits) == bits;
}

// ---- box selection geometry ----------------------------------------------------------------------

bool segment_hits_rect(ImVec2 a, ImVec2 b, const ImRect& r) {
    // An end inside settles it at once; the clipping below is for segments that may cross with
    // both ends outside.
    if (r.Contains(a) || r.Contains(b)) return true;
    // Clip the segment against the four slabs of the rectangle.
    const float d[2] = {b.x - a.x, b.y - a.y};
    const float lo[2] = {r.Min.x - a.x, r.Min.y - a.y};
    const float hi[2] = {r.Max.x - a.x, r.Max.y - a.y};
    // t0 to t1 is the part of the segment still inside every slab tested so far. From (0,5) to
    // (10,5) against a rectangle from (4,0) to (6,10), x leaves 0.4 to 0.6, y has no extent and
    // passes, so it is a hit.
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int axis = 0; axis < 2; ++axis) {
        // A segment parallel to this axis' slab cannot be divided by its zero extent; it either
        // lies between the two sides along its whole length or misses.
        if (d[axis] == 0.0f) {
            if (lo[axis] > 0.0f || hi[axis] < 0.0f) return false;
            continue;
        }
        float ta = lo[axis] / d[axis];
        float tb = hi[axis] / d[axis];
        // A segment running towards smaller coordinates meets the far side first, so the two
        // crossings are put in order before narrowing the range.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

// Tests the chords between sampled points, not the exact curve, after a cheap rejection by
// bounding box. With segments at 0 no chord is tested and the answer is false.
bool curve_hits_rect(const FrameLink& l, const ImRect& r) {
    if (!l.bb.Overlaps(r)) return false;
    ImVec2 prev = l.p[0];
    for (int i = 1; i <= l.segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(l.segments);
        const ImVec2 next = ImBezierCubicCalc(l.p[0], l.p[1], l.p[2], l.p[3], t);
        if (segment_hits_rect(prev, next, r)) return true;
        prev = next;
    }
    return false;
}

// ---- hover --------------------------------------------------------------------------------------

int find_pin(const Context& c, ImVec2 mouse) {
    const float r2 = c.style.PinHoverRadius * c.style.PinHoverRadius;
    int best = -1;
    int best_depth = -1;
    float best_d2 = 0.0f;
    for (int i = 0; i < static_cast<int>(c.pins.size()); ++i) {
        const FramePin& p = c.pins[i];
        if (!p.live) continue;
        // A culled node's pin is not drawn, so it takes no press and no drop,
        // even where its hover circle reaches into the canvas.
        const FrameNode& n = c.nodes[p.node];
        if (n.duplicate || !n.visible) continue;
        const float d2 = length_sqr(p.pos, mouse);
        // Written as a negated comparison so that a NaN distance is rejected too.
        if (!(d2 <= r2)) continue;
        const int depth = n.rec->depth;
        // Depth outranks distance: with a radius of 10, a pin at depth 5 and 8 pixels away beats
        // one at depth 2 and 1 pixel away. Distance only decides between pins of equal depth.
        if (best < 0 || depth > best_depth || (depth == best_depth && d2 < best_d2)) {
            best = i;
            best_depth = depth;
            best_d2 = d2;
        }
    }
    return best;
}

// Returns the index of the containing node with the greatest depth, or -1. Depths must be 0 or
// more, since the search starts from -1 and needs a strictly greater value.
int find_node(const Context& c, ImVec2 mouse) {
    int best = -1;
    int best_depth = -1;
    for (int i = 0; i < static_cast<int>(c.nodes.size()); ++i) {
        const FrameNode& n = c.nodes[i];
        if (n.duplicate || !n.visible || !n.rect.Contains(mouse)) continue;
        if (n.rec->depth > best_depth) {
            best = i;
            best_depth = n.rec->depth;
        }
    }
    return best;
}

int find_link(const Context& c, ImVec2 mouse) {
    const float reach = c.style.LinkHoverDistance;
    int best = -1;
    // Starting from the squared reach makes the limit and the running best one test; a link
    // exactly at the reach still counts, and on a tie the later link wins.
    float best_d2 = reach * reach;
    for (int i = 0; i < static_cast<int>(c.links.size()); ++i) {
        const FrameLink& l = c.links[i];
        if (!l.visible) continue;
        ImRect grown = l.bb;
        // The pointer may be within reach of the curve yet outside its box, so the box is grown
        // before it is used to skip the costlier closest-point search.
        grown.Expand(reach);
        if (!grown.Contains(mouse)) continue;
        const ImVec2 q = ImBezierCubicClosestPoint(l.p[0], l.p[1], l.p[2], l.p[3], mouse, l.segments);
        const float d2 = length_sqr(q, mouse);
        if (d2 <= best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

bool over_minimap(const Context& c, ImVec2 mouse) {
    return c.minimap_on && c.minimap_rect.Contains(mouse);
}

// The order of the tests is the priority of the press: minimap, then pin, node and link. A pin
// must come before nodes, or the part of its circle lying over its own node would start a node
// drag.
Hover find_hover(const Context& c, ImVec2 mouse) {
    if (!c.input_hovered) return {};
    if (over_minimap(c, mouse)) return {HoverKind::MiniMap, 0};
    if (int i = find_pin(c, mouse); i >= 0) return {HoverKind::Pin, i};
    if (int i = find_node(c, mouse); i >= 0) return {HoverKind::Node, i};
    if (int i = find_link(c, mouse); i >= 0) return {HoverKind::Link, i};
    return {};
}

// The kind is hashed along with the id, so a pin, a node and a link that share a number still get
// different ids. The key is two ints with no padding, so hashing its raw bytes is repeatable.
ImGuiID hover_id(const Context& c, const Hover& h) {
    struct Key {
        int kind;
        int id;
    } key{static_cast<int>(h.kind), 0};
    switch (h.kind) {
    case HoverKind::Pin: key.id = c.pins[h.index].attr; break;
    case HoverKind::Node: key.id = c.nodes[h.index].rec->id; break;
    case HoverKind::Link: key.id = c.links[h.index].id; break;
    default: break;
    }
    const ImGuiID id = ImHashData(&key, sizeof key, c.canvas_id);
    // Dear ImGui reads id 0 as no item, so a hash of 0 is replaced.
    return id != 0 ? id : 1;
}

// ---- gestures ---------------------------------------------------------------------------------------

void claim_mouse(Context& c, int button) {
    ImGuiContext& g = *GImGui;
    // Focus first: focusing takes the active id away from other windows' items.
    ImGui::FocusWindow(c.scope.window);
    ImGui::SetActiveID(c.canvas_id, c.scope.window);
    // Without overlap, IsWindowHovered and IsItemHovered in the host answer
    // false for the whole gesture.
    g.ActiveIdAllowOverlap = true;
    g.ActiveIdMouseButton = button;
    // advance_gesture compares this id with the active one to notice a lost gesture, and
    // end_gesture uses it to release only its own claim.
    c.gesture.active_id = c.canvas_id;
    c.gesture.button = button;
}

// Latches: once moved, a press stays a drag even if the pointer returns to where it began. With a
// threshold of 6, an offset of (4,5) gives 41 against 36 and counts as moved.
void update_moved(Context& c, const ImGuiIO& io) {
    Gesture& gs = c.gesture;
    if (gs.moved) return;
    const float t = io.MouseDragThreshold;
    gs.moved = io.MouseDragMaxDistanceSqr[gs.button] >= t * t || length_sqr(io.MousePos, gs.press_pos) >= t * t;
}

// Centres the view on the grid point under the pointer by solving panning + g = size / 2. For a
// size of 800 by 600 and g at (1000,200), panning becomes (-600,100).
void pan_from_minimap(Context& c, ImVec2 mouse) {
    const ImVec2 g = c.gesture.map.to_grid(mouse);
    c.panning = ImVec2(0.5f * c.size.x - g.x, 0.5f * c.size.y - g.y);
}

void publish_created(Context& c, int start, int end) {
    c.events.created = true;
    c.events.created_start = start;
    c.events.created_end = end;
}

// Rebuilds the selection from scratch on every call, so items drop out again when the box shrinks.
// The fixed corner is kept in canvas coordinates and converted each time, so it follows the view
// if the panning changes.
void update_box_selection(Context& c, ImVec2 mouse) {
    Gesture& gs = c.gesture;
    const ImVec2 a = canvas_to_screen(c, gs.press_grid);
    const ImRect box(ImMin(a, mouse), ImMax(a, mouse));
    clear_nodes(c);
    if (gs.multi)
        for (NodeRecord* r : gs.base_nodes) select(c, *r);
    for (const FrameNode& n : c.nodes)
        if (!n.duplicate && n.rect.Overlaps(box)) select(c, *n.rec);

    for (FrameLink& l : c.links) l.selected = false;
    if (gs.multi) {
        // The ids selected before the press are all kept, but only those found in this frame's
        // link_map have a flag to set.
        c.link_selection = gs.base_links;
        for (int id : c.link_selection)
            if (int* i = c.link_map.find(id)) c.links[*i].selected = true;
    } else {
        c.link_selection.clear();
    }
    for (FrameLink& l : c.links) {
        // Skipping links already selected keeps their ids from entering link_selection twice.
        if (l.selected || !l.visible || !curve_hits_rect(l, box)) continue;
        l.selected = true;
        c.link_selection.push_back(l.id);
    }
}

// At EndNodeEditor: previews, box updates and releases of the gesture in progress.
void continue_gesture(Context& c, const ImGuiIO& io) {
    Gesture& gs = c.gesture;
    update_moved(c, io);
    const bool released = io.MouseReleased[gs.button];
    const ImVec2 mouse = io.MousePos;
    switch (gs.kind) {
    case GestureKind::LinkDrag: {
        if (!c.pin_map.find(gs.start_attr)) {  // its node is gone
            end_gesture(c);
            return;
        }
        // handle_input has reset the target to -1, so outside the canvas or over the minimap there
        // is no target and a release there counts as a drop on nothing.
        if (c.input_hovered && !over_minimap(c, mouse)) c.link_target_pin = find_pin(c, mouse);
        if (!released) return;
        const int target = c.link_target_pin;
        if (target >= 0) {
            // Releasing on the pin where the drag began publishes neither a created nor a dropped
            // event.
            if (c.pins[target].attr != gs.start_attr) publish_created(c, gs.start_attr, c.pins[target].attr);
        } else if (gs.moved) {
            c.events.dropped = true;
            c.events.dropped_start = gs.start_attr;
            c.events.dropped_detached = gs.detached;
        }
        c.link_target_pin = -1;
        end_gesture(c);
        return;
    }
    case GestureKind::BoxSelect:
        // The box is also updated on the release frame, before end_gesture clears the base lists
        // it needs.
        if (gs.moved) update_box_selection(c, mouse);
        if (released) {
            // A plain click on empty canvas clears both selections; with the modifier held at the
            // press it leaves them alone.
            if (!gs.moved && !gs.multi) {
                clear_nodes(c);
                c.link_selection.clear();
            }
            end_gesture(c);
        }
        return;
    case GestureKind::NodeDrag:
        if (released) {
            // A click on a node that was already selected narrows the node
            // selection to it (or, with the modifier, takes it out); the
            // links the user picked stay selected either way.
            if (!gs.moved && gs.node_was_selected) {
                if (gs.multi) {
                    deselect(c, *gs.node);
                } else {
                    clear_nodes(c);
                    select(c, *gs.node);
                }
            }
            end_gesture(c);
        }
        return;
    case GestureKind::MiniMapPan:
    case GestureKind::Pan:
    case GestureKind::Hold:
        if (released) end_gesture(c);
        return;
    default: return;
    }
}

// Sets the state shared by all gestures and claims the mouse. What a kind needs beyond that, such
// as start_attr, node or press_grid, is filled in by left_press.
void start_gesture(Context& c, GestureKind kind, int button, ImVec2 mouse) {
    Gesture& gs = c.gesture;
    gs.kind = kind;
    gs.press_pos = mouse;
    gs.last_pos = mouse;
    gs.moved = false;
    gs.drag_started = false;
    claim_mouse(c, button);
}

void left_press(Context& c, const ImGuiIO& io, ImVec2 mouse) {
    Gesture& gs = c.gesture;
    const Hover& h = c.hover;
    const bool multi = modifier_held(io, c.io.MultipleSelectModifier);
    gs.multi = multi;
    // end_gesture leaves this flag as it was, so without the reset a new drag from a pin could
    // report itself as detached.
    gs.detached = false;
    switch (h.kind) {
    case HoverKind::MiniMap:
        // The mapping is taken at the press and used for the whole drag; it must be set before
        // pan_from_minimap reads it.
        gs.map = c.minimap_map;
        start_gesture(c, GestureKind::MiniMapPan, ImGuiMouseButton_Left, mouse);
        pan_from_minimap(c, mouse);
        return;
    case HoverKind::Pin:
        gs.start_attr = c.pins[h.index].attr;
        start_gesture(c, GestureKind::LinkDrag, ImGuiMouseButton_Left, mouse);
        return;
    case HoverKind::Link: {
        const FrameLink& l = c.links[h.index];
        if (modifier_held(io, c.io.LinkDetachModifier)) {
            // The link is reported destroyed at the press, before the outcome of the drag is
            // known. The release may then add a created event or a dropped one marked as detached.
            c.events.destroyed = true;
            c.events.destroyed_link = l.id;
            // The drag stays anchored at the end farther from the pointer.
            const bool keep_start = length_sqr(l.p[0], mouse) >= length_sqr(l.p[3], mouse);
            gs.start_attr = keep_start ? l.start_attr : l.end_attr;
            gs.detached = true;
            start_gesture(c, GestureKind::LinkDrag, ImGuiMouseButton_Left, mouse);
            return;
        }
        if (multi) {
            auto it = std::find(c.link_selection.begin(), c.link_selection.end(), l.id);
            if (it != c.link_selection.end())
                c.link_selection.erase(it);
            else
                c.link_selection.push_back(l.id);
        } else {
            clear_nodes(c);
            c.link_selection.assign(1, l.id);
        }
        // The click is done at the press; the mouse stays claimed until the
        // release so that the press reaches nothing underneath.
        start_gesture(c, GestureKind::Hold, ImGuiMouseButton_Left, mouse);
        return;
    }
    case HoverKind::Node: {
        NodeRecord& r = *c.nodes[h.index].rec;
        move_to_top(c, r);
        gs.node = &r;
        // Recorded before select below; otherwise the release of a modifier click would see a
        // newly added node as already selected and take it out again.
        gs.node_was_selected = r.selected;
        // A node already selected leaves the selection as it is, so the whole group can be
        // dragged; narrowing waits for a release without movement in continue_gesture.
        if (!r.selected) {
            if (!multi) {
                clear_nodes(c);
                c.link_selection.clear();
            }
            select(c, r);
        }
        start_gesture(c, GestureKind::NodeDrag, ImGuiMouseButton_Left, mouse);
        return;
    }
    case HoverKind::None:
    default:
        gs.press_grid = screen_to_canvas(c, mouse);
        // Snapshots of both selections, to which update_box_selection adds when the modifier is
        // held.
        gs.base_nodes.assign(c.node_selection.begin(), c.node_selection.end());
        gs.base_links.assign(c.link_selection.begin(), c.link_selection.end());
        start_gesture(c, GestureKind::BoxSelect, ImGuiMouseButton_Left, mouse);
        return;
    }
}

void take_press(Context& c, const ImGuiIO& io, ImVec2 mouse) {
    const int pan = c.io.PanMouseButton;
    // The button indexes io.MouseClicked, so a value outside the array, such as -1, must be caught
    // first; it turns panning off.
    const bool pan_valid = pan >= 0 && pan < ImGuiMouseButton_COUNT;
    // As the pan button, the left one pans only from empty canvas, where it replaces box
    // selection; pins, nodes, links and the minimap keep their presses. Other buttons pan from
    // anywhere.
    if (pan_valid && io.MouseClicked[pan] && (pan != ImGuiMouseButton_Left || c.hover.kind == HoverKind::None)) {
        start_gesture(c, GestureKind::Pan, pan, mouse);
        return;
    }
    if (io.MouseClicked[ImGuiMouseButton_Left]) left_press(c, io, mouse);
}

}  // namespace

// Clears the active id only while it is still the one this gesture claimed, so an item that has
// since taken over keeps it. The context is tested first because GImGui is dereferenced next.
void end_gesture(Context& c) {
    if (ImGui::GetCurrentContext() && GImGui->ActiveId == c.gesture.active_id && c.gesture.active_id != 0)
        ImGui::ClearActiveID();
    c.gesture.kind = GestureKind::None;
    c.gesture.active_id = 0;
    c.gesture.node = nullptr;
    c.gesture.drag_started = false;
    c.gesture.dragged.clear();
    c.gesture.base_nodes.clear();
    c.gesture.base_links.clear();
}

// At BeginNodeEditor: applies this frame's pointer to drags and pans so that
// nodes and the view are drawn where the pointer is.
void advance_gesture(Context& c) {
    Gesture& gs = c.gesture;
    if (gs.kind == GestureKind::None) return;
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    // On the release frame MouseDown is already false, so MouseReleased keeps the gesture alive
    // until continue_gesture can finish it.
    if (g.ActiveId != gs.active_id || (!io.MouseDown[gs.button] && !io.MouseReleased[gs.button])) {
        // Lost to another item, or released while the canvas was not drawn.
        end_gesture(c);
        return;
    }
    // Dear ImGui drops an active id that nothing submits during a frame, so it is renewed on each
    // one.
    ImGui::KeepAliveID(gs.active_id);
    g.ActiveIdAllowOverlap = true;
    update_moved(c, io);
    const ImVec2 mouse = io.MousePos;
    switch (gs.kind) {
    case GestureKind::NodeDrag:
        if (gs.moved) {
            if (!gs.drag_started) {
                gs.drag_started = true;
                // The set of nodes to move is fixed when the drag begins; later selection changes
                // do not alter it.
                gs.dragged.assign(c.node_selection.begin(), c.node_selection.end());
            }
            // last_pos stays at the press until the threshold is passed, so the first step
            // includes the distance covered so far. Pressed at x 100 and first counted as moved at
            // 108, the nodes shift by 8 and stay under the pointer.
            const ImVec2 d(mouse.x - gs.last_pos.x, mouse.y - gs.last_pos.y);
            if (d.x != 0.0f || d.y != 0.0f) {
                for (NodeRecord* r : gs.dragged) {
                    r->grid_pos = ImVec2(r->grid_pos.x + d.x, r->grid_pos.y + d.y);
                    c.moved_nodes.push_back(r->id);
                }
            }
            gs.last_pos = mouse;
        }
        break;
    case GestureKind::Pan:
        if (gs.moved) {
            c.panning = ImVec2(c.panning.x + mouse.x - gs.last_pos.x, c.panning.y + mouse.y - gs.last_pos.y);
            gs.last_pos = mouse;
        }
        break;
    // No threshold here: the view follows the pointer from the press on.
    case GestureKind::MiniMapPan: pan_from_minimap(c, mouse); break;
    default: break;
    }
}

void handle_input(Context& c) {
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    const ImVec2 mouse = io.MousePos;
    c.link_target_pin = -1;
    c.hover = c.gesture.kind == GestureKind::None ? find_hover(c, mouse) : Hover{};

    // A Dear ImGui item in the canvas that took the hover or became active on
    // this press owns the press; an item active since earlier frames does not.
    const bool item_owns = g.HoveredId != 0 || (g.ActiveIdIsJustActivated && g.ActiveId != c.canvas_id);
    // Must come after item_owns is read: this makes HoveredId nonzero, which would make the
    // canvas's own pins, nodes and links look like foreign items and block their presses.
    if (c.hover.kind != HoverKind::None && g.HoveredId == 0) ImGui::SetHoveredID(hover_id(c, c.hover));

    // A running gesture takes the frame's input alone, so a press arriving on the frame that ends
    // it starts nothing new.
    if (c.gesture.kind != GestureKind::None)
        continue_gesture(c, io);
    else if (c.input_hovered && !item_owns)
        take_press(c, io, mouse);
}

}  // namespace mosaro::node_canvas::detail
