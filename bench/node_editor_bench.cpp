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

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mosaro/canvas/node_canvas.hpp"
#include "mosaro/core/state_map.hpp"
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
    });
    return reg;
}

// An editor whose graph can be put in place from outside.
class Editor : public mosaro::NodeGraphEditor {
public:
    using NodeGraphEditor::NodeGraphEditor;
    void load(const mosaro::WidgetRenderContext& ctx, const mosaro::GraphState& st) {
        ctx.state->set(_graph_key(ctx), mosaro::Value(std::make_shared<mosaro::GraphState>(st)));
        _history(ctx, *_get_state(ctx))->reset(st.to_dict());
    }
};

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

// The editor alone (no toolbar, no side panel) holding the benchmark's graph.
struct LoadedEditor {
    Editor editor{{.registry = registry(), .show_toolbar = false, .show_inspector = false}};
    const mosaro::WidgetRenderContext ctx{.theme = std::make_shared<const mosaro::Theme>(mosaro::theme_dark()),
                                          .entity = 1,
                                          .available = DISPLAY,
                                          .state = std::make_shared<mosaro::StateMap>()};

    LoadedEditor() { editor.load(ctx, graph()); }
    void render() { editor.render(ctx); }
};

void BM_EditorFrame(benchmark::State& state) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    LoadedEditor scene;
    run(state, [&] { scene.render(); }, gui);
}

// Both, a frame of each in turn, each with its own Dear ImGui context: on a
// busy machine the two see the same load, so their ratio is steadier than
// that of the two benchmarks above.
void BM_EditorOverCanvas(benchmark::State& state) {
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
    LoadedEditor scene;
    const auto draw_editor = [&] { scene.render(); };

    for (int i = 0; i < 8; ++i) {
        canvas_gui.frame_in_window(draw_alone);
        editor_gui.frame_in_window(draw_editor);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration canvas_time{};
    Clock::duration editor_time{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        canvas_gui.frame_in_window(draw_alone);
        const Clock::time_point t1 = Clock::now();
        editor_gui.frame_in_window(draw_editor);
        editor_time += Clock::now() - t1;
        canvas_time += t1 - t0;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto ms = [n](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
    state.counters["canvas_ms"] = ms(canvas_time);
    state.counters["editor_ms"] = ms(editor_time);
    state.counters["editor_over_canvas"] = ms(editor_time) / ms(canvas_time);
}

}  // namespace

BENCHMARK(BM_CanvasAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorOverCanvas)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
