#pragma once
// An editor drawn frame by frame in the headless harness, for the tests of
// the editor frame, node drawing and canvas input: the editor's internals of
// those concerns, a registry of small node types, and helpers that read the
// editor's canvas (its context is current only inside the editor's frame).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "editor_fixture.hpp"
#include "node_editor/graph_builder.hpp"

inline bool operator==(const ImVec2& a, const ImVec2& b) {
    return a.x == b.x && a.y == b.y;
}
inline void PrintTo(const ImVec2& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}

namespace editor_test {

namespace nc = mosaro::node_canvas;

// The members of the frame, node drawing and canvas input, made reachable.
class FrameProbe : public StateProbe {
public:
    using StateProbe::StateProbe;
    using NodeGraphEditor::CurrentCanvas;
    using NodeGraphEditor::NodeDrawInputs;
    using NodeGraphEditor::NotePalette;
    using NodeGraphEditor::POSITION_TOLERANCE;
    using NodeGraphEditor::RowSplit;
    using NodeGraphEditor::RunInfoMap;
    using NodeGraphEditor::_apply_saved_positions;
    using NodeGraphEditor::_canvas_id;
    using NodeGraphEditor::_collect_draw_inputs;
    using NodeGraphEditor::_collect_in_values;
    using NodeGraphEditor::_draw_node;
    using NodeGraphEditor::_finish_duplicate;
    using NodeGraphEditor::_focus_node_center;
    using NodeGraphEditor::_handle_duplicate_delete_requests;
    using NodeGraphEditor::_imnodes_style_flag_checkbox;
    using NodeGraphEditor::_minimap_fraction;
    using NodeGraphEditor::_note_palette;
    using NodeGraphEditor::_note_size;
    using NodeGraphEditor::_push_imnodes_grid_colors;
    using NodeGraphEditor::_push_issue_colors;
    using NodeGraphEditor::_push_role_colors;
    using NodeGraphEditor::_push_run_state_colors;
    using NodeGraphEditor::_rename_field_width;
    using NodeGraphEditor::_render_role_body;
    using NodeGraphEditor::_same_position;
    using NodeGraphEditor::_split_row;
    using NodeGraphEditor::_sync_selection_from_imnodes;
};

// Node types for the tests: "source" (an output), "math" (two inputs, one
// output, a "gain" parameter), "sink" (an input).
inline std::shared_ptr<NodeRegistry> test_registry() {
    auto reg = std::make_shared<NodeRegistry>();
    reg->register_node(NodeSchema{.type = "source", .label = "Source", .outputs = {PortSchema{.name = "value"}}});
    reg->register_node(NodeSchema{.type = "math",
                                  .label = "Math",
                                  .inputs = {PortSchema{.name = "a"}, PortSchema{.name = "b"}},
                                  .outputs = {PortSchema{.name = "out"}},
                                  .params = {ParamSchema{.name = "gain", .kind = "float", .default_value = 1.0}}});
    reg->register_node(NodeSchema{.type = "sink", .label = "Sink", .inputs = {PortSchema{.name = "in"}}});
    return reg;
}

// One editor in a tile, drawn in the harness's host window by step(). Probe
// is the subclass that makes the editor's internals reachable: FrameProbe,
// or one derived from it that reaches further.
template <class Probe = FrameProbe>
class BasicEditorScene {
public:
    // Without the toolbar by default: the canvas then starts where the root does.
    explicit BasicEditorScene(NodeGraphEditor::Fields fields = {.registry = test_registry(), .show_toolbar = false})
        : ed(std::move(fields)) {
        gui.h.set_ui_in_window([this] {
            if (before_editor) before_editor();
            ed.render(ctx);
            if (after_editor) after_editor();
        });
    }
    ~BasicEditorScene() { nc::SetCurrentContext(nullptr); }

    Gui gui;
    Tile tile;
    Probe ed;
    WidgetRenderContext ctx = tile.ctx();
    std::function<void()> before_editor;
    std::function<void()> after_editor;

    GraphState& graph() { return *ed._get_state(ctx); }
    // Puts a graph in place as the editor's, with its history seeded, and
    // draws two frames (the first lays out, the second is hovered).
    void show(GraphState st) {
        tile.state->set(ed._graph_key(ctx), Value(std::make_shared<GraphState>(std::move(st))));
        ed._history(ctx, graph())->reset(graph().to_dict());
        step(2);
    }
    void step(int n = 1) { gui.h.step(n); }

    std::size_t undo_steps() { return ed._history(ctx, graph())->undo.size(); }

    // fn with the editor's canvas context current.
    template <class F>
    auto on_canvas(F&& fn) {
        const typename Probe::CurrentCanvas current(ed._imnodes_ctx(ctx).get());
        return fn();
    }
    ImVec2 node_screen_pos(std::int64_t id) {
        return on_canvas([&] { return nc::GetNodeScreenSpacePos(static_cast<int>(id)).value_or(ImVec2(-1e6f, -1e6f)); });
    }
    std::optional<ImVec2> node_grid_pos(std::int64_t id) {
        return on_canvas([&] { return nc::GetNodeGridSpacePos(static_cast<int>(id)); });
    }
    // A point on the node's title text.
    ImVec2 title_point(std::int64_t id) {
        const ImVec2 p = node_screen_pos(id);
        const ImVec2 pad = on_canvas([] { return nc::GetStyle().NodePadding; });
        return ImVec2(p.x + pad.x + 4.0f, p.y + pad.y + 4.0f);
    }
    ImVec2 panning() { return on_canvas([] { return nc::EditorContextGetPanning(); }); }
    std::vector<int> canvas_selection() { return on_canvas([] { return nc::GetSelectedNodes(); }); }
    // The canvas area's window, where the canvas draws.
    ImGuiWindow* canvas_window() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##node_graph_editor") != std::string_view::npos) return w;
        return nullptr;
    }
    std::vector<std::int64_t> selection() { return ed._selected_node_ids(ctx); }
};
using EditorScene = BasicEditorScene<>;

// Two sources feeding a math node, which feeds a sink: nodes 1, 2 (sources),
// 3 (math), 4 (sink), placed apart on the canvas.
inline mosaro::test::GraphBuilder small_graph() {
    mosaro::test::GraphBuilder g;
    g.node(1, "source", {}, {"value"});
    g.node(2, "source", {}, {"value"});
    g.node(3, "math", {"a", "b"}, {"out"});
    g.node(4, "sink", {"in"}, {});
    g.st.nodes.at(1).pos = {40.0, 40.0};
    g.st.nodes.at(2).pos = {40.0, 260.0};
    g.st.nodes.at(3).pos = {300.0, 120.0};
    g.st.nodes.at(4).pos = {560.0, 120.0};
    g.link(1, "value", 3, "a");
    g.link(2, "value", 3, "b");
    g.link(3, "out", 4, "in");
    return g;
}

}  // namespace editor_test
