// Frame cost of the pane manager: a 64-tile blueprint (8 tab groups of 8
// text tiles in a balanced split tree) drawn by TilesUI, against the same
// layout drawn with plain Dear ImGui: the same nested child windows and
// splitter items, each pane a row of its 8 tab titles as buttons over a
// child window showing its active tile's text. The difference is the pane
// manager's own share: ids, style scopes, drop regions, active-pane upkeep,
// render contexts and state maps.
//
// BM_PaneVsPlainRatio interleaves one frame of each per iteration and reports
// `ratio`, the pane manager's time over the plain layout's (goal: at most 1.3).
//
// Counters: heap allocations per frame after warm-up.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mosaro/core/blueprint.hpp"
#include "mosaro/imgui_ctx.hpp"
#include "mosaro/tiles/registry.hpp"
#include "mosaro/ui/tiles_ui.hpp"
#include "support/alloc_counter.hpp"
#include "support/gui_harness.hpp"

namespace {

using namespace mosaro;

// Builds the same tiles and split tree twice, once as a blueprint for the pane manager and once as
// ready-made strings for direct Dear ImGui calls, and times how long each takes to draw. Both
// sides take their titles and texts from the same helpers and halve the group range in the same
// way, so they stay comparable only while those two recursions match. Each benchmark sets up its
// layout and runs warm-up frames before its loop, which keeps that work out of the timings. A
// harness supplies the frames, and the results leave as counters.
constexpr int GROUPS = 8;
constexpr int TABS = 8;
const ImVec2 DISPLAY{1600.0f, 900.0f};
constexpr ImGuiWindowFlags ROOT_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoScrollbar;
constexpr ImGuiWindowFlags CHILD_FLAGS = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

struct BenchText {
    std::string content;
};

// The tabs in the tree refer to tiles by this string, so the tree and the tile list must both get
// it from here. Group 2, tab 3 gives "t2_3", and its title is "Tile 19" (2 * 8 + 3).
std::string tile_id(int g, int t) { return "t" + std::to_string(g) + "_" + std::to_string(t); }
std::string title(int g, int t) { return "Tile " + std::to_string(g * TABS + t); }
std::string content(const std::string& title) { return "Text of " + title; }

// A balanced tree over groups [lo, hi), alternating side by side and stacked.
LayoutNodeSpec spec_tree(int lo, int hi, bool side_by_side) {
    // The range must hold at least one group: an empty one would miss this case and recurse
    // without end.
    if (hi - lo == 1) {
        std::vector<std::string> ids;
        for (int t = 0; t < TABS; ++t) ids.push_back(tile_id(lo, t));
        return Tabs(ids);
    }
    // Eight groups halve to 4, 2 and 1, giving three levels of splits: side by side, stacked, side
    // by side.
    const int mid = (lo + hi) / 2;
    return SplitSpec{.axis = side_by_side ? Axis::X : Axis::Y,
                     .ratio = 0.5,
                     .first = spec_tree(lo, mid, !side_by_side),
                     .second = spec_tree(mid, hi, !side_by_side)};
}

Blueprint blueprint() {
    std::vector<TileLike> tiles;
    for (int g = 0; g < GROUPS; ++g)
        for (int t = 0; t < TABS; ++t) {
            tiles.emplace_back(TileSpec{.id = tile_id(g, t), .kind = "text", .title = title(g, t)});
        }
    return Blueprint(std::move(tiles), spec_tree(0, GROUPS, true));
}

// ------------------------------------------------------------------ the plain layout

struct PlainPane {
    std::vector<std::string> labels;  // "title##tab_n"
    std::string text;                 // the active tile's
};

// Holds every string the plain layout draws, so that drawing a frame formats no text of its own.
struct Plain {
    std::vector<PlainPane> panes;
    std::vector<std::string> ids;  // per split, in drawing order: "##a_k", "##s_k", "##b_k"
};

Plain make_plain() {
    Plain p;
    for (int g = 0; g < GROUPS; ++g) {
        PlainPane pane;
        // Dear ImGui hides what follows "##" but hashes the whole label into the button's ID.
        for (int t = 0; t < TABS; ++t) pane.labels.push_back(title(g, t) + "##tab_" + std::to_string(g * TABS + t));
        // Tab 0 stands as the active tile of every group.
        pane.text = content(title(g, 0));
        p.panes.push_back(std::move(pane));
    }
    // A binary tree with GROUPS leaves has GROUPS - 1 splits, so 8 groups need 7 splits and 21
    // strings.
    for (int k = 0; k < GROUPS - 1; ++k) {
        p.ids.push_back("##a_" + std::to_string(k));
        p.ids.push_back("##s_" + std::to_string(k));
        p.ids.push_back("##b_" + std::to_string(k));
    }
    return p;
}

void plain_pane(const PlainPane& pane, int g, float w, float h) {
    ix::Id id(g);
    // A pane lower than 26 pixels gives its whole height to the title row.
    const float th = std::min(26.0f, h);
    {
        ix::Child bar("##title", ImVec2(w, th), {.window_flags = ImGuiWindowFlags_NoScrollbar});
        // The tab buttons' shape as the default theme draws them.
        const ix::VarEntry shape[] = {{ImGuiStyleVar_FrameRounding, 2.0f}, {ImGuiStyleVar_FramePadding, ImVec2(5, 3)}};
        ix::Styles row({}, shape);
        for (int t = 0; t < TABS; ++t) {
            if (t > 0) ImGui::SameLine();
            ImGui::Button(pane.labels[static_cast<std::size_t>(t)].c_str(), ImVec2(60.0f, th));
        }
    }
    // The floor of 1 matters because Dear ImGui reads a child size of 0 as "fill the remaining
    // space" and a negative one as an offset from the far edge.
    ix::Child body("##content", ImVec2(w, std::max(1.0f, h - th)), {.window_flags = CHILD_FLAGS});
    ImGui::TextUnformatted(pane.text.c_str());
}

// Draws groups [lo, hi) in w by h pixels, first half before second. `split` is shared by the whole
// recursion and numbers the splits in the order they are entered: the root is 0, the left half
// takes 1 to 3 and the right half 4 to 6.
void plain_node(const Plain& p, int lo, int hi, bool side_by_side, float w, float h, int& split) {
    if (hi - lo == 1) {
        plain_pane(p.panes[static_cast<std::size_t>(lo)], lo, w, h);
        return;
    }
    const int mid = (lo + hi) / 2;
    // Taken before recursing, since the nested calls advance `split`; the splitter and second
    // child below still need this split's own three ids.
    const std::size_t k = static_cast<std::size_t>(split++) * 3;
    const float extent = side_by_side ? w : h;
    // Each side gives up half of the 4-pixel splitter: 1600 becomes 798 + 4 + 798. Two levels
    // further down, a pane is 397 by 448.
    const float part = std::max(1.0f, extent * 0.5f - 2.0f);
    // Without zero spacing, stacked children and their splitter would be pushed apart and overrun
    // `h`.
    ix::StyleVar spacing(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const ImVec2 child = side_by_side ? ImVec2(part, h) : ImVec2(w, part);
    {
        ix::Child a(p.ids[k].c_str(), child, {.window_flags = CHILD_FLAGS});
        plain_node(p, lo, mid, !side_by_side, child.x, child.y, split);
    }
    if (side_by_side) ImGui::SameLine(0, 0);
    ImGui::InvisibleButton(p.ids[k + 1].c_str(), side_by_side ? ImVec2(4, h) : ImVec2(w, 4));
    if (side_by_side) ImGui::SameLine(0, 0);
    {
        ix::Child b(p.ids[k + 2].c_str(), child, {.window_flags = CHILD_FLAGS});
        plain_node(p, mid, hi, !side_by_side, child.x, child.y, split);
    }
}

void draw_plain(const Plain& p) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(DISPLAY);
    if (ix::Window w("##plain_root", nullptr, ROOT_FLAGS); w) {
        // Restarts at 0 each frame, so every split keeps its ids and Dear ImGui finds the same
        // child windows again.
        int split = 0;
        plain_node(p, 0, GROUPS, true, DISPLAY.x, DISPLAY.y, split);
    }
}

// ------------------------------------------------------------------ the pane manager

struct Panes {
    // Members are destroyed in reverse order, so `ui` goes before the world and registry it was
    // built with.
    World world;
    TileRegistry registry;
    std::unique_ptr<TilesUI> ui;

