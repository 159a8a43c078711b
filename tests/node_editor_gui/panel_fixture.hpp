#pragma once
// Fixtures for the palette, menus, link handling, inspector and parameter
// editors: their members made reachable, a small registry of typed nodes, and
// a canvas pass that draws a graph the way the editor frame does (menus
// inside the canvas before the nodes, link handling after it), so that tests
// can drive it with real mouse input.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "mosaro/imgui_ctx.hpp"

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

// Every node of st (a title, then one row per input and per output port)
// and every link, inside an open canvas, as the editor frame draws them.
inline void draw_nodes_and_links(const GraphState& st) {
    for (const auto& [id, node] : st.nodes) {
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
}

// Where a text is drawn in a draw list: the top-left corner of its first
// glyph, for each place it is drawn. Blanks draw nothing, so the text is
// looked for without them ("b# #x" is found as "b##x").
inline std::vector<ImVec2> text_positions(const ImDrawList* dl, std::string_view needle) {
    std::string text;
    std::vector<ImVec2> at;  // per byte of text
    for_each_glyph(dl, [&](const char* utf8, ImVec2 pos) {
        const std::size_t n = std::strlen(utf8);
        text.append(utf8, n);
        at.insert(at.end(), n, pos);
    });
    std::vector<ImVec2> found;
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) found.push_back(at[p]);
    return found;
}

// A point inside the first glyph of the first place a text is drawn at.
inline ImVec2 on_text(const ImDrawList* dl, std::string_view needle) {
    const auto found = text_positions(dl, needle);
    EXPECT_FALSE(found.empty()) << "\"" << needle << "\" is not drawn";
    return found.empty() ? ImVec2(-100, -100) : ImVec2(found[0].x + 3, found[0].y + 5);
}

// The first window of the last frame whose flags hold all of these, drawn in that frame.
inline ImGuiWindow* active_window(ImGuiWindowFlags flags) {
    for (ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & flags) == flags && w->Active) return w;
    return nullptr;
}

// A window drawn in the last frame whose name holds part (child windows are
// named "<parent>/<name>_<id>").
inline ImGuiWindow* drawn_window(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

// Turns the wheel over a window a few lines at a time (less than it shows)
// until it stays scrolled to its end; returns the characters drawn into it
// and the windows in it on the way, frame after frame.
inline std::string scroll_through(mosaro::testing::GuiHarness& h, std::string_view window) {
    std::string seen;
    for (int turn = 0, at_end = 0; turn < 2000 && at_end < 2; ++turn) {
        const ImGuiWindow* w = drawn_window(window);
        if (!w) {
            ADD_FAILURE() << "no window " << window;
            break;
        }
        h.wheel(w->Rect().GetCenter(), -3.0f);
        seen += glyphs(w->DrawList);
        // And what the windows in it drew (a table that scrolls sideways).
        for (const ImGuiWindow* inner : GImGui->Windows) {
            const ImGuiWindow* up = inner->ParentWindow;
            while (up && up != w) up = up->ParentWindow;
            if (inner->Active && up) seen += glyphs(inner->DrawList);
        }
        at_end = w->Scroll.y >= w->ScrollMax.y ? at_end + 1 : 0;
    }
    return seen;
}

// The centre of a tab of a tab bar drawn in the last frame.
inline ImVec2 tab_centre(const char* label) {
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
        ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
        if (!bar) continue;
        for (ImGuiTabItem& tab : bar->Tabs)
            if (std::string_view(bar->GetTabName(&tab)) == label)
                return ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
    }
    ADD_FAILURE() << "no tab " << label;
    return ImVec2(-100, -100);
}

// An editor on a tile, with its frame drawn as the editor frame draws it.
class CanvasTest : public ::testing::Test {
protected:
    Tile tile;
    PanelProbe ed{NodeGraphEditor::Fields{.registry = typed_registry()}};
    WidgetRenderContext ctx = tile.ctx();
    Gui gui;
    bool draw_menus = true;
    bool with_panel = false;
    static constexpr float CANVAS_WIDTH = 700.0f;
    static constexpr float PANEL_WIDTH = 500.0f;
    ImVec2 panel_size{PANEL_WIDTH, 700.0f};

    GraphState& graph() { return *ed._get_state(ctx); }
    std::int64_t in(std::int64_t node, const std::string& port) { return graph().nodes.at(node).in_attr.at(port); }
    std::int64_t out(std::int64_t node, const std::string& port) { return graph().nodes.at(node).out_attr.at(port); }

    // One frame of the editor as its frame draws it: the canvas in a child
    // window (the link and canvas menus inside it before the nodes, every
    // node at its pos with its pins, every stored link, the link handling
    // after the canvas is ended), then the side panel beside it.
    void editor_pass() {
        const auto frame = ed._begin_frame(ctx);
        GraphState& st = *frame.graph;
        {
            const ix::Child area("##canvas_area", ImVec2(CANVAS_WIDTH, 0));
            const auto canvas = ed._imnodes_ctx(ctx);
            nc::SetCurrentContext(canvas.get());
            nc::BeginNodeEditor();
            if (draw_menus) {
                ed._render_link_context_menu(ctx, st, *frame.reg);
                ed._render_background_context_menu(ctx, st, *frame.reg);
            }
            for (const auto& [id, node] : st.nodes)
                nc::SetNodeGridSpacePos(static_cast<int>(id), ImVec2(static_cast<float>(node.pos[0]),
                                                                      static_cast<float>(node.pos[1])));
            draw_nodes_and_links(st);
            nc::EndNodeEditor();
            ed._handle_links(ctx, *frame.reg, st);
        }
        if (with_panel) {
            ImGui::SameLine();
            ed._render_inspector(ctx, *frame.reg, st, {.width = panel_size.x, .height = panel_size.y});
        }
        nc::SetCurrentContext(nullptr);
    }

    void use_canvas() {
        gui.h.set_ui_in_window([this] { editor_pass(); });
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
