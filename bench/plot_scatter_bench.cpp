// Frame cost of a scatter in a plot area of 1400 x 800 units, in a headless
// Dear ImGui frame whose renderer can offset vertices, as the OpenGL back
// end can.
//
// Cases Scatter/<data>/<n>/scale<s>/<style>[/r<radius>][/aa_off][/plot<w>x<h>]:
//   data   noisy      an ordinary noisy signal: x = i, y = sin(0.001 i) plus
//                     noise drawn uniformly from [0, 0.5], every point in view
//          smooth     a dense curve: x = i, y = sin(1e-5 i), every point in view
//          shuffled   the noisy signal's points in a shuffled order
//          one_pixel  every point within one pixel of the framebuffer
//          zoomed     the noisy signal, a hundredth of it in view
//   n      points: 10,000, 100,000, 1,000,000; the noisy signal also 10,000,000
//   s      framebuffer scale: 1, or 2 (a HiDPI screen, where the same plot
//          has four times the pixels)
//   style  default        the item's own opaque colour, radius 4, outline 1
//          see_through50  one colour at alpha 0.5, each marker darkening
//                         what lies under it
//          see_through30  the same at alpha 0.3
//          white_outline  the item's own fill under a white outline
//          see_through_outline  a fill at alpha 0.5 under an opaque outline
//                         of the same colour
//   radius marker radius in units, 4 unless named (1, 2, 20, and 10 to 46.6
//          for large markers)
//   aa_off Dear ImGui's anti-aliasing of fills and lines turned off (on
//          unless named)
//   plot   the plot area in units, 1400 x 800 unless named
// The full matrix of data, counts and styles runs at radius 4 with
// anti-aliasing; radius and anti-aliasing are swept on the noisy signal at
// 100,000 and 1,000,000 points.
// The benchmark's time is the whole frame (NewFrame ... Render); compare
// builds by its CPU time, which is the thread's, running the programs in
// alternating rounds on a quiet machine and taking medians.
//
// Counters per frame:
//   item_ms      the PlotScatter call alone (wall clock)
//   item_vtx     vertices it added
//   frame_vtx    vertices of the whole frame
//   peak_rss_mb  the process's peak resident memory so far (run one case
//                alone, with a filter, to read a case's own)
//   item_hash    a 32-bit hash of the vertices and indices the item added in
//                the second frame (the same in two builds: the same draw
//                list, to the bit)

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "support/draw_list_hash.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace pc = mosaro::plot_canvas;

constexpr float AREA_W = 1400, AREA_H = 800;
constexpr int SETTLING_FRAMES = 10;
constexpr double SETTLING_SECONDS = 1.0;  // ...or fewer frames (at least 2) for cases this slow

enum class Data { Noisy, Smooth, Shuffled, OnePixel, Zoomed };
enum class Style { Default, SeeThrough50, SeeThrough30, WhiteOutline, SeeThroughOutline };

// A case and its part of the benchmark's name.
template <class E>
struct Named {
    E value;
    const char* name;
};
constexpr Named<Data> DATA[] = {{Data::Noisy, "noisy"},
                                {Data::Smooth, "smooth"},
                                {Data::Shuffled, "shuffled"},
                                {Data::OnePixel, "one_pixel"},
                                {Data::Zoomed, "zoomed"}};
constexpr Named<Style> STYLES[] = {{Style::Default, "default"},
                                   {Style::SeeThrough50, "see_through50"},
                                   {Style::SeeThrough30, "see_through30"},
                                   {Style::WhiteOutline, "white_outline"},
                                   {Style::SeeThroughOutline, "see_through_outline"}};

// How a case draws its markers, beyond its data and style.
struct Look {
    float radius = 4.0f;
    bool anti_aliased = true;
    float width = AREA_W, height = AREA_H;  // the plot area (units)
};

struct Signal {
    Data data = Data::Noisy;
    std::vector<double> xs, ys;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;  // the view
};

double uniform(unsigned long long& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
}

