// Frame cost of the segment annotator with big data: a headless Dear ImGui
// frame at 1920x1080 whose host window holds one annotator with 3 series of
// 1,000,000 samples (random walks) and 10,000 segments, all in view, zoomed
// (Ctrl + wheel over the plot) to 1 % of the samples, and zoomed with a
// segment selected (a right click), which the legend, the highlight and the
// state mirror show. Each case runs 20 warm-up frames, then timed frames.
//
// Counters per frame:
//   frame_vtx   vertices of the whole frame (bounded by the plot's width, not
//               by samples or segments; segments outside the view draw none)
//   allocs      heap allocations during the frame (global operator new plus
//               Dear ImGui's allocator); 0 once warm
// The benchmark's own time is the whole frame (NewFrame ... Render).
//
// Labelling between frames: 10,000 calls of set_label_for_range on an
// annotator of 1,000,000 samples whose labels start over (one call over all
// samples) each time, either sweeping left to right (ranges of 100 samples,
// labels cycling through five: 10,000 segments at the end) or at random
// places (widths of 1 to 200 samples, labels from five: about 11,500
// segments at the end). The time is that of all the calls; counter:
//   segments    segments at the end

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/custom/segment_annotator.hpp"
#include "support/alloc_counter.hpp"
#include "support/gui_harness.hpp"

namespace {

using namespace mosaro;
namespace pc = mosaro::plot_canvas;

constexpr int WARM_UP_FRAMES = 20;
constexpr int SAMPLES = 1'000'000;
constexpr int SERIES = 3;
constexpr int SEGMENTS = 10'000;
const ImVec2 DISPLAY(1920, 1080);

std::vector<std::vector<double>> walk_rows() {
    std::vector<std::vector<double>> rows(SAMPLES, std::vector<double>(SERIES));
    unsigned long long state = 42;
    double y[SERIES] = {};
    for (int i = 0; i < SAMPLES; ++i) {
        for (int j = 0; j < SERIES; ++j) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            y[j] += static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
            rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = y[j] + 40.0 * j;
        }
    }
    return rows;
}

class Scene {
public:
    Scene()
        : _gui((mosaro::bench::count_imgui_allocations(), mosaro::testing::GuiHarnessOptions{.display_size = DISPLAY})),
          _ann(std::make_shared<SegmentAnnotator>()) {
        _gui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        _plot = pc::CreateContext();
        pc::SetCurrentContext(_plot);
        _ann->set_data(walk_rows(), std::vector<std::string>{"hip", "knee", "ankle"});
        // 10,000 equal segments, labels cycling through five so that neighbours differ.
        const int width = SAMPLES / SEGMENTS;
        for (int k = 0; k < SEGMENTS; ++k) _ann->set_label_for_range(k * width, (k + 1) * width, k % 5);
        _ctx = WidgetRenderContext{.theme = std::make_shared<const Theme>(theme_dark()),
                                   .entity = 1,
                                   .available = DISPLAY,
                                   .state = std::make_shared<StateMap>()};
        _gui.set_ui_in_window([this] { _ann->render(_ctx); });
    }
    ~Scene() { pc::DestroyContext(_plot); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Zooms the sample axis about the middle of the plot to `fraction` of the samples.
    void zoom_to(double fraction) {
        _gui.step(2);
        const ImVec2 middle(DISPLAY.x * 0.55f, DISPLAY.y * 0.5f);
        _gui.set_modifiers(ImGuiKeyModFlags_Ctrl);
        _gui.hover(middle);
        _gui.wheel(middle, static_cast<float>(std::log(fraction) / std::log(0.85)));
        _gui.set_modifiers(0);
        _gui.move_mouse(ImVec2(-1000, -1000));
    }

    // Selects the segment under the middle of the plot.
    void select_middle() {
        const ImVec2 middle(DISPLAY.x * 0.55f, DISPLAY.y * 0.5f);
        _gui.click(middle, ImGuiMouseButton_Right);
        _gui.move_mouse(ImVec2(-1000, -1000));
    }
    bool has_selection() const { return _ann->active_range().has_value(); }

    struct Result {
        int frame_vtx = 0;
        long long allocations = 0;
    };
    Result frame() {
        const long long before = mosaro::bench::allocation_count();
        _gui.step();
        return {ImGui::GetDrawData()->TotalVtxCount, mosaro::bench::allocation_count() - before};
    }
    double view_width() const { return _ann->internal_state().view.xmax - _ann->internal_state().view.xmin; }
    std::size_t segments() const { return _ann->get_segments().size(); }

private:
    mosaro::testing::GuiHarness _gui;
    pc::Context* _plot = nullptr;
    std::shared_ptr<SegmentAnnotator> _ann;
    WidgetRenderContext _ctx;
};

enum class View { all, zoomed, zoomed_selected };

void BM_AnnotatorFrame(benchmark::State& state, View view) {
    static Scene* scene = nullptr;  // built once: loading a million rows is not what is measured
    if (!scene) scene = new Scene();
    static bool is_zoomed = false;
    if (view != View::all && !is_zoomed) {
        scene->zoom_to(0.01);
        is_zoomed = true;
    }
    if (view == View::zoomed_selected && !scene->has_selection()) {
        scene->select_middle();
        if (!scene->has_selection()) state.SkipWithError("the right click selected nothing");
    }
    for (int i = 0; i < WARM_UP_FRAMES; ++i) scene->frame();
    long long allocations = 0;
    Scene::Result last;
    for (auto _ : state) {
        last = scene->frame();
        allocations += last.allocations;
    }
    state.counters["frame_vtx"] = last.frame_vtx;
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["view_samples"] = scene->view_width();
    state.counters["segments"] = static_cast<double>(scene->segments());
}

enum class Labelling { sweep, random };

void BM_LabelRanges(benchmark::State& state, Labelling how) {
    constexpr int CALLS = 10'000;
    static SegmentAnnotator* annotator = nullptr;  // loaded once: loading is not what is measured
    if (!annotator) {
        annotator = new SegmentAnnotator();
        annotator->set_data(std::vector<std::vector<double>>(SAMPLES, std::vector<double>{0.0}));
    }
    unsigned long long seed = 0;
    auto next = [&seed](unsigned long long bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::int64_t>((seed >> 33) % bound);
    };
    for (auto _ : state) {
        seed = 7;  // the same calls every time
        annotator->set_label_for_range(0, SAMPLES, -1);
        for (int k = 0; k < CALLS; ++k) {
            if (how == Labelling::sweep) {
                annotator->set_label_for_range(k * 100LL, (k + 1) * 100LL, k % 5);
            } else {
                const std::int64_t start = next(SAMPLES);
                annotator->set_label_for_range(start, start + 1 + next(200), next(5));
            }
        }
    }
    state.counters["segments"] = static_cast<double>(annotator->get_segments().size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_LabelRanges, sweep_10k_calls, Labelling::sweep)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LabelRanges, random_10k_calls, Labelling::random)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnnotatorFrame, all_in_view, View::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnnotatorFrame, zoomed_1pct, View::zoomed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AnnotatorFrame, zoomed_1pct_selected, View::zoomed_selected)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
