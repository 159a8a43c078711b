// Cost of one full Dear ImGui frame (NewFrame ... Render) drawing a graph of
// 1,000 nodes (a title, two inputs, one output) and 2,000 links, all in view
// on a 1600x900 display: once through the node-graph editor's frame, once
// through the node canvas alone with the same texts, pins and links. The
// editor's share is the difference; its goal is at most half the canvas's
// own cost, with no heap allocation per frame once warm.
//
// Counters: heap allocations per frame after warm-up (global operator new
// plus Dear ImGui's allocator), and the draw data's vertex count, which shows
// that both draw the same scene; BM_EditorOverCanvas times the two frame by
// frame in turn and gives their ratio.
//
// The editor is measured in each state a user sees it in, one adding to the
// next: bare (no toolbar, no side panel), with toolbar and side panel, with a
// run stored (every node has an output and a record), and with the tooltip of
// an input's last value shown; then with a run stored, the first node
// selected and each tab of the side panel in turn. BM_ValuePreview shows
// values other than numbers the same ways (the input's tooltip, the Preview
// tab, the Run tab): a series of 200 points, a dict, a text of 20,000
// characters.
//
// What a frame costs must follow what the screen shows, not the data:
// BM_RunTab draws the side panel's run tab for graphs of 100 to 10,000 nodes
// (the panel shows a few dozen rows); BM_RunErrorTooltip hovers the status of
// a node whose error text is 10 MB long, or whose trace is long;
// BM_HugeValueTooltip hovers an input that received a value of 10 MB;
// BM_LongLabel draws the bare editor with one node labelled with 5 MB of
// text; BM_LongText draws the editor with 5 MB of text in the inspector's
// label field (the node selected), in a note's body, on the status line, and
// in the run tab's error line. BM_TextField draws the editor with a text of
// 16 KiB, 64 KiB or 1 MiB less a byte in a field of the inspector (a node's
// one-line text parameter, a note's text box), the field shown, being edited
// (active), or typed into (a character and a Backspace in turn).

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mosaro/canvas/node_canvas.hpp"
#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/node_editor/validate.hpp"
#include "mosaro/node_editor/widget/node_graph_editor.hpp"
#include "mosaro/theme.hpp"
#include "support/alloc_counter.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace nc = mosaro::node_canvas;

constexpr int NODE_COUNT = 1000;
constexpr int LINK_COUNT = 2000;
constexpr int COLUMNS = 40;
const ImVec2 DISPLAY{1600.0f, 900.0f};
constexpr float MARGIN = 40.0f;

struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// The graph: nodes on a grid covering the canvas, links between random
// outputs and inputs. Ids as the editor makes them (nodes from 1, attributes
// from 100, links from 1000).
mosaro::GraphState make_graph() {
    mosaro::GraphState st;
    const ImVec2 canvas(DISPLAY.x - 16.0f, DISPLAY.y - 16.0f);  // the host window's padding on both sides
    const int rows = (NODE_COUNT + COLUMNS - 1) / COLUMNS;
    const double dx = (canvas.x - MARGIN) / COLUMNS;
    const double dy = (canvas.y - MARGIN) / rows;
    for (int i = 0; i < NODE_COUNT; ++i) {
        mosaro::NodeInstance n{.id = st.take_node_id(), .type = "mix", .label = "Node " + std::to_string(i)};
        n.pos = {MARGIN + dx * (i % COLUMNS), MARGIN + dy * (i / COLUMNS)};
        n.in_attr.set("a", st.take_attr_id());
        n.in_attr.set("b", st.take_attr_id());
        n.out_attr.set("out", st.take_attr_id());
        st.nodes.set(n.id, std::move(n));
    }
    Lcg rng;
    const auto node_at = [&](std::uint32_t r) -> const mosaro::NodeInstance& {
        return st.nodes.at(static_cast<std::int64_t>(r % NODE_COUNT) + 1);
    };
    for (int i = 0; i < LINK_COUNT; ++i) {
        const std::int64_t from = node_at(rng.next()).out_attr.at("out");
        const auto& to = node_at(rng.next());
        const std::int64_t end = (rng.next() & 1) ? to.in_attr.at("a") : to.in_attr.at("b");
        const std::int64_t id = st.take_link_id();
        st.links.set(id, mosaro::Link{.id = id, .start_attr = from, .end_attr = end});
    }
    return st;
}