    Panes() {
        registry.register_kind(
            "text",
            [](TileBuildContext& ctx) {
                // The text is composed once here and stored on the entity; the render callback
                // below only looks it up, as the plain layout reads its stored string.
                const Entity e = ctx.world.create();
                ctx.world.add(e, std::make_shared<BenchText>(BenchText{content(ctx.spec.title)}));
                return e;
            },
            [](TileRenderContext& ctx) {
                ImGui::TextUnformatted(ctx.world.get<BenchText>(ctx.entity).content.c_str());
            });
        ui = std::make_unique<TilesUI>(world, registry);
        ui->set_blueprint(blueprint());
    }
};

void report_allocations(benchmark::State& state, std::int64_t allocations, benchmark::IterationCount frames) {
    // The floor of 1 avoids dividing by zero when no frame was run.
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<benchmark::IterationCount>(frames, 1));
}

void BM_PaneManager(benchmark::State& state) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    Panes panes;
    gui.io().MousePos = ImVec2(400, 300);  // over a tile: the hover upkeep runs too
    for (int i = 0; i < 8; ++i) gui.frame([&] { panes.ui->render(); });
    // Read after the warm-up, so allocations for first-time window state and growing buffers are
    // left out of the per-frame figure.
    const std::int64_t before = mosaro::bench::allocation_count();
    for (auto _ : state) gui.frame([&] { panes.ui->render(); });
    report_allocations(state, mosaro::bench::allocation_count() - before, state.iterations());
}

