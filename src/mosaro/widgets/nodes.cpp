/*
 * Draws a two-node graph in a child window and keeps its canvas context, links and link counter in
 * the tile's state map, so the widget object itself holds only its fields. A frame runs in a fixed
 * order: make the context current, check the stored entries, place the nodes once, draw nodes and
 * links, then ask the canvas what the user linked or removed. Such edits go into the links dict
 * after drawing and appear in the next frame, hence the redraw request. Stored links of the wrong
 * form throw, and the scope objects then unwind the canvas.
 */
#include "mosaro/widgets/nodes.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "mosaro/canvas/node_canvas.hpp"
#include "mosaro/canvas/node_canvas_theme.hpp"
#include "mosaro/core/actions.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/imgui_ctx.hpp"

namespace mosaro {

namespace nc = node_canvas;

namespace {

// Stored links name pins by attribute id, so changing 11 or 21 would detach the links already kept
// in a state map.
constexpr int INPUT_NODE = 1;
constexpr int INPUT_NODE_OUT = 11;
constexpr int OUTPUT_NODE = 2;
constexpr int OUTPUT_NODE_IN = 21;
constexpr std::int64_t FIRST_LINK_ID = 100;
constexpr float MINIMAP_FRACTION = 0.2f;

// Makes a canvas context current for a scope; the one current before is
// current again on every way out.
class CurrentCanvas {
public:
    CurrentCanvas(nc::Context* previous, nc::Context* mine) : _previous(previous) { nc::SetCurrentContext(mine); }
    CurrentCanvas(const CurrentCanvas&) = delete;
    CurrentCanvas& operator=(const CurrentCanvas&) = delete;
    ~CurrentCanvas() { nc::SetCurrentContext(_previous); }

private:
    nc::Context* _previous;
};

// BeginNodeEditor / EndNodeEditor; the end also closes a node or attribute
// that a throwing body left open.
class CanvasScope {
public:
    CanvasScope() { nc::BeginNodeEditor(); }
    CanvasScope(const CanvasScope&) = delete;
    CanvasScope& operator=(const CanvasScope&) = delete;
    ~CanvasScope() { nc::EndNodeEditor(); }
};

// A node, link or attribute id for the canvas, which takes ints.
int canvas_id(std::int64_t v) {
    // Tested before the cast, because narrowing would turn a large id into a different one: with a
    // 32-bit int, 4294967297 would become 1.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw OverflowError("node canvas id " + std::to_string(v) + " does not fit in an int");
    return static_cast<int>(v);
}

void draw_node(int node, const char* title, int attribute, const char* pin_text, bool output) {
    nc::BeginNode(node);
    nc::BeginNodeTitleBar();
    ImGui::TextUnformatted(title);
    nc::EndNodeTitleBar();
    if (output)
        nc::BeginOutputAttribute(attribute);
    else
        nc::BeginInputAttribute(attribute);
    ImGui::TextUnformatted(pin_text);
    if (output)
        nc::EndOutputAttribute();
    else
        nc::EndInputAttribute();
    nc::EndNode();
}

void draw_links(const Dict& links) {
    for (const auto& [id_text, ends] : links) {
        // The dict key is the link id as text: an entry "100" holding [11, 21] draws link 100 from
        // the Input pin to the Output pin. A malformed entry throws while the canvas is open, and
        // CanvasScope closes it.
        const std::optional<std::int64_t> id = parse_int(id_text);
        if (!id) throw ValueError("node editor link id is not an integer: " + quote_string(id_text));
        const List* pair = ends.get_if<List>();
        if (!pair || pair->size() != 2)
            throw ValueError("node editor link " + id_text + " must hold two attribute ids, not " + repr(ends));
        nc::Link(canvas_id(*id), canvas_id(to_int((*pair)[0])), canvas_id(to_int((*pair)[1])));
    }
}

}  // namespace

NodeEditor::NodeEditor() : NodeEditor(Fields{}) {}

NodeEditor::NodeEditor(Fields fields) : _f(std::move(fields)) {}

void NodeEditor::render(const WidgetRenderContext& ctx) {
    StateMap& state = *ctx.state;
    const std::string suffix = std::to_string(ctx.entity) + ":" + _f.title;
    const std::string ctx_key = "__imnodes_ctx__:" + suffix;
    const std::string links_key = "__imnodes_links__:" + suffix;
    const std::string next_key = "__imnodes_next_link__:" + suffix;
    const std::string init_key = "__imnodes_init__:" + suffix;

    // Read before a context is created or switched here, so that what gets restored is the
    // caller's context.
    nc::Context* const previous = nc::GetCurrentContext();
    nc::ContextPtr& slot = state_object<nc::ContextPtr>(state, ctx_key);
    if (!slot) slot = nc::CreateContext();
    const nc::ContextPtr mine = slot;  // kept alive for the frame, whatever the state does
    // Declared after mine and so destroyed before it: the previous context is current again by the
    // time this frame's reference is released.
    const CurrentCanvas current(previous, mine.get());
    nc::ColorStyles colours;  // popped before the previous context is current again
    push_node_canvas_colors(ctx.theme ? *ctx.theme : Theme{}, colours);

    float w = _f.size.x;
    float h = _f.size.y;
    // Written as a negated test so that NaN also takes the available size. A size of (0, 320) with
    // 500 available across gives 500 by 320.
    if (!(w > 0.0f) || !(h > 0.0f)) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        if (!(w > 0.0f)) w = avail.x;
        if (!(h > 0.0f)) h = avail.y;
    }
    // The available size can itself be below zero, and Dear ImGui reads a negative child size as a
    // margin from the far edge.
    if (w < 0.0f) w = 0.0f;
    if (h < 0.0f) h = 0.0f;