const mosaro::GraphState& graph() {
    static const mosaro::GraphState st = make_graph();
    return st;
}

std::shared_ptr<mosaro::NodeRegistry> registry() {
    auto reg = std::make_shared<mosaro::NodeRegistry>();
    reg->register_node(mosaro::NodeSchema{
        .type = "mix",
        .label = "Mix",
        .inputs = {mosaro::PortSchema{.name = "a"}, mosaro::PortSchema{.name = "b"}},
        .outputs = {mosaro::PortSchema{.name = "out"}},
        // What the inspector shows of a selected node.
        .params = {mosaro::ParamSchema{.name = "gain_factor", .kind = "float", .default_value = 1.0},
                   mosaro::ParamSchema{.name = "display_name", .kind = "str", .default_value = "mixed signal"}},
    });
    return reg;
}

// An editor whose graph and last run can be put in place from outside.
class Editor : public mosaro::NodeGraphEditor {
public:
    using NodeGraphEditor::NodeGraphEditor;
    void load(const mosaro::WidgetRenderContext& ctx, const mosaro::GraphState& st) {
        ctx.state->set(_graph_key(ctx), mosaro::Value(std::make_shared<mosaro::GraphState>(st)));
        _history(ctx, *_get_state(ctx))->reset(st.to_dict());
    }
    void store_run(const mosaro::WidgetRenderContext& ctx, mosaro::GraphRunResult rr) {
        _store_run_result(ctx, std::move(rr));
    }
    // Where the text of an input port of a node was drawn in the last frame.
    ImVec2 input_text_pos(const mosaro::WidgetRenderContext& ctx, std::int64_t node_id, std::int64_t attr) {
        const CurrentCanvas current(_imnodes_ctx(ctx).get());
        const ImVec2 pin = nc::GetPinScreenSpacePos(static_cast<int>(attr)).value_or(ImVec2());
        const ImVec2 node = nc::GetNodeScreenSpacePos(static_cast<int>(node_id)).value_or(ImVec2());
        return ImVec2(node.x + nc::GetStyle().NodePadding.x + 4.0f, pin.y);
    }
    // The run tab alone, as the side panel draws it, for no selected node.
    // The frame's start (registry, graph, attribute index) is every editor
    // frame's cost, taken once here.
    void run_tab(const mosaro::WidgetRenderContext& ctx) {
        if (!_run_tab_frame.graph) _run_tab_frame = _begin_frame(ctx);
        const CurrentCanvas current(_imnodes_ctx(ctx).get());
        _render_run_tab(ctx, *_run_tab_frame.reg, *_run_tab_frame.graph, std::nullopt);
    }

    // Selects a node on the canvas, as a click on it does.
    void select(const mosaro::WidgetRenderContext& ctx, std::int64_t node_id) {
        const CurrentCanvas current(_imnodes_ctx(ctx).get());
        nc::ClearNodeSelection();
        nc::SelectNode(static_cast<int>(node_id));
        const std::int64_t ids[] = {node_id};
        _set_selected_node_ids(ctx, ids);
    }
    bool selected(const mosaro::WidgetRenderContext& ctx, std::int64_t node_id) {
        return _selected_node_id(ctx, *_get_state(ctx)) == node_id;
    }
    void set_status(const mosaro::WidgetRenderContext& ctx, std::string text) { _set_status(ctx, std::move(text)); }
    void set_run_error(const mosaro::WidgetRenderContext& ctx, std::string text) {
        _set_run_error(ctx, std::move(text));
    }
    // The validation list as its "Refresh" button stores it; returns its length.
    std::size_t refresh_validation(const mosaro::WidgetRenderContext& ctx) {
        auto issues =
            std::make_shared<mosaro::ValidationIssues>(mosaro::validate_graph(*_get_registry(), *_get_state(ctx)));
        const std::size_t n = issues->size();
        ctx.state->set(_validation_key(ctx), mosaro::Value(std::move(issues)));
        return n;
    }

private:
    Frame _run_tab_frame;
};

