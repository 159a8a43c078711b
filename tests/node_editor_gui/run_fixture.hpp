#pragma once
// The run and preview tabs in a harness window: an editor with a small
// registry, its graph, a node canvas drawn next to the tab (so that canvas
// selections can be checked), clicks on the tab's items found by their text,
// and a recording texture backend.

#include <cmath>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor_fixture.hpp"
#include "panel_fixture.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/node_editor/runtime.hpp"
#include "node_editor/graph_builder.hpp"

namespace run_test {

using namespace mosaro;
using editor_test::Gui;
using editor_test::StateProbe;
using editor_test::Tile;
namespace nc = mosaro::node_canvas;

// The run and preview members, made reachable.
class RunProbe : public editor_test::PanelProbe {
public:
    using PanelProbe::PanelProbe;
    using NodeGraphEditor::CurrentCanvas;
    using NodeGraphEditor::RunRecords;
    using NodeGraphEditor::RunRequest;
    using NodeGraphEditor::RunTabFrame;
    using NodeGraphEditor::RUN_TRACE_MAX_CHARS;
    using NodeGraphEditor::_breakpoints;
    using NodeGraphEditor::_cleanup_preview_textures;
    using NodeGraphEditor::_clear_run_error;
    using NodeGraphEditor::_continue;
    using NodeGraphEditor::_continue_breakpoints;
    using NodeGraphEditor::_first_error_node;
    using NodeGraphEditor::_hover_previews_enabled;
    using NodeGraphEditor::_last_run_info;
    using NodeGraphEditor::_last_run_outputs;
    using NodeGraphEditor::_node_texture_prefix;
    using NodeGraphEditor::_output_names;
    using NodeGraphEditor::_render_preview_tab;
    using NodeGraphEditor::_render_run_tab;
    using NodeGraphEditor::_run;
    using NodeGraphEditor::_run_filters;
    using NodeGraphEditor::_run_overlay_enabled;
    using NodeGraphEditor::_run_status_message;
    using NodeGraphEditor::_run_time_text;
    using NodeGraphEditor::_runner;
    using NodeGraphEditor::_set_run_error;
    using NodeGraphEditor::_step;
    using NodeGraphEditor::_step_breakpoint;
    using NodeGraphEditor::_store_breakpoints;
    using NodeGraphEditor::_store_run_result;
};

// Node types of the rig:
//   num      out = params.value (1 by default)
//   inc      y = x + 1
//   say      writes "said <x>" to std::cout, then y = x
//   boom     writes "about to fail" to std::cout, then throws (params.nested:
//            a RuntimeError "compute failed" with a ValueError "bad input" nested)
//   picture  img = a 4x6 RGB image, the same array object on every call; other = 7
//   pair     a = 1, b = 2, a10 = 3, a2 = 4
inline std::shared_ptr<NodeRegistry> make_registry(ArrayPtr picture) {
    auto reg = std::make_shared<NodeRegistry>();
    auto def = [&](std::string type, std::vector<std::string> ins, std::vector<std::string> outs, ComputeHook fn) {
        NodeSchema schema{.type = type, .label = type};
        for (auto& p : ins) schema.inputs.push_back(PortSchema{.name = p});
        for (auto& p : outs) schema.outputs.push_back(PortSchema{.name = p});
        reg->register_node(NodeDefinition{.schema = std::move(schema), .compute = std::move(fn)});
    };
    def("num", {}, {"out"}, [](const NodeInstance& n, const Dict&) {
        const Value* v = n.params.get("value");
        return Value::dict({{"out", v ? *v : Value(1)}});
    });
    def("inc", {"x"}, {"y"}, [](const NodeInstance&, const Dict& in) {
        const Value* x = in.get("x");
        return Value::dict({{"y", (x && !x->is_none() ? to_int(*x) : 0) + 1}});
    });
    def("say", {"x"}, {"y"}, [](const NodeInstance&, const Dict& in) {
        const Value* x = in.get("x");
        std::cout << "said " << (x ? to_text(*x) : std::string("nothing")) << "\n100% sure" << std::endl;
        return Value::dict({{"y", x ? *x : Value()}});
    });
    def("boom", {"x"}, {"y"}, [](const NodeInstance& n, const Dict&) -> Value {
        std::cout << "about to fail" << std::endl;
        if (n.params.get("nested")) {
            try {
                throw ValueError("bad input");
            } catch (...) {
                std::throw_with_nested(RuntimeError("compute failed"));
            }
        }
        throw ValueError("bad input");
    });
    def("picture", {}, {"img", "other"}, [picture](const NodeInstance&, const Dict&) {
        return Value::dict({{"img", Value(picture)}, {"other", 7}});
    });
    def("pair", {}, {"b", "a", "a10", "a2"}, [](const NodeInstance&, const Dict&) {
        return Value::dict({{"b", 2}, {"a", 1}, {"a10", 3}, {"a2", 4}});
    });
    return reg;
}

// A run of glyphs drawn on one line without a wide gap: a label, a cell's text.
struct TextRun {
    std::string text;
    ImVec2 min;
    ImVec2 max;
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// The text a draw list draws, as runs in drawing order. Blanks draw nothing:
// they are put back from where the pen stood after the glyph before.
inline std::vector<TextRun> text_runs(const ImDrawList* dl) {
    std::vector<TextRun> runs;
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float space = font->FindGlyph(' ')->AdvanceX;
    float pen = 0.0f;  // where the glyph after the last one would start
    editor_test::for_each_glyph(dl, [&](const char* utf8, ImVec2 a) {
        unsigned c = 0;
        ImTextCharFromUtf8(&c, utf8, nullptr);
        const ImFontGlyph& g = *font->FindGlyph(static_cast<ImWchar>(c));
        const float x = a.x - g.X0, top = a.y - g.Y0;  // the glyph's pen position and line top
        const float right = x + g.X1;
        TextRun* last = runs.empty() ? nullptr : &runs.back();
        if (last && std::fabs(last->min.y - top) < 0.5f && x >= pen - 0.5f && x - pen < 2.5f * space) {
            for (float gap = x - pen; gap > space * 0.5f; gap -= space) last->text += ' ';
            last->text += utf8;
            last->max = ImVec2(right, top + size);
        } else {
            runs.push_back(TextRun{utf8, ImVec2(a.x, top), ImVec2(right, top + size)});
        }
        pen = x + g.AdvanceX;
    });
    return runs;
}

inline std::vector<TextRun> runs_named(const ImDrawList* dl, const std::string& text) {
    std::vector<TextRun> found;
    for (TextRun& r : text_runs(dl))
        if (r.text == text) found.push_back(std::move(r));
    return found;
}

// One editor in a tile, its graph and a harness.
class Rig {
public:
    Rig() {
        gui.h.set_display_size(ImVec2(1280, 1400));
        gui.h.set_ui_in_window([this] {
            draw();
            if (after_draw) after_draw();
        });
    }

