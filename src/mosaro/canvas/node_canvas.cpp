#include "mosaro/canvas/node_canvas.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include <imgui_internal.h>

namespace mosaro::node_canvas {

namespace {

constexpr int COLOR_COUNT = static_cast<int>(Col::COUNT);

// Node colours are captured at BeginNode, in this order.
enum NodeColor : int {
    NC_BG, NC_BG_HOVERED, NC_BG_SELECTED, NC_OUTLINE,
    NC_TITLE, NC_TITLE_HOVERED, NC_TITLE_SELECTED,
    NC_PIN, NC_PIN_HOVERED, NC_COUNT
};
constexpr Col NODE_COLOR_SLOTS[NC_COUNT] = {
    Col::NodeBackground, Col::NodeBackgroundHovered, Col::NodeBackgroundSelected, Col::NodeOutline,
    Col::TitleBar, Col::TitleBarHovered, Col::TitleBarSelected,
    Col::Pin, Col::PinHovered,
};
enum LinkColor : int { LC_NORMAL, LC_HOVERED, LC_SELECTED, LC_COUNT };
enum GridColor : int { GC_BACKGROUND, GC_LINE, GC_PRIMARY, GC_COUNT };
enum MiniMapColor : int { MC_BACKGROUND, MC_OUTLINE, MC_NODE, MC_NODE_SELECTED, MC_VIEWPORT, MC_COUNT };

// Nodes drawn for the first time in a frame, beyond those drawn in the previous
// one, get channels of their own up to this many; more share the topmost pair.
constexpr int SLOT_SLACK = 32;
// Segments per link curve, chosen by the curve's on-screen length.
constexpr int MIN_LINK_SEGMENTS = 8;
constexpr int MAX_LINK_SEGMENTS = 32;
constexpr float PIXELS_PER_LINK_SEGMENT = 16.0f;
constexpr int PIN_SEGMENTS = 12;
constexpr float MINIMAP_PADDING = 4.0f;
// A grid finer than this many lines per axis is not drawn: a tiny spacing would
// otherwise stall the frame.
constexpr double MAX_GRID_LINES = 4096.0;

// Keys are ints, values are indices into per-frame arrays. Cleared in O(1) by
// bumping a generation, so a steady scene reuses its slots without allocating.
class IndexMap {
public:
    void clear() {
        _size = 0;
        if (++_generation == 0) {  // wrapped: forget every stale slot for real
            for (Slot& s : _slots) s.generation = 0;
            _generation = 1;
        }
    }
    int* find(int key) {
        if (_slots.empty()) return nullptr;
        for (std::size_t i = _home(key);; i = (i + 1) & _mask()) {
            Slot& s = _slots[i];
            if (s.generation != _generation) return nullptr;
            if (s.key == key) return &s.value;
        }
    }
    // Inserts key -> value unless present; returns the stored value's address and
    // whether it was inserted.
    std::pair<int*, bool> insert(int key, int value) {
        if ((_size + 1) * 2 > _slots.size()) _grow();
        for (std::size_t i = _home(key);; i = (i + 1) & _mask()) {
            Slot& s = _slots[i];
            if (s.generation != _generation) {
                s = Slot{key, value, _generation};
                ++_size;
                return {&s.value, true};
            }
            if (s.key == key) return {&s.value, false};
        }
    }

private:
    struct Slot {
        int key = 0;
        int value = 0;
        std::uint32_t generation = 0;
    };
    std::size_t _mask() const { return _slots.size() - 1; }
    std::size_t _home(int key) const {
        return (static_cast<std::uint32_t>(key) * 2654435761u) & _mask();
    }
    void _grow() {
        std::vector<Slot> old;
        old.swap(_slots);
        _slots.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        const std::uint32_t live = _generation;
        _generation = 1;
        _size = 0;
        for (const Slot& s : old)
            if (s.generation == live) insert(s.key, s.value);
    }