// A run in which every node of st succeeded with a number on each output, or
// with `output` on each when given.
mosaro::GraphRunResult finished_run(const mosaro::GraphState& st, const std::optional<mosaro::Value>& output = {}) {
    mosaro::GraphRunResult rr;
    for (const auto& [id, node] : st.nodes) {
        mosaro::Dict outs;
        for (const auto& [port, attr] : node.out_attr)
            outs.insert_or_assign(port, output ? *output : mosaro::Value(0.5 * id));
        rr.outputs.set(id, std::move(outs));
        rr.info.set(id, mosaro::NodeRunInfo{.node_id = id, .node_type = node.type, .status = "ok", .time_ms = 0.25});
    }
    return rr;
}

bool tooltip_shown() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
    return false;
}

// The canvas alone, drawing what the editor draws for the graph.
void draw_canvas(const mosaro::GraphState& st) {
    nc::BeginNodeEditor();
    for (const auto& [id, node] : st.nodes) {
        nc::BeginNode(static_cast<int>(id));
        nc::BeginNodeTitleBar();
        ImGui::TextUnformatted(node.label.data(), node.label.data() + node.label.size());
        nc::EndNodeTitleBar();
        for (const auto& [port, attr] : node.in_attr) {
            nc::BeginInputAttribute(static_cast<int>(attr));
            ImGui::TextUnformatted(port.data(), port.data() + port.size());
            nc::EndInputAttribute();
        }
        for (const auto& [port, attr] : node.out_attr) {
            nc::BeginOutputAttribute(static_cast<int>(attr));
            ImGui::TextUnformatted(port.data(), port.data() + port.size());
            nc::EndOutputAttribute();
        }
        nc::EndNode();
    }
    for (const auto& [id, link] : st.links)
        nc::Link(static_cast<int>(id), static_cast<int>(link.start_attr), static_cast<int>(link.end_attr));
    nc::EndNodeEditor();
}

void report(benchmark::State& state, std::int64_t allocations) {
    const ImDrawData* dd = ImGui::GetDrawData();
    state.counters["vertices"] = dd ? dd->TotalVtxCount : 0;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void run(benchmark::State& state, const mosaro::testing::GuiHarness::UiFn& body, mosaro::testing::GuiHarness& gui) {
    for (int i = 0; i < 8; ++i) gui.frame_in_window(body);  // warm-up: buffers reach their size
    const std::int64_t before = mosaro::bench::allocation_count();
    for (auto _ : state) gui.frame_in_window(body);
    report(state, mosaro::bench::allocation_count() - before);
}

void BM_CanvasAlone(benchmark::State& state) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    const nc::ContextPtr ctx = nc::CreateContext();
    nc::SetCurrentContext(ctx.get());
    for (const auto& [id, node] : graph().nodes)
        nc::SetNodeGridSpacePos(static_cast<int>(id),
                                ImVec2(static_cast<float>(node.pos[0]), static_cast<float>(node.pos[1])));
    run(state, [] { draw_canvas(graph()); }, gui);
    nc::SetCurrentContext(nullptr);
}

// What the editor shows, each state adding to the one before.
enum class Shown { Bare, Panels, RunStored, HoverPreview };
// The tab of the side panel shown, with the first node selected (the
// Inspector tab is the one shown without this).
enum class Tab { Inspector, Palette, Validation, Preview, Run };
constexpr const char* TAB_NAMES[] = {"Inspector", "Palette", "Validation", "Preview", "Run"};

