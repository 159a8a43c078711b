// Cost of lines and stairs in the plot layer: a headless Dear ImGui frame at
// 1920x1080 units holding one plot of 1600x900 units, without decorations,
// with one line or stairs item, every point in view.
//
// Cases: <Line|Stairs>/<data>/<form>/<n>/scale<s>/<aa|plain>
//   data   noisy: a random walk (every column holds a jagged stretch);
//          smooth: a slow sine (a column holds a short, nearly straight piece);
//          spikes: a small noise with a one-sample spike every 97 samples
//   form   values (y against the index) or xs (sorted xs given)
//   n      10,000, 100,000 and 1,000,000 points
//   scale  the framebuffer's pixels per unit (1, 1.2, 1.25, 1.5, 1.5006, 1.6, 2, 3):
//          a HiDPI screen, where the same plot has that many times the pixel columns
//   aa     anti-aliased lines (Dear ImGui's default), or plain quads
//
// Counters per frame:
//   item_cpu_ms  the item call in the thread's processor time (what to compare)
//   item_ms      the same in wall time
//   item_vtx     vertices the item call added
//   item_hash    a 32-bit hash of the vertices and indices the item call added
//                (the same in two builds: the same draw list, to the bit)
// The benchmark's own time is the whole frame (NewFrame ... Render).
//
// Comparing builds: run the binaries one after another in alternating rounds
// and take the median of item_cpu_ms per case.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "support/draw_list_hash.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace pc = mosaro::plot_canvas;

constexpr int WARM_UP_FRAMES = 5;
const ImVec2 DISPLAY(1920, 1080);
constexpr float PLOT_W = 1600, PLOT_H = 900;

enum Kind { LINE, STAIRS };
enum Data { NOISY, SMOOTH, SPIKES };
enum Form { VALUES, XS };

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
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        if (data == NOISY)
            y += u;
        else if (data == SMOOTH)
            y = std::sin(i * 6.283185307179586 * 3 / n);
        else
            y = i % 97 == 50 ? 10.0 : 0.1 * u;
        s.ys[static_cast<std::size_t>(i)] = y;
        s.lo = std::min(s.lo, y);
        s.hi = std::max(s.hi, y);
    }
    return s;
}

const Series& series(int n, Data data) {
    static std::vector<std::pair<std::pair<int, Data>, std::unique_ptr<Series>>> cache;
    for (const auto& [key, s] : cache)
        if (key.first == n && key.second == data) return *s;
    cache.emplace_back(std::pair(n, data), std::make_unique<Series>(make_series(n, data)));
    return *cache.back().second;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Case {
    Kind kind;
    Data data;
    Form form;
    int n;
    float scale;
    bool anti_aliased;
};

void BM_Line(benchmark::State& state, Case c) {
    const Series& s = series(c.n, c.data);
    mosaro::testing::GuiHarness gui(mosaro::testing::GuiHarnessOptions{.display_size = DISPLAY});
    gui.io().DisplayFramebufferScale = ImVec2(c.scale, c.scale);
    ImGui::GetStyle().AntiAliasedLines = c.anti_aliased;
    pc::Context* plot = pc::CreateContext();
    pc::SetCurrentContext(plot);
    double cpu_ms = 0, wall_ms = 0;
    int vtx = 0;
    std::uint32_t hash = 0;
    bool take_hash = false;  // in the last frame before the timed ones, out of their time
    auto ui = [&] {
        pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
        if (pc::BeginPlot("##bench", ImVec2(PLOT_W, PLOT_H), pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
            pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
            pc::SetupAxisLimits(pc::Axis_X1, 0, c.n - 1.0, pc::Cond_Always);
            pc::SetupAxisLimits(pc::Axis_Y1, s.lo, s.hi, pc::Cond_Always);
            ImDrawList* dl = pc::GetPlotDrawList();
            const int vtx0 = dl->VtxBuffer.Size, idx0 = dl->IdxBuffer.Size;
            const double cpu0 = thread_cpu_ms();
            const auto t0 = std::chrono::steady_clock::now();
            const int n = c.n;
            if (c.kind == LINE)
                c.form == VALUES ? pc::PlotLine("item", s.ys.data(), n) : pc::PlotLine("item", s.xs.data(), s.ys.data(), n);
            else
                c.form == VALUES ? pc::PlotStairs("item", s.ys.data(), n)
                                 : pc::PlotStairs("item", s.xs.data(), s.ys.data(), n);
            const auto t1 = std::chrono::steady_clock::now();
            cpu_ms += thread_cpu_ms() - cpu0;
            wall_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
            vtx = dl->VtxBuffer.Size - vtx0;
            if (take_hash) hash = mosaro::bench::draw_list_hash(*dl, vtx0, idx0);
            pc::EndPlot();
        }
        pc::PopStyleVar();
    };
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        take_hash = i == WARM_UP_FRAMES - 1;
        gui.frame_in_window(ui);
    }
    take_hash = false;
    cpu_ms = wall_ms = 0;
    for (auto _ : state) gui.frame_in_window(ui);
    const double frames = static_cast<double>(state.iterations());
    state.counters["item_cpu_ms"] = cpu_ms / frames;
    state.counters["item_ms"] = wall_ms / frames;
    state.counters["item_vtx"] = vtx;
    state.counters["item_hash"] = hash;
    pc::DestroyContext(plot);
}

void register_all() {
    for (const Kind kind : {LINE, STAIRS})
        for (const Data data : {NOISY, SMOOTH, SPIKES})
            for (const Form form : {VALUES, XS})
                for (const int n : {10'000, 100'000, 1'000'000})
                    for (const float scale : {1.0f, 1.2f, 1.25f, 1.5f, 1.5006f, 1.6f, 2.0f, 3.0f})
                        for (const bool aa : {true, false}) {
                            char name[160];
                            std::snprintf(name, sizeof name, "%s/%s/%s/%d/scale%g/%s", kind == LINE ? "Line" : "Stairs",
                                          data == NOISY ? "noisy" : data == SMOOTH ? "smooth" : "spikes",
                                          form == VALUES ? "values" : "xs", n, static_cast<double>(scale),
                                          aa ? "aa" : "plain");
                            benchmark::RegisterBenchmark(name, BM_Line, Case{kind, data, form, n, scale, aa})
                                ->Unit(benchmark::kMillisecond);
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