    std::vector<Slot> _slots;
    std::size_t _size = 0;
    std::uint32_t _generation = 1;
};

struct NodeRecord {
    int id = 0;
    ImVec2 grid_pos{0.0f, 0.0f};
    ImVec2 size{0.0f, 0.0f};
    int depth = -1;                 // index in the depth order; -1 until first drawn
    int slot = -1;                  // channel pair this frame; -1: none yet
    std::uint32_t submit_serial = 0;  // canvas frame in which the node was last begun
    bool selected = false;
};

struct FrameNode {
    NodeRecord* rec = nullptr;
    ImVec2 origin{};          // screen position of the top-left corner as placed
    ImVec2 content_origin{};  // where content starts (origin + padding)
    ImRect rect{};            // measured at EndNode
    float title_bottom = -1.0f;
    ImU32 colors[NC_COUNT] = {};
    int slot = 0;
    int first_pin = 0;
    bool duplicate = false;   // begun twice in one frame: drawn, never hit-tested
    bool visible = false;
};

struct FramePin {
    int attr = 0;
    int node = 0;  // index into the frame's nodes
    bool output = false;
    bool live = true;  // false when a later pin with the same id replaced it
    ImVec2 pos{};
};

struct FrameLink {
    int id = 0;
    int start_attr = 0;
    int end_attr = 0;
    ImU32 colors[LC_COUNT] = {};
    bool resolved = false;  // both pins were drawn this frame
    bool visible = false;
    bool selected = false;
    int segments = MIN_LINK_SEGMENTS;
    ImVec2 p[4]{};
    ImRect bb{};
};

enum class HoverKind : int { None, MiniMap, Pin, Node, Link };
struct Hover {
    HoverKind kind = HoverKind::None;
    int index = -1;  // into pins, nodes or links
};

enum class GestureKind { None, NodeDrag, LinkDrag, BoxSelect, MiniMapPan, Pan, Hold };

// Maps grid space onto the minimap: screen = origin + (grid - grid_min) * scale.
struct MiniMapMapping {
    ImVec2 grid_min{};
    ImVec2 origin{};
    float scale = 1.0f;
    ImVec2 to_screen(ImVec2 g) const {
        return {origin.x + (g.x - grid_min.x) * scale, origin.y + (g.y - grid_min.y) * scale};
    }
    ImVec2 to_grid(ImVec2 s) const {
        return {grid_min.x + (s.x - origin.x) / scale, grid_min.y + (s.y - origin.y) / scale};
    }
};

struct Gesture {
    GestureKind kind = GestureKind::None;
    int button = 0;
    ImGuiID active_id = 0;
    ImVec2 press_pos{};   // screen
    ImVec2 last_pos{};    // pointer already applied to node drags and pans
    bool moved = false;   // the pointer went past the drag threshold
    bool multi = false;   // multiple-select modifier held at the press
    // node drag
    NodeRecord* node = nullptr;
    bool node_was_selected = false;
    bool drag_started = false;
    std::vector<NodeRecord*> dragged;
    // link drag
    int start_attr = 0;
    bool detached = false;
    // box selection
    ImVec2 press_grid{};
    std::vector<NodeRecord*> base_nodes;
    std::vector<int> base_links;
    // minimap pan
    MiniMapMapping map;
};

struct Events {
    int frame = -1;  // Dear ImGui frame the events belong to; -1: none
    bool created = false;
    int created_start = 0;
    int created_end = 0;
    bool dropped = false;
    int dropped_start = 0;
    bool dropped_detached = false;
    bool destroyed = false;
    int destroyed_link = 0;
};

// What the host window's layout looked like at BeginNodeEditor; restored at
// EndNodeEditor so that nodes never widen the scrollable area.
struct SavedLayout {
    ImVec2 cursor{};
    ImVec2 cursor_prev_line{};
    ImVec2 cursor_max{};
    ImVec2 ideal_max{};
    ImVec2 curr_line_size{};
    ImVec2 prev_line_size{};
    float curr_line_base = 0.0f;
    float prev_line_base = 0.0f;
};

// The open canvas scope. The window and draw-list pointers are valid only
// within the Dear ImGui frame of the scope and are dropped at its end.
struct Scope {
    bool open = false;
    int frame = -1;
    int nesting = 0;
    bool skipped = false;     // the host window skips items: nothing drawn or measured
    bool take_input = false;  // first drawing of the context in this Dear ImGui frame
    ImGuiWindow* window = nullptr;
    ImDrawList* draw_list = nullptr;
    SavedLayout layout;
    bool node_open = false;
    int node = -1;  // index into the frame's nodes; -1 in a skipped frame
    bool title_open = false;
    bool attr_open = false;
    bool attr_output = false;
    int attr_id = 0;
};

// Everything a context holds except the draw-list splitter, so that emptying a
// context is one assignment.
struct CanvasData {
    Style style;
    IO io;
    std::vector<std::pair<Col, ImU32>> color_stack;
    Diagnostics diag;

    ImVec2 panning{0.0f, 0.0f};
    ImVec2 origin{0.0f, 0.0f};
    ImVec2 size{0.0f, 0.0f};

    std::unordered_map<int, NodeRecord> records;
    std::vector<NodeRecord*> depth;  // bottom to top
    std::vector<NodeRecord*> node_selection;
    std::vector<int> link_selection;

    Scope scope;
    std::uint32_t serial = 0;  // counts canvas frames
    int last_input_frame = -1;
    ImGuiID canvas_id = 0;
    int slot_budget = 1;
    int next_slot = 0;

    // this canvas frame
    std::vector<FrameNode> nodes;
    std::vector<FramePin> pins;
    std::vector<FrameLink> links;
    IndexMap pin_map;
    IndexMap link_map;
    ImU32 grid_colors[GC_COUNT] = {};
    bool editor_hovered = false;
    bool input_hovered = false;  // the layer may take hover and presses
    bool frame_attr_active = false;
    int frame_active_attr = 0;
    Hover hover;
    int link_target_pin = -1;

