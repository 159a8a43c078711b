#pragma once
// Fixtures for the palette, menus, link handling, inspector and parameter
// editors: their members made reachable, a small registry of typed nodes, and
// a canvas pass that draws a graph the way the editor frame does (menus
// inside the canvas before the nodes, link handling after it), so that tests
// can drive it with real mouse input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"

namespace editor_test {

namespace nc = mosaro::node_canvas;

class PanelProbe : public StateProbe {
public:
    using StateProbe::StateProbe;
    using NodeGraphEditor::CategoryMap;
    using NodeGraphEditor::LinkEvents;
    using NodeGraphEditor::PanelSize;
    using NodeGraphEditor::ParamEditResult;
    using NodeGraphEditor::_apply_link_events;
    using NodeGraphEditor::_go_to_node;
    using NodeGraphEditor::_handle_links;
    using NodeGraphEditor::_imgui_display_text;
    using NodeGraphEditor::_imgui_label;
    using NodeGraphEditor::_label_matches;
    using NodeGraphEditor::_menu_spawn_pos;
    using NodeGraphEditor::_new_link_id;
    using NodeGraphEditor::_palette_spawn_pos;
    using NodeGraphEditor::_render_background_context_menu;
    using NodeGraphEditor::_render_inspector;
    using NodeGraphEditor::_render_link_context_menu;
    using NodeGraphEditor::_render_link_value_tooltip;
    using NodeGraphEditor::_render_node_inspector;
    using NodeGraphEditor::_render_palette;
    using NodeGraphEditor::_render_param;
    using NodeGraphEditor::_render_validation_tab;
    using NodeGraphEditor::_reset_node_params_to_defaults;
    using NodeGraphEditor::_restore_snapshot;
    using NodeGraphEditor::_search_query;
    using NodeGraphEditor::_types_by_category;
};

// Node types with typed ports: "num" (out "v": float), "sink" (in "a": float,
// in "b": any; param "gain"), "text" (out "s": str), "fan" (in "xs": float,
// multiple).
inline std::shared_ptr<NodeRegistry> typed_registry() {
    auto reg = std::make_shared<NodeRegistry>();
    reg->register_node(NodeSchema{.type = "num", .label = "Number", .category = "Math",
                                  .outputs = {PortSchema{.name = "v", .dtype = "float"}}});
    reg->register_node(NodeSchema{.type = "sink",
                                  .label = "Sink",
                                  .category = "Math",
                                  .inputs = {PortSchema{.name = "a", .dtype = "float"}, PortSchema{.name = "b"}},
                                  .params = {ParamSchema{.name = "gain", .kind = "float", .default_value = 1.0}}});
    reg->register_node(NodeSchema{.type = "text", .label = "Text", .category = "Strings",
                                  .outputs = {PortSchema{.name = "s", .dtype = "str"}}});
    reg->register_node(NodeSchema{.type = "fan", .label = "Fan", .category = "Math",
                                  .inputs = {PortSchema{.name = "xs", .dtype = "float", .multiple = true}}});
    return reg;
}

// A node of a registered type with its ports' attribute ids and default
// params, at a grid position; returns its id.
inline std::int64_t add_typed_node(GraphState& st, const NodeRegistry& reg, const std::string& type,
                                   std::array<double, 2> pos = {0.0, 0.0}) {
    const auto schema = reg.schema(type);
    const std::int64_t id = st.take_node_id();
    NodeInstance n{.id = id, .type = type, .label = schema->label, .pos = pos};
    for (const auto& p : schema->inputs) n.in_attr.set(p.name, st.take_attr_id());
    for (const auto& p : schema->outputs) n.out_attr.set(p.name, st.take_attr_id());
    for (const auto& p : schema->params) n.params.set(p.name, p.default_value);
    st.nodes.set(id, std::move(n));
    return id;
}

// An editor on a tile, with the canvas pass of one frame.
class CanvasTest : public ::testing::Test {
protected:
    Tile tile;
    PanelProbe ed{NodeGraphEditor::Fields{.registry = typed_registry()}};
    WidgetRenderContext ctx = tile.ctx();
    Gui gui;
    bool draw_menus = true;

    GraphState& graph() { return *ed._get_state(ctx); }
    std::int64_t in(std::int64_t node, const std::string& port) { return graph().nodes.at(node).in_attr.at(port); }
    std::int64_t out(std::int64_t node, const std::string& port) { return graph().nodes.at(node).out_attr.at(port); }

    // The editor's canvas: the link and canvas menus inside it before the
    // nodes, every node with its pins, every stored link, then the link
    // handling after the canvas is ended. Nodes are placed at their pos.
    void canvas_pass() {
        const auto frame = ed._begin_frame(ctx);
        GraphState& st = *frame.graph;
        const auto canvas = ed._imnodes_ctx(ctx);
        nc::SetCurrentContext(canvas.get());
        nc::BeginNodeEditor();
        if (draw_menus) {
            ed._render_link_context_menu(ctx, st, *frame.reg);
            ed._render_background_context_menu(ctx, st, *frame.reg);
        }
        for (const auto& [id, node] : st.nodes) {
            nc::SetNodeGridSpacePos(static_cast<int>(id), ImVec2(static_cast<float>(node.pos[0]),
                                                                  static_cast<float>(node.pos[1])));
            nc::BeginNode(static_cast<int>(id));
            nc::BeginNodeTitleBar();
            ImGui::TextUnformatted(node.label.c_str());
            nc::EndNodeTitleBar();
            for (const auto& [port, attr] : node.in_attr) {
                nc::BeginInputAttribute(static_cast<int>(attr));
                ImGui::TextUnformatted(port.c_str());
                nc::EndInputAttribute();
            }
            for (const auto& [port, attr] : node.out_attr) {
                nc::BeginOutputAttribute(static_cast<int>(attr));
                ImGui::TextUnformatted(port.c_str());
                nc::EndOutputAttribute();
            }
            nc::EndNode();
        }
        for (const auto& [id, link] : st.links)
            nc::Link(static_cast<int>(id), static_cast<int>(link.start_attr), static_cast<int>(link.end_attr));
        nc::EndNodeEditor();
        ed._handle_links(ctx, *frame.reg, st);
        nc::SetCurrentContext(nullptr);
    }

    void use_canvas() {
        gui.h.set_ui_in_window([this] { canvas_pass(); });
    }

    // The pin of an attribute as the last canvas frame drew it.
    ImVec2 pin(std::int64_t attr) {
        const auto canvas = ed._imnodes_ctx(ctx);
        nc::SetCurrentContext(canvas.get());
        const auto pos = nc::GetPinScreenSpacePos(static_cast<int>(attr));
        nc::SetCurrentContext(nullptr);
        EXPECT_TRUE(pos.has_value()) << "attribute " << attr << " was not drawn";
        return pos.value_or(ImVec2(0, 0));
    }
};

}  // namespace editor_test
