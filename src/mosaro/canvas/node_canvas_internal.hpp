#pragma once
// What the node canvas's units share: the per-context records, the per-frame
// arrays, the gesture state and the small helpers on them. Not a public header:
// only src/mosaro/canvas/node_canvas*.cpp include it.

#include "mosaro/canvas/node_canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui_internal.h>

namespace mosaro::node_canvas {

namespace detail {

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

// A shape that every node repeats (its body, title bar, outline or a pin),
// tessellated once per canvas frame by node_canvas_draw.cpp and then only
// moved to each box it is drawn in.
struct ShapeMesh {
    struct Vertex {
        ImVec2 offset{};      // from the box corner the vertex follows
        int corner = 0;       // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
        bool fringe = false;  // the transparent outer edge of an anti-aliased fringe
    };
    std::vector<Vertex> vertices;
    std::vector<int> indices;  // counted from the shape's first vertex
    bool usable = false;       // false: the shape is drawn by Dear ImGui's primitive
};

struct ShapeMeshes {
    ShapeMesh body, title, outline, pin;
    // scratch for building them
    std::vector<ImVec2> path;
    std::vector<int> corners;
    std::vector<ImVec2> normals;
};

struct ColorPush {
    Col slot;
    ImU32 below;  // the slot's latest pushed colour before this push (meaningless when it had none)
};

// Everything a context holds except the draw-list splitter, so that emptying a
// context is one assignment.
struct CanvasData {
    Style style;
    IO io;
    // The colour stack, and for each slot the colour of its latest push still
    // on it and how many of its pushes are on it: a slot's colour is read in
    // constant time however many colours a caller keeps pushed (a theme's
    // whole palette for a frame, under each node's own).
    std::vector<ColorPush> color_stack;
    std::array<ImU32, COLOR_COUNT> pushed_color{};
    std::array<int, COLOR_COUNT> push_count{};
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
    std::vector<int> moved_nodes;  // ids the drag moved at this frame's BeginNodeEditor

    bool minimap_on = false;
    float minimap_fraction = 0.0f;
    MiniMapLocation minimap_location = MiniMapLocation::BottomRight;
    ImU32 minimap_colors[MC_COUNT] = {};
    ImRect minimap_rect{};
    MiniMapMapping minimap_map;

    // published at the most recent input-taking EndNodeEditor
    bool link_hovered = false;
    int hovered_link = 0;
    bool node_hovered = false;
    int hovered_node = 0;
    bool attr_active = false;
    int active_attr = 0;
    Events events;

    Gesture gesture;
    ShapeMeshes meshes;
};

}  // namespace detail

struct Context : detail::CanvasData {
    ImDrawListSplitter splitter;

    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();  // clears "current" if it points here
};

namespace detail {

// ---- small helpers -----------------------------------------------------------------

// The Dear ImGui frame number, or -1 when there is no Dear ImGui context.
inline int imgui_frame() {
    return ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
}

inline ImU32 color_in_force(const Context& c, Col slot) {
    const int i = static_cast<int>(slot);
    return c.push_count[i] > 0 ? c.pushed_color[i] : c.style.Colors[i];
}

// Positions and panning come from the caller's data and may be NaN or
// infinite. Dear ImGui 1.86 crashes on a rectangle with such corners (it
// derives a table index from their distance), so the layer never draws one.
inline bool finite(ImVec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

inline bool finite(const ImRect& r) {
    return finite(r.Min) && finite(r.Max);
}

inline bool transparent(ImU32 col) {
    return (col & IM_COL32_A_MASK) == 0;
}

inline float length_sqr(ImVec2 a, ImVec2 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

inline ImVec2 canvas_to_screen(const Context& c, ImVec2 grid) {
    const ImVec2 base(c.origin.x + c.panning.x, c.origin.y + c.panning.y);
    return {base.x + grid.x, base.y + grid.y};
}

inline ImVec2 screen_to_canvas(const Context& c, ImVec2 screen) {
    return {screen.x - c.origin.x - c.panning.x, screen.y - c.origin.y - c.panning.y};
}

inline ImRect canvas_rect(const Context& c) {
    return {c.origin, ImVec2(c.origin.x + c.size.x, c.origin.y + c.size.y)};
}

// With 16-bit indices and a renderer that cannot offset vertices, a draw list
// must stay below 65,536 vertices or Dear ImGui corrupts its indices (and
// asserts). The layer then leaves out its own shapes rather than overflow.
inline bool vertex_room(const ImDrawList* dl, int vertices) {
    if (sizeof(ImDrawIdx) != 2 || (dl->Flags & ImDrawListFlags_AllowVtxOffset)) return true;
    return dl->_VtxCurrentIdx + static_cast<unsigned>(vertices) < (1u << 16);
}

// ---- draw channels -------------------------------------------------------------------

inline int frame_channel(int slot) {
    return 2 + 2 * slot;
}
inline int content_channel(int slot) {
    return 3 + 2 * slot;
}
constexpr int GRID_CHANNEL = 0;
constexpr int LINK_CHANNEL = 1;  // links, and whatever the caller draws between nodes
inline int overlay_channel(const Context& c) {
    return 2 + 2 * c.slot_budget;
}

// ---- geometry ---------------------------------------------------------------------------

// Leaves an output pin to the right and enters an input pin from the left,
// whichever end the link starts at.
inline void curve_points(ImVec2 from, bool from_output, ImVec2 to, bool to_output, ImVec2 out[4]) {
    const float h = std::max(40.0f, 0.5f * std::fabs(to.x - from.x));
    out[0] = from;
    out[1] = ImVec2(from.x + (from_output ? h : -h), from.y);
    out[2] = ImVec2(to.x + (to_output ? h : -h), to.y);
    out[3] = to;
}

// Segments for a link curve, chosen by its on-screen length.
int curve_segments(const ImVec2 p[4]);

inline ImRect view_in_grid(const Context& c) {
    const ImVec2 min(-c.panning.x, -c.panning.y);
    return {min, ImVec2(min.x + c.size.x, min.y + c.size.y)};
}

inline ImRect grid_rect(const FrameNode& n) {
    const ImVec2 g = n.rec->grid_pos;
    const ImVec2 sz = n.rect.GetSize();
    return {g, ImVec2(g.x + sz.x, g.y + sz.y)};
}

// ---- node_canvas.cpp: records and selection ----------------------------------------------

void move_to_top(Context& c, NodeRecord& r);
void select(Context& c, NodeRecord& r);
void deselect(Context& c, NodeRecord& r);
void clear_nodes(Context& c);

// ---- node_canvas_gestures.cpp: hit tests and the gesture state machine --------------------

// At BeginNodeEditor: applies this frame's pointer to drags and pans so that
// nodes and the view are drawn where the pointer is.
void advance_gesture(Context& c);
// At EndNodeEditor, after the geometry is resolved: hover, presses, releases.
void handle_input(Context& c);
// Ends the gesture in progress and gives the mouse back.
void end_gesture(Context& c);

// ---- node_canvas_draw.cpp: drawing ---------------------------------------------------------

// Draws the grid, the nodes' frames and pins, the links and the overlays into
// the split channels of the scope's draw list, then merges them.
void draw(Context& c, bool with_input);

}  // namespace detail
}  // namespace mosaro::node_canvas