    bool minimap_on = false;
    float minimap_fraction = 0.0f;
    MiniMapLocation minimap_location = MiniMapLocation::BottomRight;
    ImU32 minimap_colors[MC_COUNT] = {};
    ImRect minimap_rect{};
    MiniMapMapping minimap_map;

    // published at the most recent input-taking EndNodeEditor
    bool link_hovered = false;
    int hovered_link = 0;
    bool attr_active = false;
    int active_attr = 0;
    Events events;

    Gesture gesture;
};

Context* g_current = nullptr;
int g_calls_without_context = 0;

}  // namespace

struct Context : CanvasData {
    ImDrawListSplitter splitter;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() {
        if (g_current == this) g_current = nullptr;
    }
};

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

namespace {

// ---- small helpers -----------------------------------------------------------------

Context* current() {
    if (!g_current) ++g_calls_without_context;
    return g_current;
}

// The Dear ImGui frame number, or -1 when there is no Dear ImGui context.
int imgui_frame() {
    return ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
}

ImU32 color_in_force(const Context& c, Col slot) {
    for (auto it = c.color_stack.rbegin(); it != c.color_stack.rend(); ++it)
        if (it->first == slot) return it->second;
    return c.style.Colors[static_cast<int>(slot)];
}

// Positions and panning come from the caller's data and may be NaN or
// infinite. Dear ImGui 1.86 crashes on a rectangle with such corners (it
// derives a table index from their distance), so the layer never draws one.
bool finite(ImVec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}
bool finite(const ImRect& r) {
    return finite(r.Min) && finite(r.Max);
}

bool transparent(ImU32 col) {
    return (col & IM_COL32_A_MASK) == 0;
}

bool modifier_held(const ImGuiIO& io, Modifier m) {
    const int bits = static_cast<int>(m);
    int held = 0;
    if (io.KeyCtrl) held |= static_cast<int>(Modifier::Ctrl);
    if (io.KeyShift) held |= static_cast<int>(Modifier::Shift);
    if (io.KeyAlt) held |= static_cast<int>(Modifier::Alt);
    if (io.KeySuper) held |= static_cast<int>(Modifier::Super);
    return (held & bits) == bits;
}

float length_sqr(ImVec2 a, ImVec2 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

ImVec2 canvas_to_screen(const Context& c, ImVec2 grid) {
    const ImVec2 base(c.origin.x + c.panning.x, c.origin.y + c.panning.y);
    return {base.x + grid.x, base.y + grid.y};
}

ImVec2 screen_to_canvas(const Context& c, ImVec2 screen) {
    return {screen.x - c.origin.x - c.panning.x, screen.y - c.origin.y - c.panning.y};
}

ImRect canvas_rect(const Context& c) {
    return {c.origin, ImVec2(c.origin.x + c.size.x, c.origin.y + c.size.y)};
}

// With 16-bit indices and a renderer that cannot offset vertices, a draw list
// must stay below 65,536 vertices or Dear ImGui corrupts its indices (and
// asserts). The layer then leaves out its own shapes rather than overflow.
bool vertex_room(const ImDrawList* dl, int vertices) {
    if (sizeof(ImDrawIdx) != 2 || (dl->Flags & ImDrawListFlags_AllowVtxOffset)) return true;
    return dl->_VtxCurrentIdx + static_cast<unsigned>(vertices) < (1u << 16);
}

NodeRecord& record(Context& c, int id) {
    auto [it, inserted] = c.records.try_emplace(id);
    if (inserted) it->second.id = id;
    return it->second;
}

NodeRecord* find_record(Context& c, int id) {
    auto it = c.records.find(id);
    return it == c.records.end() ? nullptr : &it->second;
}

void move_to_top(Context& c, NodeRecord& r) {
    if (r.depth >= 0) {
        if (r.depth == static_cast<int>(c.depth.size()) - 1) return;
        c.depth.erase(c.depth.begin() + r.depth);
        for (int i = r.depth; i < static_cast<int>(c.depth.size()); ++i) c.depth[i]->depth = i;
    }
    r.depth = static_cast<int>(c.depth.size());
    c.depth.push_back(&r);
}

// ---- selection ------------------------------------------------------------------------

void select(Context& c, NodeRecord& r) {
    if (r.selected) return;
    r.selected = true;
    c.node_selection.push_back(&r);
}

void deselect(Context& c, NodeRecord& r) {
    if (!r.selected) return;
    r.selected = false;
    c.node_selection.erase(std::find(c.node_selection.begin(), c.node_selection.end(), &r));
}

void clear_nodes(Context& c) {
    for (NodeRecord* r : c.node_selection) r->selected = false;
    c.node_selection.clear();
}

// ---- geometry ---------------------------------------------------------------------------

// Leaves an output pin to the right and enters an input pin from the left,
// whichever end the link starts at.
void curve_points(ImVec2 from, bool from_output, ImVec2 to, bool to_output, ImVec2 out[4]) {
    const float h = std::max(40.0f, 0.5f * std::fabs(to.x - from.x));
    out[0] = from;
    out[1] = ImVec2(from.x + (from_output ? h : -h), from.y);
    out[2] = ImVec2(to.x + (to_output ? h : -h), to.y);
    out[3] = to;
}

int curve_segments(const ImVec2 p[4]) {
    const float len = std::sqrt(length_sqr(p[0], p[1])) + std::sqrt(length_sqr(p[1], p[2])) +
                      std::sqrt(length_sqr(p[2], p[3]));
    const float n = len / PIXELS_PER_LINK_SEGMENT;
    if (!(n > MIN_LINK_SEGMENTS)) return MIN_LINK_SEGMENTS;
    return n >= MAX_LINK_SEGMENTS ? MAX_LINK_SEGMENTS : static_cast<int>(n);
}

bool segment_hits_rect(ImVec2 a, ImVec2 b, const ImRect& r) {
    if (r.Contains(a) || r.Contains(b)) return true;
    // Clip the segment against the four slabs of the rectangle.
    const float d[2] = {b.x - a.x, b.y - a.y};
    const float lo[2] = {r.Min.x - a.x, r.Min.y - a.y};
    const float hi[2] = {r.Max.x - a.x, r.Max.y - a.y};
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0.0f) {
            if (lo[axis] > 0.0f || hi[axis] < 0.0f) return false;
            continue;
        }
        float ta = lo[axis] / d[axis];
        float tb = hi[axis] / d[axis];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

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

// ---- scope parts ----------------------------------------------------------------------------

int frame_channel(int slot) {
    return 2 + 2 * slot;
}
int content_channel(int slot) {
    return 3 + 2 * slot;
}
constexpr int GRID_CHANNEL = 0;
constexpr int LINK_CHANNEL = 1;  // links, and whatever the caller draws between nodes
int overlay_channel(const Context& c) {
    return 2 + 2 * c.slot_budget;
}

void end_attribute(Context& c) {
    Scope& s = c.scope;
    s.attr_open = false;
    if (s.node < 0) return;
    ImGui::EndGroup();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const bool active = ImGui::IsItemActive();
    const FrameNode& n = c.nodes[s.node];
    FramePin pin;
    pin.attr = s.attr_id;
    pin.node = s.node;
    pin.output = s.attr_output;
    pin.pos = ImVec2(n.origin.x, 0.5f * (min.y + max.y));  // outputs move to the right edge at EndNode
    const int index = static_cast<int>(c.pins.size());
    c.pins.push_back(pin);
    auto [slot, inserted] = c.pin_map.insert(pin.attr, index);
    if (!inserted) {
        c.pins[*slot].live = false;
        *slot = index;
        ++c.diag.scope_errors;
    }
    if (active && !c.frame_attr_active) {
        c.frame_attr_active = true;
        c.frame_active_attr = pin.attr;
    }
}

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

void close_inner_parts(Context& c) {
    recover_attribute(c);
    if (c.scope.title_open) {
        ++c.diag.recovered_scopes;
        end_title_bar(c);
    }
}

void end_node(Context& c) {
    close_inner_parts(c);
    Scope& s = c.scope;
    if (s.node >= 0) {
        ImGui::EndGroup();
        FrameNode& n = c.nodes[s.node];
        const ImVec2 content_max = ImGui::GetItemRectMax();
        const ImVec2 pad = c.style.NodePadding;
        n.rect = ImRect(n.origin, ImVec2(std::max(content_max.x + pad.x, n.origin.x),
                                         std::max(content_max.y + pad.y, n.origin.y)));
        n.rec->size = n.rect.GetSize();
        for (std::size_t i = static_cast<std::size_t>(n.first_pin); i < c.pins.size(); ++i)
            if (c.pins[i].output) c.pins[i].pos.x = n.rect.Max.x;
        c.splitter.SetCurrentChannel(s.draw_list, LINK_CHANNEL);
    }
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

bool node_part_allowed(Context& c) {
    if (c.scope.open && c.scope.node_open) return true;
    ++c.diag.scope_errors;
    return false;
}

void begin_attribute(int attribute_id, bool output) {
    Context* c = current();
    if (!c || !node_part_allowed(*c)) return;
    recover_attribute(*c);
    Scope& s = c->scope;
    s.attr_open = true;
    s.attr_output = output;
    s.attr_id = attribute_id;
    if (s.node >= 0) ImGui::BeginGroup();
}

void end_attribute_call(bool output) {
    Context* c = current();
    if (!c) return;
    if (!c->scope.open || !c->scope.attr_open) {
        ++c->diag.scope_errors;
        return;
    }
    if (c->scope.attr_output != output) ++c->diag.scope_errors;
    end_attribute(*c);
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
        if (!(d2 <= r2)) continue;
        const int depth = n.rec->depth;
        if (best < 0 || depth > best_depth || (depth == best_depth && d2 < best_d2)) {
            best = i;
            best_depth = depth;
            best_d2 = d2;
        }
    }
    return best;
}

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
    float best_d2 = reach * reach;
    for (int i = 0; i < static_cast<int>(c.links.size()); ++i) {
        const FrameLink& l = c.links[i];
        if (!l.visible) continue;
        ImRect grown = l.bb;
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

Hover find_hover(const Context& c, ImVec2 mouse) {
    if (!c.input_hovered) return {};
    if (over_minimap(c, mouse)) return {HoverKind::MiniMap, 0};
    if (int i = find_pin(c, mouse); i >= 0) return {HoverKind::Pin, i};
    if (int i = find_node(c, mouse); i >= 0) return {HoverKind::Node, i};
    if (int i = find_link(c, mouse); i >= 0) return {HoverKind::Link, i};
    return {};
}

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
    return id != 0 ? id : 1;
}

// ---- per-frame resolution ------------------------------------------------------------------------

void resolve_geometry(Context& c) {
    const ImRect canvas = canvas_rect(c);
    for (FrameNode& n : c.nodes) n.visible = finite(n.rect) && n.rect.Overlaps(canvas);
    const float pad = c.style.LinkThickness;
    for (FrameLink& l : c.links) {
        const int* s = c.pin_map.find(l.start_attr);
        const int* e = c.pin_map.find(l.end_attr);
        l.resolved = s && e;
        l.visible = false;
        if (!l.resolved) continue;
        const FramePin& a = c.pins[*s];
        const FramePin& b = c.pins[*e];
        curve_points(a.pos, a.output, b.pos, b.output, l.p);
        l.bb = ImRect(ImMin(ImMin(l.p[0], l.p[1]), ImMin(l.p[2], l.p[3])),
                      ImMax(ImMax(l.p[0], l.p[1]), ImMax(l.p[2], l.p[3])));
        ImRect grown = l.bb;
        grown.Expand(pad);
        l.visible = finite(l.bb) && grown.Overlaps(canvas);
        if (l.visible) l.segments = curve_segments(l.p);
    }
}

ImRect view_in_grid(const Context& c) {
    const ImVec2 min(-c.panning.x, -c.panning.y);
    return {min, ImVec2(min.x + c.size.x, min.y + c.size.y)};
}

ImRect grid_rect(const FrameNode& n) {
    const ImVec2 g = n.rec->grid_pos;
    const ImVec2 sz = n.rect.GetSize();
    return {g, ImVec2(g.x + sz.x, g.y + sz.y)};
}

void layout_minimap(Context& c) {
    if (!c.minimap_on) return;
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
    if (finite(view)) bounds.Add(view);
    for (const FrameNode& n : c.nodes)
        if (const ImRect g = grid_rect(n); finite(g)) bounds.Add(g);
    if (!(bounds.Min.x <= bounds.Max.x)) bounds = ImRect(0.0f, 0.0f, 1.0f, 1.0f);
    ImRect inner = c.minimap_rect;
    inner.Expand(-MINIMAP_PADDING);
    const float bw = std::max(bounds.GetWidth(), 1.0f);
    const float bh = std::max(bounds.GetHeight(), 1.0f);
    float scale = std::min(inner.GetWidth() / bw, inner.GetHeight() / bh);
    if (!(scale > 1e-6f)) scale = 1e-6f;
    MiniMapMapping& map = c.minimap_map;
    map.grid_min = bounds.Min;
    map.scale = scale;
    map.origin = ImVec2(inner.Min.x + 0.5f * (inner.GetWidth() - bw * scale),
                        inner.Min.y + 0.5f * (inner.GetHeight() - bh * scale));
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
    c.gesture.active_id = c.canvas_id;
    c.gesture.button = button;
}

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

void update_moved(Context& c, const ImGuiIO& io) {
    Gesture& gs = c.gesture;
    if (gs.moved) return;
    const float t = io.MouseDragThreshold;
    gs.moved = io.MouseDragMaxDistanceSqr[gs.button] >= t * t || length_sqr(io.MousePos, gs.press_pos) >= t * t;
}

void pan_from_minimap(Context& c, ImVec2 mouse) {
    const ImVec2 g = c.gesture.map.to_grid(mouse);
    c.panning = ImVec2(0.5f * c.size.x - g.x, 0.5f * c.size.y - g.y);
}

// At BeginNodeEditor: applies this frame's pointer to drags and pans so that
// nodes and the view are drawn where the pointer is.
void advance_gesture(Context& c) {
    Gesture& gs = c.gesture;
    if (gs.kind == GestureKind::None) return;
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    if (g.ActiveId != gs.active_id || (!io.MouseDown[gs.button] && !io.MouseReleased[gs.button])) {
        // Lost to another item, or released while the canvas was not drawn.
        end_gesture(c);
        return;
    }
    ImGui::KeepAliveID(gs.active_id);
    g.ActiveIdAllowOverlap = true;
    update_moved(c, io);
    const ImVec2 mouse = io.MousePos;
    switch (gs.kind) {
    case GestureKind::NodeDrag:
        if (gs.moved) {
            if (!gs.drag_started) {
                gs.drag_started = true;
                gs.dragged.assign(c.node_selection.begin(), c.node_selection.end());
            }
            const ImVec2 d(mouse.x - gs.last_pos.x, mouse.y - gs.last_pos.y);
            for (NodeRecord* r : gs.dragged) r->grid_pos = ImVec2(r->grid_pos.x + d.x, r->grid_pos.y + d.y);
            gs.last_pos = mouse;
        }
        break;
    case GestureKind::Pan:
        if (gs.moved) {
            c.panning = ImVec2(c.panning.x + mouse.x - gs.last_pos.x, c.panning.y + mouse.y - gs.last_pos.y);
            gs.last_pos = mouse;
        }
        break;
    case GestureKind::MiniMapPan: pan_from_minimap(c, mouse); break;
    default: break;
    }
}

void publish_created(Context& c, int start, int end) {
    c.events.created = true;
    c.events.created_start = start;
    c.events.created_end = end;
}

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
        c.link_selection = gs.base_links;
        for (int id : c.link_selection)
            if (int* i = c.link_map.find(id)) c.links[*i].selected = true;
    } else {
        c.link_selection.clear();
    }
    for (FrameLink& l : c.links) {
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
        if (c.input_hovered && !over_minimap(c, mouse)) c.link_target_pin = find_pin(c, mouse);
        if (!released) return;
        const int target = c.link_target_pin;
        if (target >= 0) {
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
        if (gs.moved) update_box_selection(c, mouse);
        if (released) {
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
    gs.detached = false;
    switch (h.kind) {
    case HoverKind::MiniMap:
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
        gs.node_was_selected = r.selected;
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
        gs.base_nodes.assign(c.node_selection.begin(), c.node_selection.end());
        gs.base_links.assign(c.link_selection.begin(), c.link_selection.end());
        start_gesture(c, GestureKind::BoxSelect, ImGuiMouseButton_Left, mouse);
        return;
    }
}

void take_press(Context& c, const ImGuiIO& io, ImVec2 mouse) {
    const int pan = c.io.PanMouseButton;
    const bool pan_valid = pan >= 0 && pan < ImGuiMouseButton_COUNT;
    if (pan_valid && io.MouseClicked[pan] && (pan != ImGuiMouseButton_Left || c.hover.kind == HoverKind::None)) {
        start_gesture(c, GestureKind::Pan, pan, mouse);
        return;
    }
    if (io.MouseClicked[ImGuiMouseButton_Left]) left_press(c, io, mouse);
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
    if (c.hover.kind != HoverKind::None && g.HoveredId == 0) ImGui::SetHoveredID(hover_id(c, c.hover));

    if (c.gesture.kind != GestureKind::None)
        continue_gesture(c, io);
    else if (c.input_hovered && !item_owns)
        take_press(c, io, mouse);
}

// Nodes and links not drawn in this canvas frame leave the selections.
void prune_selection(Context& c) {
    std::erase_if(c.node_selection, [&c](NodeRecord* r) {
        if (r->submit_serial == c.serial) return false;
        r->selected = false;
        return true;
    });
    std::erase_if(c.link_selection, [&c](int id) {
        const int* i = c.link_map.find(id);
        return !i || !c.links[*i].resolved;
    });
}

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

// ---- scope open / close ----------------------------------------------------------------------------------

void push_canvas_clip(Context& c) {
    ImGuiWindow* w = c.scope.window;
    const ImRect r = canvas_rect(c);
    w->DrawList->PushClipRect(r.Min, r.Max, true);
    w->ClipRect = w->DrawList->_ClipRectStack.back();
}

void pop_canvas_clip(Context& c) {
    ImGuiWindow* w = c.scope.window;
    w->DrawList->PopClipRect();
    w->ClipRect = w->DrawList->_ClipRectStack.back();
}

void save_layout(Context& c) {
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
    c.hover = {};
    c.link_target_pin = -1;
}

// Gives each node drawn in the previous canvas frame a channel pair in depth
// order, so that merging the channels yields the depth order.
void assign_slots(Context& c, std::uint32_t previous_serial) {
    int n = 0;
    for (NodeRecord* r : c.depth) r->slot = r->submit_serial == previous_serial ? n++ : -1;
    const int records = static_cast<int>(c.records.size());
    c.slot_budget = std::max(1, std::min(records, 2 * n + 256) + SLOT_SLACK);
    c.next_slot = n;
}

// Ends the scope: closes what the caller left open, then (unless skipped)
// resolves, draws and restores the host window's layout.
void finish_scope(Context& c, bool publish) {
    Scope& s = c.scope;
    recover_node(c);
    if (s.skipped) {
        s = Scope{};
        return;
    }
    resolve_geometry(c);
    layout_minimap(c);
    const bool input = s.take_input && publish;
    if (input) {
        handle_input(c);
        prune_selection(c);
    } else {
        c.hover = {};
    }
    for (FrameLink& l : c.links) l.selected = false;
    for (int id : c.link_selection)
        if (int* i = c.link_map.find(id)) c.links[*i].selected = c.links[*i].resolved;
    draw(c, input);
    pop_canvas_clip(c);
    restore_layout(c);
    if (input) {
        c.link_hovered = c.hover.kind == HoverKind::Link;
        if (c.link_hovered) c.hovered_link = c.links[c.hover.index].id;
        c.attr_active = c.frame_attr_active;
        c.active_attr = c.frame_active_attr;
        const Events& e = c.events;
        if (e.created || e.dropped || e.destroyed) c.events.frame = s.frame;
    }
    s = Scope{};
}

// A scope still open when the context is emptied is closed without events, if
// it belongs to the Dear ImGui frame in progress; otherwise it is forgotten.
void abandon_scope(Context& c) {
    Scope& s = c.scope;
    if (!s.open) return;
    const bool live = ImGui::GetCurrentContext() && GImGui->WithinFrameScope && imgui_frame() == s.frame &&
                      GImGui->CurrentWindow == s.window;
    if (live) {
        s.nesting = 0;
        finish_scope(c, false);
    } else {
        c.splitter.Clear();
        s = Scope{};
    }
}

}  // namespace

// ---- contexts -----------------------------------------------------------------------------------------------

ContextPtr CreateContext() {
    auto ctx = std::make_shared<Context>();
    if (!g_current) g_current = ctx.get();
    return ctx;
}

void DestroyContext(Context* ctx) {
    if (!ctx) ctx = g_current;
    if (!ctx) return;
    if (g_current == ctx) g_current = nullptr;
    abandon_scope(*ctx);
    if (ctx->gesture.kind != GestureKind::None) end_gesture(*ctx);
    ctx->splitter.ClearFreeMemory();
    static_cast<CanvasData&>(*ctx) = CanvasData{};
}

Context* GetCurrentContext() {
    return g_current;
}

void SetCurrentContext(Context* ctx) {
    g_current = ctx;
}

// ---- configuration ----------------------------------------------------------------------------------------

namespace {
// A member of the current context, or an inert object, reset at every call,
// whose changes affect nothing.
template <class T, T CanvasData::*Member>
T& current_or_inert() {
    static T inert;
    if (Context* c = current()) return c->*Member;
    inert = T{};
    return inert;
}
}  // namespace

IO& GetIO() {
    return current_or_inert<IO, &CanvasData::io>();
}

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
    if (static_cast<int>(item) < 0 || static_cast<int>(item) >= COLOR_COUNT) {
        ++c->diag.scope_errors;
        return;
    }
    c->color_stack.emplace_back(item, color);
}

void PopColorStyle(int count) {
    Context* c = current();
    if (!c || count <= 0) return;
    const int have = static_cast<int>(c->color_stack.size());
    if (count > have) {
        ++c->diag.color_stack_underflows;
        count = have;
    }
    c->color_stack.resize(static_cast<std::size_t>(have - count));
}

// ---- canvas scope ------------------------------------------------------------------------------------------------

void BeginNodeEditor() {
    Context* cp = current();
    if (!cp) return;
    Context& c = *cp;
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->WithinFrameScope || !g->CurrentWindow) {
        ++c.diag.scope_errors;
        return;
    }
    const int frame = ImGui::GetFrameCount();
    Scope& s = c.scope;
    if (s.open) {
        ++c.diag.scope_errors;
        if (s.frame == frame) {
            ++s.nesting;
            return;
        }
        // Left open in an earlier frame: its draw list and ids are gone with that frame.
        c.splitter.Clear();
        s = Scope{};
    }

