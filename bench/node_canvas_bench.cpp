// Cost of one full Dear ImGui frame (NewFrame ... Render) drawing a node canvas
// of 1,000 nodes (a title, two inputs, one output) and 2,000 links on a
// 1600x900 canvas: everything in view, most of it scrolled out of view, and
// the gestures (a node drag, a box selection) on the sparse scene. A plain
// scene (the same texts without the canvas) shows the canvas's own share.
//
// Counters: vertices and indices of the frame's draw data, and heap
// allocations per frame after warm-up (global operator new plus Dear ImGui's
// allocator), which should be 0 for a steady scene.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mosaro/canvas/node_canvas.hpp"
#include "support/alloc_counter.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace nc = mosaro::node_canvas;

constexpr int NODE_COUNT = 1000;
constexpr int LINK_COUNT = 2000;
const ImVec2 DISPLAY{1600.0f, 900.0f};
// Nodes start this far from the grid origin, leaving a strip above them that
// no link crosses (links run between their pins' heights): the box starts there.
constexpr float MARGIN = 60.0f;

struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

struct Scene {
    std::vector<std::string> titles;
    std::vector<ImVec2> positions;
    struct LinkSpec {
        int id, start, end;
    };
    std::vector<LinkSpec> links;
};

int input_a(int node) { return node * 4 + 1; }
int input_b(int node) { return node * 4 + 2; }
int output(int node) { return node * 4 + 3; }