    ArrayPtr picture = editor_test::image(4, 6, 3);
    std::shared_ptr<mosaro::testing::FakeTextureBackend> textures =
        std::make_shared<mosaro::testing::FakeTextureBackend>();
    Tile tile;
    RunProbe ed{NodeGraphEditor::Fields{.registry = make_registry(picture), .textures = textures}};
    WidgetRenderContext ctx = tile.ctx();
    Gui gui;
    bool preview = false;  // draw the preview tab instead of the run tab
    bool canvas = true;    // draw the nodes on the editor's canvas below the tab
    bool panel = false;    // draw the side panel (with its tabs) instead of one tab
    float panel_width = 900.0f;
    std::function<void()> after_draw;  // run after each frame's draw()

    GraphState& graph() { return *ed._get_state(ctx); }

    // The chain num(1) -> inc(2) -> say(3): order 1, 2, 3.
    void chain() {
        test::GraphBuilder g;
        g.node(1, "num", {}, {"out"});
        g.node(2, "inc", {"x"}, {"y"});
        g.node(3, "say", {"x"}, {"y"});
        g.link(1, "out", 2, "x");
        g.link(2, "y", 3, "x");
        set_graph(std::move(g.st));
    }
    void set_graph(GraphState st) { ed._replace_graph(ctx, std::make_shared<GraphState>(std::move(st))); }
    // num(1) -> boom(2): node 2 fails when run.
    void failing_pair() {
        test::GraphBuilder g;
        g.node(1, "num", {}, {"out"});
        g.node(2, "boom", {"x"}, {"y"});
        g.link(1, "out", 2, "x");
        set_graph(std::move(g.st));
    }

    void select(std::optional<std::int64_t> id) {
        if (id) {
            const std::int64_t ids[] = {*id};
            ed._set_selected_node_ids(ctx, ids);
        } else {
            ed._set_selected_node_ids(ctx, {});
        }
    }
    std::optional<std::int64_t> selected() { return ed._selected_node_id(ctx, graph()); }