void BM_PlainChildWindows(benchmark::State& state) {
    mosaro::bench::count_imgui_allocations();
    mosaro::testing::GuiHarness gui({.display_size = DISPLAY});
    const Plain plain = make_plain();
    gui.io().MousePos = ImVec2(400, 300);
    for (int i = 0; i < 8; ++i) gui.frame([&] { draw_plain(plain); });
    const std::int64_t before = mosaro::bench::allocation_count();
    for (auto _ : state) gui.frame([&] { draw_plain(plain); });
    report_allocations(state, mosaro::bench::allocation_count() - before, state.iterations());
}

void BM_PaneVsPlainRatio(benchmark::State& state) {
    mosaro::testing::GuiHarness pane_gui({.display_size = DISPLAY});
    Panes panes;
    mosaro::testing::GuiHarness plain_gui({.display_size = DISPLAY});
    const Plain plain = make_plain();
    pane_gui.io().MousePos = plain_gui.io().MousePos = ImVec2(400, 300);
    for (int i = 0; i < 8; ++i) {
        pane_gui.frame([&] { panes.ui->render(); });
        plain_gui.frame([&] { draw_plain(plain); });
    }
    using Clock = std::chrono::steady_clock;
    // Sums over all iterations, so the ratio compares total times and is not a mean of per-frame
    // ratios: 2.6 s against 2.0 s reports 1.3.
    Clock::duration pane_time{}, plain_time{};
    for (auto _ : state) {
        // Timing the two frames back to back lets slow changes, such as in processor speed, fall
        // on both layouts alike. `t1` both ends the first span and starts the second.
        const auto t0 = Clock::now();
        pane_gui.frame([&] { panes.ui->render(); });
        const auto t1 = Clock::now();
        plain_gui.frame([&] { draw_plain(plain); });
        pane_time += t1 - t0;
        plain_time += Clock::now() - t1;
    }
    // The tiny lower bound keeps the division defined if no plain time was gathered.
    state.counters["ratio"] = std::chrono::duration<double>(pane_time).count() /
                              std::max(1e-12, std::chrono::duration<double>(plain_time).count());
}

}  // namespace

BENCHMARK(BM_PaneManager)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainChildWindows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaneVsPlainRatio)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