// The centre of a tab of the side panel as last drawn.
std::optional<ImVec2> tab_centre(const char* label) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
        ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
        if (!bar) continue;
        for (ImGuiTabItem& tab : bar->Tabs)
            if (std::string_view(bar->GetTabName(&tab)) == label)
                return ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width / 2,
                              (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
    }
    return std::nullopt;
}

// The editor holding the benchmark's graph, in one of those states.
struct LoadedEditor {
    Shown shown;
    std::optional<Tab> tab;
    Editor editor;
    const mosaro::WidgetRenderContext ctx{.theme = std::make_shared<const mosaro::Theme>(mosaro::theme_dark()),
                                          .entity = 1,
                                          .available = DISPLAY,
                                          .state = std::make_shared<mosaro::StateMap>()};

    explicit LoadedEditor(Shown s, const mosaro::GraphState& st = graph(), std::optional<Tab> t = std::nullopt,
                          const std::optional<mosaro::Value>& output = std::nullopt)
        : shown(s),
          tab(t),
          editor({.registry = registry(), .show_toolbar = s != Shown::Bare, .show_inspector = s != Shown::Bare}) {
        editor.load(ctx, st);
        if (s >= Shown::RunStored) editor.store_run(ctx, finished_run(st, output));
        if (tab == Tab::Validation) editor.refresh_validation(ctx);
    }
    void render() { editor.render(ctx); }
    // Puts the mouse where this state wants it (and opens its tab), once the
    // editor has been laid out.
    bool place_mouse(mosaro::testing::GuiHarness& gui) {
        if (tab) {
            // The tab bar places its tabs in its first frames.
            gui.set_ui_in_window([&] { render(); });
            gui.step(3);
            editor.select(ctx, 1);  // once the canvas has drawn the node
            gui.step();
            const std::optional<ImVec2> at = tab_centre(TAB_NAMES[static_cast<int>(*tab)]);
            if (!at) return false;
            gui.click(*at);
            gui.move_mouse(ImVec2(-100.0f, -100.0f));
            gui.step(3);
            return editor.selected(ctx, 1);
        }
        if (shown != Shown::HoverPreview) return true;
        // The first node is drawn at the canvas's top left, in every state.
        const mosaro::NodeInstance& first = graph().nodes.at(1);
        gui.move_mouse(editor.input_text_pos(ctx, first.id, first.in_attr.at("a")));
        for (int i = 0; i < 3; ++i) gui.frame_in_window([&] { render(); });
        return tooltip_shown();
    }
};

void BM_EditorFrame(benchmark::State& state, Shown shown, std::optional<Tab> tab = std::nullopt) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    LoadedEditor scene(shown, graph(), tab);
    gui.frame_in_window([&] { scene.render(); });
    if (!scene.place_mouse(gui)) state.SkipWithError("no tooltip over the input, or no tab");
    run(state, [&] { scene.render(); }, gui);
}

// The forms of value a preview draws other than a number: a series (200
// numbers, as a list or as an array), a dict of a few keys with a list in it,
// and a text of 20,000 characters.
enum class Output { SeriesList, SeriesArray, Dict, LongText };

