#pragma once
// Fixtures for the editing operations: the editor's editing and clipboard
// members made reachable, a small registry of node types, a canvas pass that
// draws the editor's graph the way the editor's frame does (positions pushed
// once, a title and one row per port, the links).

#include <GLFW/glfw3.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel_fixture.hpp"

namespace editor_test {

namespace nc = mosaro::node_canvas;

class EditProbe : public StateProbe {
public:
    using StateProbe::StateProbe;
    using NodeGraphEditor::CurrentCanvas;
    using NodeGraphEditor::DisconnectSides;
    using NodeGraphEditor::LINK_DROP_POPUP;
    using NodeGraphEditor::PASTE_MAX_ENTRIES;
    using NodeGraphEditor::SpawnOptions;
    using NodeGraphEditor::_alloc_node;
    using NodeGraphEditor::_apply_link_events;
    using NodeGraphEditor::_clear_pending_link_drop;
    using NodeGraphEditor::_clipboard_get;
    using NodeGraphEditor::_clipboard_set;
    using NodeGraphEditor::_copy_selected;
    using NodeGraphEditor::_delete_selected;
    using NodeGraphEditor::_disconnect_node;
    using NodeGraphEditor::_erase_links_if;
    using NodeGraphEditor::_find_compatible_port;
    using NodeGraphEditor::_get_pending_link_drop;
    using NodeGraphEditor::_handle_duplicate_delete_requests;
    using NodeGraphEditor::_handle_link_drop_to_empty;
    using NodeGraphEditor::_insert_reroute_on_link;
    using NodeGraphEditor::_paste_from_clipboard;
    using NodeGraphEditor::_remove_node;
    using NodeGraphEditor::_render_add_node_popup_for_link;
    using NodeGraphEditor::_require_canvas_node_id;
    using NodeGraphEditor::_set_pending_link_drop;
    using NodeGraphEditor::_spawn_node_at;
    using NodeGraphEditor::_take_attr_id;
    using NodeGraphEditor::_new_link_id;
    using NodeGraphEditor::_take_node_id;
};

// Node types for the tests, uncategorised unless said otherwise:
//   "num"    Number   out: number; param value (int 3); compute {"out": value}
//   "add"    Add      a, b: number -> out: number; compute a + b
//   "double" Double   in: number -> out: number; compute 2 * in
//   "blur"   Blur     img: image -> out: image (category "Image")
//   "sum"    Sum      items: number, multiple -> out: number; compute the sum
//   "print"  Print    in: any (no outputs)
inline std::shared_ptr<NodeRegistry> editing_registry() {
    auto reg = std::make_shared<NodeRegistry>();
    auto num = [](const Value* v) { return v ? to_float(*v) : 0.0; };
    reg->register_node(NodeDefinition{
        .schema = NodeSchema{.type = "num",
                             .label = "Number",
                             .outputs = {PortSchema{.name = "out", .dtype = "number"}},
                             .params = {ParamSchema{.name = "value", .kind = "float", .default_value = 3}}},
        .compute = [](const NodeInstance& n, const Dict&) { return Value::dict({{"out", *n.params.get("value")}}); },
    });
    reg->register_node(NodeDefinition{
        .schema = NodeSchema{.type = "add",
                             .label = "Add",
                             .inputs = {PortSchema{.name = "a", .dtype = "number"},
                                        PortSchema{.name = "b", .dtype = "number"}},
                             .outputs = {PortSchema{.name = "out", .dtype = "number"}}},
        .compute = [num](const NodeInstance&, const Dict& in) {
            return Value::dict({{"out", num(in.get("a")) + num(in.get("b"))}});
        },
    });
    reg->register_node(NodeDefinition{
        .schema = NodeSchema{.type = "double",
                             .label = "Double",
                             .inputs = {PortSchema{.name = "in", .dtype = "number"}},
                             .outputs = {PortSchema{.name = "out", .dtype = "number"}}},
        .compute = [num](const NodeInstance&, const Dict& in) { return Value::dict({{"out", 2.0 * num(in.get("in"))}}); },
    });
    reg->register_node(NodeSchema{.type = "blur",
                                  .label = "Blur",
                                  .category = "Image",
                                  .inputs = {PortSchema{.name = "img", .dtype = "image"}},
                                  .outputs = {PortSchema{.name = "out", .dtype = "image"}}});
    reg->register_node(NodeDefinition{
        .schema = NodeSchema{.type = "sum",
                             .label = "Sum",
                             .inputs = {PortSchema{.name = "items", .dtype = "number", .multiple = true}},
                             .outputs = {PortSchema{.name = "out", .dtype = "number"}}},
        .compute = [](const NodeInstance&, const Dict& in) {
            double total = 0.0;
            if (const Value* items = in.get("items"))
                for (const Value& v : items->as_list()) total += to_float(v);
            return Value::dict({{"out", total}});
        },
    });
    reg->register_node(NodeSchema{.type = "print", .label = "Print", .inputs = {PortSchema{.name = "in"}}});
    return reg;
}

// An editor with the test registry in a tile of entity 7, and a headless GUI.
struct EditingScene {
    Tile tile;
    EditProbe ed{NodeGraphEditor::Fields{.registry = editing_registry()}};
    WidgetRenderContext ctx = tile.ctx();
    Gui gui;