    ImGuiWindow* window = g->CurrentWindow;
    s.open = true;
    s.frame = frame;
    s.window = window;
    s.draw_list = window->DrawList;
    s.skipped = window->SkipItems;
    s.take_input = !s.skipped && frame != c.last_input_frame;
    if (s.take_input) c.last_input_frame = frame;

    const std::uint32_t previous_serial = c.serial;
    ++c.serial;
    reset_frame_buffers(c);
    c.events = Events{};

    c.origin = ImGui::GetCursorScreenPos();
    c.size = ImMax(ImGui::GetContentRegionAvail(), ImVec2(0.0f, 0.0f));
    c.canvas_id = window->GetID("##node_canvas");
    const ImRect canvas = canvas_rect(c);
    const ImVec2 mouse = g->IO.MousePos;
    const bool inside = !s.skipped && canvas.Contains(mouse) && window->ClipRect.Contains(mouse);
    c.editor_hovered = inside && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                                        ImGuiHoveredFlags_NoPopupHierarchy |
                                                        ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    c.input_hovered = inside && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (s.skipped) return;

    c.grid_colors[GC_BACKGROUND] = color_in_force(c, Col::GridBackground);
    c.grid_colors[GC_LINE] = color_in_force(c, Col::GridLine);
    c.grid_colors[GC_PRIMARY] = color_in_force(c, Col::GridLinePrimary);
    save_layout(c);
    if (s.take_input) advance_gesture(c);