mosaro::Value output_value(Output form) {
    std::vector<double> wave(200);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = std::sin(0.1 * static_cast<double>(i));
    switch (form) {
        case Output::SeriesList: return mosaro::Value(mosaro::List(wave.begin(), wave.end()));
        case Output::SeriesArray: return mosaro::Value(mosaro::make_array(std::move(wave)));
        case Output::Dict:
            return mosaro::Value::dict({{"name", "sensor 7"},
                                        {"gain", 1.5},
                                        {"window", mosaro::Value::list({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
                                        {"unit", "mV"}});
        case Output::LongText: return mosaro::Value(std::string(20'000, 't'));
    }
    return {};
}

// A plot context made current, as an application window has one: series
// previews plot into it.
class PlotContext {
public:
    PlotContext() : _ctx(mosaro::plot_canvas::CreateContext()) { mosaro::plot_canvas::SetCurrentContext(_ctx); }
    PlotContext(const PlotContext&) = delete;
    PlotContext& operator=(const PlotContext&) = delete;
    ~PlotContext() { mosaro::plot_canvas::DestroyContext(_ctx); }

private:
    mosaro::plot_canvas::Context* _ctx;
};

// The editor with a run stored in which every node's output is one of those
// forms: with the tooltip of an input's last value shown (no tab), or with
// the first node selected and its outputs in the Preview or the Run tab.
void BM_ValuePreview(benchmark::State& state, Output form, std::optional<Tab> tab) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    const PlotContext plots;
    LoadedEditor scene(tab ? Shown::RunStored : Shown::HoverPreview, graph(), tab, output_value(form));
    gui.frame_in_window([&] { scene.render(); });
    if (!scene.place_mouse(gui)) state.SkipWithError("no tooltip over the input, or no tab");
    run(state, [&] { scene.render(); }, gui);
}

// Both, a frame of each in turn, each with its own Dear ImGui context: on a
// busy machine the two see the same load, so their ratio is steadier than
// that of the two benchmarks above.
void BM_EditorOverCanvas(benchmark::State& state, Shown shown, std::optional<Tab> tab = std::nullopt) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness canvas_gui({.display_size = DISPLAY});
    const nc::ContextPtr canvas = nc::CreateContext();
    const auto draw_alone = [&] {
        nc::SetCurrentContext(canvas.get());
        draw_canvas(graph());
        nc::SetCurrentContext(nullptr);
    };
    nc::SetCurrentContext(canvas.get());
    for (const auto& [id, node] : graph().nodes)
        nc::SetNodeGridSpacePos(static_cast<int>(id),
                                ImVec2(static_cast<float>(node.pos[0]), static_cast<float>(node.pos[1])));
    nc::SetCurrentContext(nullptr);

    mosaro::testing::GuiHarness editor_gui({.display_size = DISPLAY});
    LoadedEditor scene(shown, graph(), tab);
    const auto draw_editor = [&] { scene.render(); };
    editor_gui.frame_in_window(draw_editor);
    if (!scene.place_mouse(editor_gui)) state.SkipWithError("no tooltip over the input, or no tab");

    for (int i = 0; i < 8; ++i) {
        canvas_gui.frame_in_window(draw_alone);
        editor_gui.frame_in_window(draw_editor);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration canvas_time{};
    Clock::duration editor_time{};
    std::int64_t editor_allocations = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        canvas_gui.frame_in_window(draw_alone);
        const Clock::time_point t1 = Clock::now();
        const std::int64_t before = mosaro::bench::allocation_count();
        editor_gui.frame_in_window(draw_editor);
        editor_allocations += mosaro::bench::allocation_count() - before;
        editor_time += Clock::now() - t1;
        canvas_time += t1 - t0;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto ms = [n](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
    state.counters["canvas_ms"] = ms(canvas_time);
    state.counters["editor_ms"] = ms(editor_time);
    state.counters["editor_over_canvas"] = ms(editor_time) / ms(canvas_time);
    state.counters["editor_allocs_per_frame"] = static_cast<double>(editor_allocations) / n;
}

// A graph of n nodes in a chain, as a run tab lists them.
mosaro::GraphState chain(int n) {
    mosaro::GraphState st;
    std::int64_t previous_out = 0;
    for (int i = 0; i < n; ++i) {
        mosaro::NodeInstance node{.id = st.take_node_id(), .type = "mix", .label = "Node " + std::to_string(i)};
        node.in_attr.set("a", st.take_attr_id());
        node.in_attr.set("b", st.take_attr_id());
        node.out_attr.set("out", st.take_attr_id());
        if (previous_out) {
            const std::int64_t id = st.take_link_id();
            st.links.set(id, mosaro::Link{.id = id, .start_attr = previous_out, .end_attr = node.in_attr.at("a")});
        }
        previous_out = node.out_attr.at("out");
        st.nodes.set(node.id, std::move(node));
    }
    return st;
}

// The run tab after a run of a graph of state.range(0) nodes, in a panel
// as tall as the display: it shows a few dozen rows whatever the count.
void BM_RunTab(benchmark::State& state) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    const mosaro::GraphState st = chain(static_cast<int>(state.range(0)));
    LoadedEditor scene(Shown::RunStored, st);
    gui.move_mouse(ImVec2(-100.0f, -100.0f));
    run(state, [&] { scene.editor.run_tab(scene.ctx); }, gui);
}

// The start of the text in the run tab's last row, column `column`, as last drawn.
std::optional<ImVec2> run_table_cell(int column) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        const ImGuiTable* table = g.Tables.TryGetMapData(i);
        if (!table || table->ColumnsCount != 5) continue;
        const ImGuiTableColumn& c = table->Columns[column];
        return ImVec2(c.WorkMinX + 4.0f, table->OuterRect.Max.y - ImGui::GetFrameHeight() * 0.5f);
    }
    return std::nullopt;
}

// The run tab with one node whose run failed, its status cell hovered: the
// tooltip shows the error and the trace under it. Either the error text is
// 10 MB (on one line, or in short lines, as a log is), or it is one line
// over a trace of 4,000 characters.
enum class Failure { LongError, LongErrorOfLines, LongTrace };

void BM_RunErrorTooltip(benchmark::State& state, Failure failure) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    const mosaro::GraphState st = chain(1);
    LoadedEditor scene(Shown::Bare, st);
    mosaro::GraphRunResult rr = finished_run(st);
    rr.info.at(1).status = "error";
    if (failure == Failure::LongError || failure == Failure::LongErrorOfLines) {
        std::string& error = rr.info.at(1).error;
        error = "ValueError: ";
        if (failure == Failure::LongError) error.append(10'000'000, 'e');
        while (error.size() < 10'000'000) error += "\nwhile reading row 7";
        rr.info.at(1).traceback = error.substr(0, 4000);  // as a run cuts it
    } else {
        rr.info.at(1).error = "ValueError: bad input";
        rr.info.at(1).traceback = rr.info.at(1).error + "\n" + std::string(4000, 't');
    }
    rr.outputs.at(1) = mosaro::Dict{};
    scene.editor.store_run(scene.ctx, std::move(rr));
    const auto draw = [&] { scene.editor.run_tab(scene.ctx); };
    gui.frame_in_window(draw);
    const std::optional<ImVec2> cell = run_table_cell(2);
    if (cell) gui.move_mouse(*cell);
    for (int i = 0; i < 3; ++i) gui.frame_in_window(draw);
    if (!cell || !tooltip_shown()) state.SkipWithError("no tooltip over the status");
    run(state, draw, gui);
}

// Two linked nodes, the link having carried a value of 10 MB in the last
// run, with toolbar and side panel: the pointer away, or on the second
// node's input, whose tooltip shows that value (what the display holds of
// it, and a mark of the rest). The value is a text of 10 MB on one line, or
// 10 MB of short lines.
enum class HugeValue { Line, ShortLines };

void BM_HugeValueTooltip(benchmark::State& state, HugeValue kind, bool hovered) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    mosaro::GraphState st = chain(2);
    st.nodes.at(2).pos = {400.0, 200.0};
    std::string text;
    if (kind == HugeValue::Line) {
        text.assign(10'000'000, 'v');
    } else {
        text.reserve(10'000'000);
        while (text.size() < 10'000'000) text += "line of a log\n";
    }
    LoadedEditor scene(Shown::RunStored, st, std::nullopt, mosaro::Value(std::move(text)));
    const auto draw = [&] { scene.render(); };
    gui.frame_in_window(draw);
    gui.frame_in_window(draw);
    if (hovered) {
        gui.move_mouse(scene.editor.input_text_pos(scene.ctx, 2, st.nodes.at(2).in_attr.at("a")));
        for (int i = 0; i < 3; ++i) gui.frame_in_window(draw);
        if (!tooltip_shown()) state.SkipWithError("no tooltip over the input");
    }
    run(state, draw, gui);
}

