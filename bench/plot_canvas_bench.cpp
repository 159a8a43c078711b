// Frame cost of big lines in the plot layer: a headless Dear ImGui frame at
// 1920x1080 holding one exact-canvas plot of 1600x900 with one PlotLine.
//
// Cases: {values form, xs form} x {full view, zoomed to 1 %} x {random walk,
// sine with a NaN every 1,000 points}, at 1,000,000 points, plus 10,000-point
// lines for scale, and 2-point lines for the fixed cost of a plot (bare, and
// "decorated": title, axis labels, tick labels and a legend). Each case runs
// 20 warm-up frames, then timed frames.
//
// Counters per frame:
//   line_ms     the PlotLine call alone
//   line_vtx    vertices the PlotLine call added (bounded by the plot width)
//   frame_vtx   vertices of the whole frame
//   allocs      heap allocations during the frame (global operator new plus
//               Dear ImGui's allocator); 0 in a steady scene
// The benchmark's own time is the whole frame (NewFrame ... Render).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "support/alloc_counter.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace pc = mosaro::plot_canvas;

constexpr int WARM_UP_FRAMES = 20;
const ImVec2 DISPLAY(1920, 1080);
constexpr float PLOT_W = 1600, PLOT_H = 900;

enum Form { VALUES, XS };
enum Data { WALK, SINE };

struct Series {
    std::vector<double> xs, ys;
    double lo = 0, hi = 0;
};

Series make_series(int n, Data data) {
    Series s;
    s.xs.resize(static_cast<std::size_t>(n));
    s.ys.resize(static_cast<std::size_t>(n));
    unsigned long long state = 42;
    double y = 0;
    s.lo = INFINITY;
    s.hi = -INFINITY;
    for (int i = 0; i < n; ++i) {
        s.xs[static_cast<std::size_t>(i)] = i;
        if (data == WALK) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            y += static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        } else {
            y = (i % 1000 == 999) ? NAN : std::sin(i * 0.01);
        }
        s.ys[static_cast<std::size_t>(i)] = y;
        if (std::isfinite(y)) {
            s.lo = std::min(s.lo, y);
            s.hi = std::max(s.hi, y);
        }
    }
    return s;
}

const Series& series(int n, Data data) {
    static Series cache[2][2];
    Series& s = cache[n > 100'000 ? 1 : 0][data];
    if (static_cast<int>(s.ys.size()) != n) s = make_series(n, data);
    return s;
}

class Scene {
public:
    // Dear ImGui's allocator is set before the harness creates its context.
    Scene() : _gui((mosaro::bench::count_imgui_allocations(), mosaro::testing::GuiHarnessOptions{.display_size = DISPLAY})) {
        _plot = pc::CreateContext();
        pc::SetCurrentContext(_plot);
        _ui = [this] { _draw(); };
    }
    ~Scene() { pc::DestroyContext(_plot); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    struct Result {
        double line_ms = 0;
        int line_vtx = 0;
        int frame_vtx = 0;
        long long allocations = 0;
    };

    Result frame(const Series& s, int n, Form form, double x0, double x1, bool decorated) {
        _args = {&s, n, form, x0, x1, decorated};
        _result = {};
        const long long allocs_before = mosaro::bench::allocation_count();
        _gui.frame_in_window(_ui);
        _result.frame_vtx = ImGui::GetDrawData()->TotalVtxCount;
        _result.allocations = mosaro::bench::allocation_count() - allocs_before;
        return _result;
    }

private:
    void _draw() {
        const Series& s = *_args.series;
        const bool decorated = _args.decorated;
        if (!decorated) pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
        const pc::PlotFlags flags = decorated ? 0 : pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame;
        if (pc::BeginPlot(decorated ? "Bench##bench" : "##bench", ImVec2(PLOT_W, PLOT_H), flags)) {
            if (decorated)
                pc::SetupAxes("x", "y");
            else
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
            pc::SetupAxisLimits(pc::Axis_X1, _args.x0, _args.x1, pc::Cond_Always);
            pc::SetupAxisLimits(pc::Axis_Y1, s.lo, s.hi, pc::Cond_Always);
            ImDrawList* dl = pc::GetPlotDrawList();
            const int vtx = dl->VtxBuffer.Size;
            const auto t0 = std::chrono::steady_clock::now();
            if (_args.form == VALUES)
                pc::PlotLine("line", s.ys.data(), _args.n);
            else
                pc::PlotLine("line", s.xs.data(), s.ys.data(), _args.n);
            const auto t1 = std::chrono::steady_clock::now();
            _result.line_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            _result.line_vtx = dl->VtxBuffer.Size - vtx;
            pc::EndPlot();
        }
        if (!decorated) pc::PopStyleVar();
    }

    struct Args {
        const Series* series = nullptr;
        int n = 0;
        Form form = VALUES;
        double x0 = 0, x1 = 1;
        bool decorated = false;
    };

    mosaro::testing::GuiHarness _gui;
    pc::Context* _plot = nullptr;
    mosaro::testing::GuiHarness::UiFn _ui;
    Args _args;
    Result _result;
};

void BM_PlotLine(benchmark::State& state, Form form, bool zoomed, Data data, int n, bool decorated) {
    const Series& s = series(n, data);
    const double mid = n / 2.0;
    const double x0 = zoomed ? mid - 0.005 * n : 0;
    const double x1 = zoomed ? mid + 0.005 * n : n - 1.0;
    Scene scene;
    for (int i = 0; i < WARM_UP_FRAMES; ++i) scene.frame(s, n, form, x0, x1, decorated);
    double line_ms = 0;
    long long allocations = 0;
    Scene::Result last;
    for (auto _ : state) {
        last = scene.frame(s, n, form, x0, x1, decorated);
        line_ms += last.line_ms;
        allocations += last.allocations;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["line_ms"] = line_ms / frames;
    state.counters["line_vtx"] = last.line_vtx;
    state.counters["frame_vtx"] = last.frame_vtx;
    state.counters["allocs"] = static_cast<double>(allocations) / frames;
}

void register_one(Form form, bool zoomed, Data data, int n, bool decorated = false) {
    const std::string name = std::string("PlotLine/") + (form == VALUES ? "values" : "xs") + "/" +
                             (zoomed ? "zoom1pct" : "full") + "/" + (data == WALK ? "walk" : "sine_nan") + "/" +
                             std::to_string(n) + (decorated ? "/decorated" : "");
    benchmark::RegisterBenchmark(name.c_str(), BM_PlotLine, form, zoomed, data, n, decorated)
        ->Unit(benchmark::kMillisecond);
}

void register_all() {
    for (const int n : {1'000'000, 10'000}) {
        for (const Form form : {VALUES, XS}) {
            for (const bool zoomed : {false, true}) {
                for (const Data data : {WALK, SINE}) register_one(form, zoomed, data, n);
            }
        }
    }
    for (const Form form : {VALUES, XS}) {
        register_one(form, false, WALK, 2);
        register_one(form, false, WALK, 2, true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