    push_canvas_clip(c);
    assign_slots(c, previous_serial);
    c.splitter.Split(s.draw_list, 3 + 2 * c.slot_budget);
    c.splitter.SetCurrentChannel(s.draw_list, LINK_CHANNEL);
}

void EndNodeEditor() {
    Context* cp = current();
    if (!cp) return;
    Context& c = *cp;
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
    recover_node(c);
    NodeRecord& r = record(c, node_id);
    if (r.depth < 0) move_to_top(c, r);
    const bool duplicate = r.submit_serial == c.serial;
    if (duplicate) ++c.diag.scope_errors;
    r.submit_serial = c.serial;
    s.node_open = true;
    s.node = -1;
    if (s.skipped) {
        ImGui::PushID(node_id);
        return;
    }

    FrameNode n;
    n.rec = &r;
    n.origin = canvas_to_screen(c, r.grid_pos);
    n.content_origin = ImVec2(n.origin.x + c.style.NodePadding.x, n.origin.y + c.style.NodePadding.y);
    n.rect = ImRect(n.origin, n.origin);
    for (int i = 0; i < NC_COUNT; ++i) n.colors[i] = color_in_force(c, NODE_COLOR_SLOTS[i]);
    if (r.slot < 0) r.slot = std::min(c.next_slot++, c.slot_budget - 1);
    n.slot = r.slot;
    n.first_pin = static_cast<int>(c.pins.size());
    n.duplicate = duplicate;
    c.nodes.push_back(n);
    s.node = static_cast<int>(c.nodes.size()) - 1;

    c.splitter.SetCurrentChannel(s.draw_list, content_channel(n.slot));
    ImGui::PushID(node_id);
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
    if (!c.link_map.insert(link_id, static_cast<int>(c.links.size())).second) {
        ++c.diag.scope_errors;
        return;
    }
    FrameLink l;
    l.id = link_id;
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
    Context* c = current();
    return c && c->editor_hovered;
}

bool IsAnyAttributeActive(int* attribute_id) {
    Context* c = current();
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

namespace {
const Events* current_events(Context* c) {
    if (!c || c->events.frame < 0 || c->events.frame != imgui_frame()) return nullptr;
    return &c->events;
}
}  // namespace

bool IsLinkCreated(int* started_at_attribute_id, int* ended_at_attribute_id, bool* created_from_snap) {
    const Events* e = current_events(current());
    if (!e || !e->created) return false;
    if (started_at_attribute_id) *started_at_attribute_id = e->created_start;
    if (ended_at_attribute_id) *ended_at_attribute_id = e->created_end;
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
    if (const NodeRecord* r = find_record(*c, node_id)) c->panning = ImVec2(-r->grid_pos.x, -r->grid_pos.y);
}

// ---- node positions ----------------------------------------------------------------------------------------------------------

void SetNodeGridSpacePos(int node_id, const ImVec2& grid_pos) {
    if (Context* c = current()) record(*c, node_id).grid_pos = grid_pos;
}

void SetNodeScreenSpacePos(int node_id, const ImVec2& screen_pos) {
    Context* c = current();
    if (!c) return;
    record(*c, node_id).grid_pos = screen_to_canvas(*c, screen_pos);
}

namespace {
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
    if (NodeRecord* r = find_record(*c, node_id)) select(*c, *r);
}

int NumSelectedLinks() {
    Context* c = current();
    return c ? static_cast<int>(c->link_selection.size()) : 0;
}

void GetSelectedLinks(int* link_ids) {
    Context* c = current();
    if (!c || !link_ids) return;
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
    return c && c->gesture.kind == GestureKind::NodeDrag && c->gesture.drag_started;
}

int GetColorStyleStackDepth() {
    Context* c = current();
    return c ? static_cast<int>(c->color_stack.size()) : 0;
}

Diagnostics GetDiagnostics() {
    Diagnostics d;
    if (g_current) d = g_current->diag;
    d.calls_without_context = g_calls_without_context;
    return d;
}

void ResetDiagnostics() {
    if (g_current) g_current->diag = Diagnostics{};
    g_calls_without_context = 0;
}

}  // namespace mosaro::node_canvas