const Signal& signal(Data data, int n) {
    static Signal s;
    if (s.data == data && static_cast<int>(s.xs.size()) == n) return s;
    s = Signal{};  // the old points go before the new are made
    s.data = data;
    s.xs.resize(static_cast<std::size_t>(n));
    s.ys.resize(s.xs.size());
    unsigned long long state = 2024;
    const double last = n - 1;
    s.x0 = 0;
    s.x1 = last;
    s.y0 = -1;
    s.y1 = 1.5;
    for (std::size_t i = 0; i < s.xs.size(); ++i) {
        const auto x = static_cast<double>(i);
        s.xs[i] = x;
        switch (data) {
        case Data::Smooth: s.ys[i] = std::sin(1e-5 * x); break;
        case Data::OnePixel:
            // Within the pixel at the middle of the plot (the view is the
            // plot's units: a unit is a pixel at scale 1, two at scale 2).
            s.xs[i] = 700.25 + 0.4 * uniform(state);
            s.ys[i] = 400.25 + 0.4 * uniform(state);
            break;
        default: s.ys[i] = std::sin(0.001 * x) + uniform(state) * 0.5; break;
        }
    }
    if (data == Data::Smooth) s.y0 = -1.1, s.y1 = 1.1;
    if (data == Data::OnePixel) s.x0 = 0, s.x1 = AREA_W, s.y0 = 0, s.y1 = AREA_H;
    if (data == Data::Zoomed) s.x0 = 0.495 * last, s.x1 = 0.505 * last;
    if (data == Data::Shuffled) {
        for (std::size_t i = s.xs.size(); i > 1; --i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::size_t j = static_cast<std::size_t>((state >> 33) % i);
            std::swap(s.xs[i - 1], s.xs[j]);
            std::swap(s.ys[i - 1], s.ys[j]);
        }
    }
    return s;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_Scatter(benchmark::State& state, Data data, int n, float scale, Style style, Look look) {
    const Signal& s = signal(data, n);
    mosaro::testing::GuiHarness gui(mosaro::testing::GuiHarnessOptions{.display_size = ImVec2(1600, 1000)});
    gui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    gui.io().DisplayFramebufferScale = ImVec2(scale, scale);
    ImGuiStyle& imgui_style = ImGui::GetStyle();
    imgui_style.AntiAliasedFill = look.anti_aliased;
    imgui_style.AntiAliasedLines = look.anti_aliased;
    imgui_style.AntiAliasedLinesUseTex = look.anti_aliased;
    pc::Context* plots = pc::CreateContext();
    pc::SetCurrentContext(plots);
    double item_ms = 0;
    int item_vtx = 0;
    std::uint32_t item_hash = 0;
    bool take_hash = false;  // in a settling frame, out of the timed ones
    auto ui = [&] {
        pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
        if (pc::BeginPlot("##scatter", ImVec2(look.width, look.height), pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
            pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
            pc::SetupAxisLimits(pc::Axis_X1, s.x0, s.x1, pc::Cond_Always);
            pc::SetupAxisLimits(pc::Axis_Y1, s.y0, s.y1, pc::Cond_Always);
            const ImDrawList* dl = pc::GetPlotDrawList();
            const int before = dl->VtxBuffer.Size, idx_before = dl->IdxBuffer.Size;
            int colors = 0;
            if (style == Style::SeeThrough50 || style == Style::SeeThrough30) {
                const ImVec4 green(0.2f, 0.8f, 0.3f, style == Style::SeeThrough50 ? 0.5f : 0.3f);
                pc::PushStyleColor(pc::Col_MarkerFill, green);
                pc::PushStyleColor(pc::Col_MarkerOutline, green);
                colors = 2;
            } else if (style == Style::WhiteOutline) {
                pc::PushStyleColor(pc::Col_MarkerOutline, ImVec4(1, 1, 1, 1));
                colors = 1;
            } else if (style == Style::SeeThroughOutline) {
                pc::PushStyleColor(pc::Col_MarkerFill, ImVec4(0.2f, 0.8f, 0.3f, 0.5f));
                pc::PushStyleColor(pc::Col_MarkerOutline, ImVec4(0.2f, 0.8f, 0.3f, 1.0f));
                colors = 2;
            }
            pc::PushStyleVar(pc::StyleVar_MarkerSize, look.radius);
            pc::PushStyleVar(pc::StyleVar_MarkerWeight, 1.0f);
            const auto t0 = std::chrono::steady_clock::now();
            pc::PlotScatter("signal", s.xs.data(), s.ys.data(), n);
            item_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            pc::PopStyleVar(2);
            pc::PopStyleColor(colors);
            item_vtx = dl->VtxBuffer.Size - before;
            if (take_hash) item_hash = mosaro::bench::draw_list_hash(*dl, before, idx_before);
            pc::EndPlot();
        }
        pc::PopStyleVar();
    };
    const auto settling = std::chrono::steady_clock::now();
    for (int i = 0; i < SETTLING_FRAMES; ++i) {
        take_hash = i == 1;
        gui.frame_in_window(ui);
        if (i >= 1 && std::chrono::duration<double>(std::chrono::steady_clock::now() - settling).count() >
                          SETTLING_SECONDS)
            break;
    }
    take_hash = false;
    item_ms = 0;
    for (auto _ : state) gui.frame_in_window(ui);
    state.counters["item_ms"] = item_ms / static_cast<double>(state.iterations());
    state.counters["item_vtx"] = item_vtx;
    state.counters["frame_vtx"] = gui.draw_data()->TotalVtxCount;
    state.counters["peak_rss_mb"] = peak_rss_mb();
    state.counters["item_hash"] = item_hash;
    pc::DestroyContext(plots);
}

void add(const std::string& name, Data data, int n, float scale, Style style, Look look) {
    benchmark::RegisterBenchmark(name.c_str(), BM_Scatter, data, n, scale, style, look)->Unit(benchmark::kMillisecond);
}

std::string case_name(const char* data, int n, float scale, const char* style) {
    return std::string("Scatter/") + data + "/" + std::to_string(n) + "/scale" + std::to_string(static_cast<int>(scale)) +
           "/" + style;
}

// A radius as it reads in a name: 46.6 as 46.6, 20 as 20.
std::string radius_name(float r) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(r));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Named<Data>& d : DATA) {
        for (const int n : {10'000, 100'000, 1'000'000, 10'000'000}) {
            if (n > 1'000'000 && d.value != Data::Noisy) continue;
            for (const float scale : {1.0f, 2.0f}) {
                for (const Named<Style>& st : STYLES)
                    add(case_name(d.name, n, scale, st.name), d.value, n, scale, st.value, {});
            }
        }
    }
    // Every style at the radii users pick, with and without anti-aliasing.
    for (const int n : {100'000, 1'000'000}) {
        for (const float scale : {1.0f, 2.0f}) {
            for (const Named<Style>& st : STYLES) {
                for (const float radius : {1.0f, 2.0f, 4.0f, 20.0f}) {
                    for (const bool aa : {true, false}) {
                        if (radius == 4.0f && aa) continue;  // the matrix's own case
                        std::string name = case_name("noisy", n, scale, st.name);
                        if (radius != 4.0f) name += "/r" + radius_name(radius);
                        if (!aa) name += "/aa_off";
                        add(name, Data::Noisy, n, scale, st.value, Look{.radius = radius, .anti_aliased = aa});
                    }
                }
            }
        }
    }
    // Small hard-edged markers in a shuffled order: the markers drawn first
    // lie all over the plot.
    for (const float scale : {1.0f, 2.0f})
        for (const Named<Style>& st : STYLES)
            for (const float radius : {1.0f, 2.0f})
                if (st.value != Style::SeeThrough30)
                    add(case_name("shuffled", 1'000'000, scale, st.name) + "/r" + radius_name(radius), Data::Shuffled,
                        1'000'000, scale, st.value, Look{.radius = radius});
    // Small markers of the other data: a dense curve, one pixel, zoomed in.
    for (const Named<Data>& d : DATA)
        if (d.value != Data::Noisy && d.value != Data::Shuffled)
            for (const float scale : {1.0f, 2.0f})
                for (const Named<Style>& st : STYLES)
                    for (const float radius : {1.0f, 2.0f})
                        if (st.value != Style::SeeThrough30)
                            add(case_name(d.name, 1'000'000, scale, st.name) + "/r" + radius_name(radius), d.value,
                                1'000'000, scale, st.value, Look{.radius = radius});
    // Ten million markers whose edges are hard, past the draw list's bound:
    // what the vertices drawn take (run a case alone to read its memory).
    for (const Named<Style>& st : STYLES)
        if (st.value != Style::SeeThrough30)
            add(case_name("noisy", 10'000'000, 1.0f, st.name) + "/r1", Data::Noisy, 10'000'000, 1.0f, st.value,
                Look{.radius = 1.0f});
    add(case_name("noisy", 10'000'000, 1.0f, "white_outline") + "/aa_off", Data::Noisy, 10'000'000, 1.0f,
        Style::WhiteOutline, Look{.anti_aliased = false});
    // Large see-through markers in a small plot: a marker's cost against its size.
    for (const float radius : {10.0f, 20.0f, 46.6f})
        add(case_name("noisy", 1'000'000, 1.0f, "see_through50") + "/r" + radius_name(radius) + "/plot700x400",
            Data::Noisy, 1'000'000, 1.0f, Style::SeeThrough50, Look{.radius = radius, .width = 700, .height = 400});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