// The bare editor with the benchmark's graph, its first node labelled with
// 5 MB of text.
void BM_LongLabel(benchmark::State& state) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    mosaro::GraphState st = graph();
    st.nodes.at(1).label = std::string(5'000'000, 'l');
    LoadedEditor scene(Shown::Bare, st);
    run(state, [&] { scene.render(); }, gui);
}

// Where 5 MB of text is: a selected node's label with the inspector shown, a
// note's body, the status line, the run tab's error line (and the status
// line with it, as a failed run sets both).
enum class LongText { InspectorLabel, NoteBody, Status, RunError };

void BM_LongText(benchmark::State& state, LongText where) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    const std::string long_text(5'000'000, 't');
    mosaro::GraphState st = graph();
    if (where == LongText::InspectorLabel) st.nodes.at(1).label = long_text;
    if (where == LongText::NoteBody) {
        mosaro::NodeInstance note{.id = st.take_node_id(), .type = "note", .label = "Note", .pos = {700.0, 400.0}};
        note.params.set("text", mosaro::Value(long_text));
        st.nodes.set(note.id, std::move(note));
    }
    const Shown shown = where == LongText::NoteBody ? Shown::Bare : Shown::Panels;
    LoadedEditor scene(shown, st, where == LongText::RunError ? std::optional<Tab>(Tab::Run) : std::nullopt);
    if (where == LongText::InspectorLabel) scene.tab = Tab::Inspector;
    if (where == LongText::Status) scene.editor.set_status(scene.ctx, long_text);
    if (where == LongText::RunError) scene.editor.set_run_error(scene.ctx, long_text);
    gui.frame_in_window([&] { scene.render(); });
    if (!scene.place_mouse(gui)) state.SkipWithError("no tab");
    run(state, [&] { scene.render(); }, gui);
}