    if (!state.contains(links_key)) state.set(links_key, Dict{});
    // Checked ahead of drawing, since draw_links and both edits below take this entry as a dict.
    if (const Value* links = state.find(links_key); !links->is_dict())
        throw TypeError("node editor links must be a dict, not " + links->type_name());
    const std::int64_t next_id = to_int(state.get(next_key, FIRST_LINK_ID));

    // Done once per stored graph: placing the nodes every frame would undo the user's dragging.
    // The call acts on the current context, so it has to follow the switch above.
    if (!state.get(init_key, false).truthy()) {
        nc::SetNodeGridSpacePos(INPUT_NODE, ImVec2(40.0f, 40.0f));
        nc::SetNodeGridSpacePos(OUTPUT_NODE, ImVec2(360.0f, 120.0f));
        state.set(init_key, true);
    }

    {
        ix::Id entity_scope(static_cast<std::int64_t>(ctx.entity));
        // One child window per title, so that two editors in one tile never share one.
        ix::IdChild child(_f.title, "##node_editor", ImVec2(w, h),
                          {.window_flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse});
        // Declared last so that it is destroyed first: the canvas ends while its child window is
        // still open.
        CanvasScope canvas;
        draw_node(INPUT_NODE, "Input", INPUT_NODE_OUT, "out", true);
        draw_node(OUTPUT_NODE, "Output", OUTPUT_NODE_IN, "in", false);
        draw_links(state.find(links_key)->as_dict());
        if (_f.show_minimap) nc::MiniMap(MINIMAP_FRACTION);
    }

    auto request_redraw = [&] {
        if (ctx.actions) ctx.actions->request_redraw();
    };
    int start = 0;
    int end = 0;
    bool from_snap = false;
    if (nc::IsLinkCreated(&start, &end, &from_snap)) {
        // On a fresh state the first link is stored under "100" and the counter becomes 101.
        state.find(links_key)->as_dict().insert_or_assign(std::to_string(next_id), Value::list({start, end}));
        state.set(next_key, next_id + 1);
        request_redraw();
    }
    int destroyed = 0;
    if (nc::IsLinkDestroyed(&destroyed)) {
        // The counter stays as it is, so a later link does not take over the removed id.
        state.find(links_key)->as_dict().erase(std::to_string(destroyed));
        request_redraw();
    }
}

}  // namespace mosaro