    GraphState& graph() { return *ed._get_state(ctx); }
    std::shared_ptr<NodeRegistry> reg() { return ed._get_registry(); }
    UndoRedo& history() { return *ed._history(ctx, graph()); }

    // A node of a registered type placed at a grid position, not committed.
    std::int64_t add(std::string_view type, std::array<double, 2> pos = {0.0, 0.0}) {
        ed._rebuild_attr_index(graph());
        NodeInstance& n = ed._alloc_node(graph(), *reg()->get(type));
        n.pos = pos;
        return n.id;
    }
    std::int64_t in(std::int64_t node, std::string_view port) { return graph().nodes.at(node).in_attr.at(port); }
    std::int64_t out(std::int64_t node, std::string_view port) { return graph().nodes.at(node).out_attr.at(port); }
    std::int64_t link(std::int64_t from, std::string_view out_port, std::int64_t to, std::string_view in_port) {
        GraphState& st = graph();
        const std::int64_t id = st.take_link_id();
        st.links.set(id, Link{.id = id, .start_attr = out(from, out_port), .end_attr = in(to, in_port)});
        return id;
    }
    void select(std::vector<std::int64_t> ids) { ed._set_selected_node_ids(ctx, ids); }

    // The editor's canvas pass: a frame start (registry, graph, index), the
    // stored positions pushed once, every node with a title and one row per
    // port, every link; `after` runs after EndNodeEditor, in the same window
    // and ID scope, with the editor's canvas current.
    std::function<void(const NodeRegistry&, GraphState&)> after;
    float top_margin = 0.0f;
    void draw() {
        const auto frame = ed._begin_frame(ctx);
        const EditProbe::CurrentCanvas canvas(ed._imnodes_ctx(ctx).get());
        if (top_margin > 0.0f) ImGui::Dummy(ImVec2(1.0f, top_margin));
        auto applied = ed._shared_entry<IdSet>(ctx, ed._pos_applied_key(ctx));
        nc::BeginNodeEditor();
        for (const auto& [id, node] : frame.graph->nodes) {
            if (applied->insert(id).second)
                nc::SetNodeGridSpacePos(static_cast<int>(id),
                                        ImVec2(static_cast<float>(node.pos[0]), static_cast<float>(node.pos[1])));
        }
        draw_nodes_and_links(*frame.graph);
        nc::EndNodeEditor();
        if (after) after(*frame.reg, *frame.graph);
    }
    // Makes the canvas pass the harness's UI and runs two frames (Dear ImGui
    // finds the hovered window from the frame before).
    void show() {
        gui.h.set_ui_in_window([this] { draw(); });
        gui.h.move_mouse(EMPTY);
        gui.h.step(2);
    }
    // A spot of empty canvas, away from the nodes the tests place.
    static inline const ImVec2 EMPTY{900.0f, 600.0f};

    // Canvas queries with the editor's canvas current.
    template <class F>
    auto on_canvas(F&& f) {
        const EditProbe::CurrentCanvas canvas(ed._imnodes_ctx(ctx).get());
        return f();
    }
    ImVec2 pin(std::int64_t attr) {
        return on_canvas([&] { return nc::GetPinScreenSpacePos(static_cast<int>(attr)).value_or(ImVec2(-1, -1)); });
    }
    std::vector<int> canvas_selection() { return on_canvas([] { return nc::GetSelectedNodes(); }); }
};

// The popup window opened last, when one is open.
inline ImGuiWindow* open_popup() {
    const auto& stack = GImGui->OpenPopupStack;
    return stack.Size ? stack.back().Window : nullptr;
}

}  // namespace editor_test