// Where the long text of BM_TextField is, and what the user does with it.
enum class Field { Line, Box };
enum class Editing { Shown, Active, Typing };

// The screen position of the first 'q' a draw list draws, when it draws one.
std::optional<ImVec2> first_q(const ImDrawList* dl) {
    const ImFontGlyph* q = ImGui::GetFont()->FindGlyph('q');
    if (!dl || !q) return std::nullopt;
    const auto& v = dl->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i)
        if (v[i].uv.x == q->U0 && v[i].uv.y == q->V0 && v[i + 2].uv.x == q->U1 && v[i + 2].uv.y == q->V1)
            return ImVec2(v[i].pos.x + 1.0f, v[i].pos.y + 2.0f);
    return std::nullopt;
}

void BM_TextField(benchmark::State& state, Field field, Editing editing) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    // 'q' is in no other text of the inspector: its first glyph is in the field.
    // (Less a byte: what is typed stays within the length a field edits.)
    const std::string text(static_cast<std::size_t>(state.range(0)) - 1, 'q');
    mosaro::GraphState st = graph();
    std::int64_t selected = 1;
    if (field == Field::Line) {
        st.nodes.at(1).params.set("display_name", mosaro::Value(text));
    } else {
        mosaro::NodeInstance note{.id = st.take_node_id(), .type = "note", .label = "Note", .pos = {700.0, 400.0}};
        note.params.set("text", mosaro::Value(text));
        selected = note.id;
        st.nodes.set(note.id, std::move(note));
    }
    LoadedEditor scene(Shown::Panels, st);
    gui.set_ui_in_window([&] { scene.render(); });
    gui.step(3);
    scene.editor.select(scene.ctx, selected);
    gui.step(3);
    if (editing != Editing::Shown) {
        const ImGuiWindow* panel = nullptr;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("##node_graph_inspector") != std::string_view::npos) panel = w;
        const std::optional<ImVec2> at = first_q(panel ? panel->DrawList : nullptr);
        if (!at) {
            state.SkipWithError("no field drawn");
            return;
        }
        gui.click(*at);
        gui.step(2);
        // (A field shown read-only is active too, but takes no text.)
        if (ImGui::GetCurrentContext()->ActiveId == 0) {
            state.SkipWithError("the field is not being edited");
            return;
        }
    }
    mosaro::testing::GuiHarness::UiFn body = [&] { scene.render(); };
    // Typing: a character in one frame, a Backspace in the next, so that the
    // text keeps its length.
    bool typed = false;
    if (editing == Editing::Typing)
        body = [&] {
            ImGuiIO& io = ImGui::GetIO();
            io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = typed;
            if (!typed) io.AddInputCharacter('q');
            typed = !typed;
            scene.render();
        };
    run(state, body, gui);
}

}  // namespace