// Nodes on a grid of `columns` columns over (screens_x x screens_y) canvases,
// so that a 1 / (screens_x * screens_y) share of them lies in view.
Scene make_scene(int columns, float screens_x, float screens_y) {
    Scene s;
    const ImVec2 canvas(DISPLAY.x - 16.0f, DISPLAY.y - 16.0f);  // host window padding on both sides
    const int rows = (NODE_COUNT + columns - 1) / columns;
    const float dx = (canvas.x * screens_x - MARGIN) / static_cast<float>(columns);
    const float dy = (canvas.y * screens_y - MARGIN) / static_cast<float>(rows);
    for (int i = 0; i < NODE_COUNT; ++i) {
        s.titles.push_back("Node " + std::to_string(i));
        s.positions.emplace_back(MARGIN + dx * static_cast<float>(i % columns),
                                 MARGIN + dy * static_cast<float>(i / columns));
    }
    Lcg rng;
    for (int i = 0; i < LINK_COUNT; ++i) {
        const int from = static_cast<int>(rng.next() % NODE_COUNT);
        const int to = static_cast<int>(rng.next() % NODE_COUNT);
        s.links.push_back({10'000 + i, output(from), (rng.next() & 1) ? input_a(to) : input_b(to)});
    }
    return s;
}

void draw_canvas(const Scene& s) {
    nc::BeginNodeEditor();
    for (int i = 0; i < NODE_COUNT; ++i) {
        nc::BeginNode(i);
        nc::BeginNodeTitleBar();
        ImGui::TextUnformatted(s.titles[static_cast<std::size_t>(i)].c_str());
        nc::EndNodeTitleBar();
        nc::BeginInputAttribute(input_a(i));
        ImGui::TextUnformatted("in a");
        nc::EndInputAttribute();
        nc::BeginInputAttribute(input_b(i));
        ImGui::TextUnformatted("in b");
        nc::EndInputAttribute();
        nc::BeginOutputAttribute(output(i));
        ImGui::TextUnformatted("out");
        nc::EndOutputAttribute();
        nc::EndNode();
    }
    for (const Scene::LinkSpec& l : s.links) nc::Link(l.id, l.start, l.end);
    nc::EndNodeEditor();
}

// The same texts at the same places, without the canvas.
void draw_plain(const Scene& s) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    for (int i = 0; i < NODE_COUNT; ++i) {
        const ImVec2 p = s.positions[static_cast<std::size_t>(i)];
        ImGui::SetCursorScreenPos(ImVec2(origin.x + p.x + 8.0f, origin.y + p.y + 8.0f));
        ImGui::TextUnformatted(s.titles[static_cast<std::size_t>(i)].c_str());
        ImGui::SetCursorScreenPos(ImVec2(origin.x + p.x + 8.0f, origin.y + p.y + 24.0f + line));
        ImGui::TextUnformatted("in a");
        ImGui::TextUnformatted("in b");
        ImGui::TextUnformatted("out");
    }
}

enum class Gesture { None, NodeDrag, BoxSelect };

void report(benchmark::State& state, std::int64_t allocations) {
    const ImDrawData* dd = ImGui::GetDrawData();
    state.counters["vertices"] = dd ? dd->TotalVtxCount : 0;
    state.counters["indices"] = dd ? dd->TotalIdxCount : 0;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void run(benchmark::State& state, const Scene& scene, bool with_canvas, Gesture gesture) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    nc::ContextPtr ctx = nc::CreateContext();
    nc::SetCurrentContext(ctx.get());
    for (int i = 0; i < NODE_COUNT; ++i) nc::SetNodeGridSpacePos(i, scene.positions[static_cast<std::size_t>(i)]);
    const mosaro::testing::GuiHarness::UiFn body = [&] {
        if (with_canvas)
            draw_canvas(scene);
        else
            draw_plain(scene);
    };
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 origin(8.0f, 8.0f);  // the host window's padding
    ImVec2 a(origin.x + MARGIN + 12.0f, origin.y + MARGIN + 12.0f);  // node 0's title
    ImVec2 b = a;
    if (gesture != Gesture::None) {
        if (gesture == Gesture::BoxSelect) a = ImVec2(origin.x + 400.0f, origin.y + 20.0f);
        b = ImVec2(a.x + 300.0f, a.y + 200.0f);
        io.MousePos = a;
        for (int i = 0; i < 3; ++i) gui.frame_in_window(body);
        io.MouseDown[0] = true;
        gui.frame_in_window(body);
        io.MousePos = b;
        gui.frame_in_window(body);
        const bool started = gesture == Gesture::NodeDrag ? nc::IsNodeDragActive() : nc::NumSelectedNodes() > 0;
        if (!started) {
            state.SkipWithError("the gesture did not start");
            return;
        }
    }
    for (int i = 0; i < 8; ++i) gui.frame_in_window(body);  // warm-up: buffers reach their size

    const std::int64_t before = mosaro::bench::allocation_count();
    bool flip = false;
    for (auto _ : state) {
        if (gesture != Gesture::None) {
            // Keep the gesture moving so that its per-frame work runs.
            io.MousePos = flip ? b : ImVec2(b.x + 1.0f, b.y + 1.0f);
            flip = !flip;
        }
        gui.frame_in_window(body);
    }
    report(state, mosaro::bench::allocation_count() - before);
    io.MouseDown[0] = false;
    gui.frame_in_window(body);
    nc::SetCurrentContext(nullptr);
}

const Scene& all_in_view() {
    static const Scene s = make_scene(40, 1.0f, 1.0f);
    return s;
}
const Scene& tenth_in_view() {  // 10 screens wide: 90% out of view
    static const Scene s = make_scene(100, 10.0f, 1.0f);
    return s;
}
const Scene& twentieth_in_view() {  // about 20 screens: 5% in view
    static const Scene s = make_scene(100, 10.0f, 2.0f);
    return s;
}

void BM_AllInView(benchmark::State& state) { run(state, all_in_view(), true, Gesture::None); }
void BM_AllInViewPlainTexts(benchmark::State& state) { run(state, all_in_view(), false, Gesture::None); }
void BM_NinetyPercentOutOfView(benchmark::State& state) { run(state, tenth_in_view(), true, Gesture::None); }
void BM_NinetyPercentOutOfViewPlainTexts(benchmark::State& state) {
    run(state, tenth_in_view(), false, Gesture::None);
}
void BM_FivePercentInView(benchmark::State& state) { run(state, twentieth_in_view(), true, Gesture::None); }
void BM_FivePercentInViewPlainTexts(benchmark::State& state) {
    run(state, twentieth_in_view(), false, Gesture::None);
}
void BM_FivePercentInViewNodeDrag(benchmark::State& state) {
    run(state, twentieth_in_view(), true, Gesture::NodeDrag);
}
void BM_FivePercentInViewBoxSelect(benchmark::State& state) {
    run(state, twentieth_in_view(), true, Gesture::BoxSelect);
}

}  // namespace

BENCHMARK(BM_AllInView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllInViewPlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NinetyPercentOutOfView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NinetyPercentOutOfViewPlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FivePercentInView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FivePercentInViewPlainTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FivePercentInViewNodeDrag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FivePercentInViewBoxSelect)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
