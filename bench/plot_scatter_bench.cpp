// Frame cost of a scatter of an ordinary noisy signal: x = i, y = sin(0.001 i)
// plus noise drawn uniformly from [0, 0.5], every point in view of a plot
// area of 1400 x 800 units, default markers (the item's own opaque colour),
// in a headless Dear ImGui frame whose renderer can offset vertices, as the
// OpenGL back end can.
//
// Cases Scatter/<n>/scale<s>: n points (10,000, 100,000 and 1,000,000) at
// framebuffer scale s (1; and 2, a HiDPI screen, where the same plot has
// four times the pixels); .../see_through: markers of one colour at alpha
// 0.5, each darkening what lies under it. The benchmark's time is the whole
// frame (NewFrame ... Render); compare builds by its CPU time, which is the
// thread's, running the two programs in alternating rounds on a quiet
// machine and taking medians.
//
// Counters per frame:
//   item_ms      the PlotScatter call alone (wall clock)
//   item_vtx     vertices it added
//   frame_vtx    vertices of the whole frame
//   peak_rss_mb  the process's peak resident memory so far (run one case
//                alone, with a filter, to read a case's own)

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace pc = mosaro::plot_canvas;

constexpr float AREA_W = 1400, AREA_H = 800;
constexpr int SETTLING_FRAMES = 10;

struct Signal {
    std::vector<double> xs, ys;
};

const Signal& signal(int n) {
    static Signal s;
    if (static_cast<int>(s.xs.size()) == n) return s;
    s = Signal{};  // the old points go before the new are made
    s.xs.resize(static_cast<std::size_t>(n));
    s.ys.resize(s.xs.size());
    unsigned long long state = 2024;
    for (std::size_t i = 0; i < s.xs.size(); ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 * 0.5;
        s.xs[i] = static_cast<double>(i);
        s.ys[i] = std::sin(0.001 * static_cast<double>(i)) + noise;
    }
    return s;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_Scatter(benchmark::State& state, int n, float scale, bool see_through) {
    const Signal& s = signal(n);
    mosaro::testing::GuiHarness gui(mosaro::testing::GuiHarnessOptions{.display_size = ImVec2(1600, 1000)});
    gui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    gui.io().DisplayFramebufferScale = ImVec2(scale, scale);
    pc::Context* plots = pc::CreateContext();
    pc::SetCurrentContext(plots);
    double item_ms = 0;
    int item_vtx = 0;
    auto ui = [&] {
        pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
        if (pc::BeginPlot("##scatter", ImVec2(AREA_W, AREA_H), pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
            pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
            pc::SetupAxisLimits(pc::Axis_X1, 0, n - 1, pc::Cond_Always);
            pc::SetupAxisLimits(pc::Axis_Y1, -1, 1.5, pc::Cond_Always);
            const ImDrawList* dl = pc::GetPlotDrawList();
            const int before = dl->VtxBuffer.Size;
            if (see_through) {
                pc::PushStyleColor(pc::Col_MarkerFill, ImVec4(0.2f, 0.8f, 0.3f, 0.5f));
                pc::PushStyleColor(pc::Col_MarkerOutline, ImVec4(0.2f, 0.8f, 0.3f, 0.5f));
            }
            const auto t0 = std::chrono::steady_clock::now();
            pc::PlotScatter("signal", s.xs.data(), s.ys.data(), n);
            item_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (see_through) pc::PopStyleColor(2);
            item_vtx = dl->VtxBuffer.Size - before;
            pc::EndPlot();
        }
        pc::PopStyleVar();
    };
    for (int i = 0; i < SETTLING_FRAMES; ++i) gui.frame_in_window(ui);
    item_ms = 0;
    for (auto _ : state) gui.frame_in_window(ui);
    state.counters["item_ms"] = item_ms / static_cast<double>(state.iterations());
    state.counters["item_vtx"] = item_vtx;
    state.counters["frame_vtx"] = gui.draw_data()->TotalVtxCount;
    state.counters["peak_rss_mb"] = peak_rss_mb();
    pc::DestroyContext(plots);
}

}  // namespace

int main(int argc, char** argv) {
    for (const bool see_through : {false, true}) {
        for (const float scale : {1.0f, 2.0f}) {
            for (const int n : {10'000, 100'000, 1'000'000}) {
                const std::string name = "Scatter/" + std::to_string(n) + "/scale" +
                                         std::to_string(static_cast<int>(scale)) + (see_through ? "/see_through" : "");
                benchmark::RegisterBenchmark(name.c_str(), BM_Scatter, n, scale, see_through)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