    void draw() {
        const auto frame = ed._begin_frame(ctx);
        const auto sel = ed._selected_node_id(ctx, *frame.graph);
        if (panel)
            ed._render_inspector(ctx, *frame.reg, *frame.graph, {.width = panel_width, .height = 1000});
        else if (preview)
            ed._render_preview_tab(ctx, *frame.graph, sel);
        else
            ed._render_run_tab(ctx, *frame.reg, *frame.graph, sel);
        if (canvas) draw_canvas(*frame.graph);
    }

    void draw_canvas(const GraphState& st) {
        const auto canvas_ctx = ed._imnodes_ctx(ctx);
        const RunProbe::CurrentCanvas current(canvas_ctx.get());
        const ix::Child child("##canvas", ImVec2(500, 200));
        nc::BeginNodeEditor();
        for (const auto& [id, node] : st.nodes) {
            nc::BeginNode(static_cast<int>(id));
            nc::BeginNodeTitleBar();
            ImGui::TextUnformatted(node.type.c_str());
            nc::EndNodeTitleBar();
            nc::EndNode();
        }
        nc::EndNodeEditor();
    }

    // Selects a tab of the side panel, clicked where a panel as wide as the
    // default shows every tab; the tab stays selected at panel_width.
    void open_tab(const char* label) {
        const float width = panel_width;
        panel_width = 900.0f;
        gui.h.step(2);  // the tab bar lays its tabs out in its second frame
        gui.h.click(editor_test::tab_centre(label));
        panel_width = width;
        gui.h.step(2);
    }

    // One frame; the text it logged.
    std::string frame() { return gui.frame([this] { draw(); }); }

    // What the tab drew in the last frame: into the host window, or into the side panel's child.
    const ImDrawList* tab_draw_list() {
        if (!panel) return gui.h.host_draw_list();
        const ImGuiWindow* child = editor_test::drawn_window("##node_graph_inspector");
        return child ? child->DrawList : nullptr;
    }
    // The window the node table's rows lay in last frame, when the table
    // scrolled sideways: a window of its own in the tab's.
    const ImGuiWindow* sideways_rows() {
        const ImDrawList* tab = tab_draw_list();
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && w->ParentWindow && w->ParentWindow->DrawList == tab &&
                std::string_view(w->Name).find("##run_table") != std::string_view::npos)
                return w;
        return nullptr;
    }
    // The runs of the tab, as the last frame drew them (those of the node
    // table's rows last where it scrolled sideways).
    std::vector<TextRun> runs() {
        std::vector<TextRun> all = text_runs(tab_draw_list());
        if (const ImGuiWindow* rows = sideways_rows()) {
            std::vector<TextRun> more = text_runs(rows->DrawList);
            all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        return all;
    }
    // Where the n-th run reading `text` was drawn in the last frame.
    ImVec2 at(const std::string& text, std::size_t n = 0) {
        std::vector<TextRun> found;
        for (TextRun& r : runs())
            if (r.text == text) found.push_back(std::move(r));
        if (found.size() <= n) throw std::runtime_error("no text \"" + text + "\" drawn");
        return found[n].centre();
    }
    // The same in another window of the last frame.
    static constexpr const char* COMBO_POPUP = "##Combo_00";
    ImVec2 at_in(const char* window, const std::string& text) {
        const auto found = runs_named(gui.h.draw_list(window), text);
        if (found.empty()) throw std::runtime_error("no text \"" + text + "\" drawn in " + window);
        return found[0].centre();
    }
    // A click on the n-th item labelled `text` (a frame first, to lay it out).
    void click(const std::string& text, std::size_t n = 0) {
        frame();
        frame();  // tables size their columns in their second frame
        gui.h.click(at(text, n));
    }
    // The breakpoint check box of a node's row.
    void click_breakpoint(std::int64_t node_id) {
        frame();
        frame();
        const ImVec2 header = at("BP");
        const ImVec2 row = at(std::to_string(node_id));
        gui.h.click(ImVec2(header.x, row.y));
    }

    std::string status() { return ed._pop_status(ctx); }
    std::vector<int> canvas_selection() {
        const auto canvas_ctx = ed._imnodes_ctx(ctx);
        const RunProbe::CurrentCanvas current(canvas_ctx.get());
        return nc::GetSelectedNodes();
    }
    const Value* stored(const std::string& key) { return tile.state->find(key); }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& [id, info] : *ed._last_run_info(ctx)) out.push_back(std::to_string(id) + ":" + info.status);
        return out;
    }
};

}  // namespace run_test