BENCHMARK(BM_CanvasAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, bare, Shown::Bare)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, panels, Shown::Panels)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, run_stored, Shown::RunStored)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, hover_preview, Shown::HoverPreview)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, bare, Shown::Bare)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, panels, Shown::Panels)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, run_stored, Shown::RunStored)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, hover_preview, Shown::HoverPreview)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, inspector_tab, Shown::RunStored, Tab::Inspector)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, palette_tab, Shown::RunStored, Tab::Palette)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, validation_tab, Shown::RunStored, Tab::Validation)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, preview_tab, Shown::RunStored, Tab::Preview)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFrame, run_tab, Shown::RunStored, Tab::Run)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, inspector_tab, Shown::RunStored, Tab::Inspector)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, palette_tab, Shown::RunStored, Tab::Palette)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, validation_tab, Shown::RunStored, Tab::Validation)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, preview_tab, Shown::RunStored, Tab::Preview)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorOverCanvas, run_tab, Shown::RunStored, Tab::Run)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, hover_series_list, Output::SeriesList, std::nullopt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, hover_series_array, Output::SeriesArray, std::nullopt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, hover_dict, Output::Dict, std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, hover_long_text, Output::LongText, std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, preview_tab_series, Output::SeriesList, Tab::Preview)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, preview_tab_dict, Output::Dict, Tab::Preview)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, run_tab_series, Output::SeriesList, Tab::Run)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValuePreview, run_tab_dict, Output::Dict, Tab::Run)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunTab)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunErrorTooltip, long_error, Failure::LongError)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunErrorTooltip, long_error_of_lines, Failure::LongErrorOfLines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunErrorTooltip, long_trace, Failure::LongTrace)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeValueTooltip, line_away, HugeValue::Line, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeValueTooltip, line_hovered, HugeValue::Line, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeValueTooltip, short_lines_away, HugeValue::ShortLines, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HugeValueTooltip, short_lines_hovered, HugeValue::ShortLines, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongLabel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongText, inspector_label, LongText::InspectorLabel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongText, note_body, LongText::NoteBody)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongText, status, LongText::Status)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongText, run_error, LongText::RunError)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_TextField, line_shown, Field::Line, Editing::Shown)
    ->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextField, line_active, Field::Line, Editing::Active)
    ->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextField, line_typing, Field::Line, Editing::Typing)
    ->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextField, box_shown, Field::Box, Editing::Shown)
    ->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextField, box_active, Field::Box, Editing::Active)
    ->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextField, box_typing, Field::Box, Editing::Typing)
    ->Arg(16 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
