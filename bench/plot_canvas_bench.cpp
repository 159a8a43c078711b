// Frame cost of big items in the plot layer: a headless Dear ImGui frame at
// 1920x1080 holding one exact-canvas plot of 1600x900 with one item.
//
// PlotLine cases: {values form, xs form} x {full view, zoomed to 1 %} x
// {random walk, sine with a NaN every 1,000 points}, at 1,000,000 points,
// plus 10,000-point lines for scale, and 2-point lines for the fixed cost of a
// plot (bare, and "decorated": title, axis labels, tick labels and a legend).
// PlotLine/.../scale2: the same at framebuffer scale 2 (a HiDPI screen, where
// the same plot has twice the pixel columns).
//
// Item cases (Item/<kind>/<n>): a scatter of a noisy sine (x sorted, y a sine
// plus noise), bars and shaded areas over a random walk (values form, xs form,
// and the shaded area between two curves), at 10,000 and 1,000,000 points,
// all in view; the renderer can offset vertices, as the OpenGL back end does.
// Item/bars_wide[_see_through]/<width>/1000000: a million bars 1e5, 1e6 or
// 1e300 wide in a view 10 wide, opaque or see-through (Item/bars/10000 is
// the frame to hold them against).
// Item/bars_shuffled/<n>: the bars of Item/bars_xs with their xs in a shuffled
// order (the same picture), against Item/bars_every_shape/<n>, the same bars
// drawn one AddRectFilled each as a renderer that leaves nothing out draws them.
// Item/<bars_xs|shaded_xs>_nan_x/<n>: Item/bars_xs and Item/shaded_xs with one
// x in the middle not a number.
// Item/histogram/<bins>: a histogram of 1,000,000 values of the random walk
// in that many bins; Item/histogram_distinct/<bins>: of 1,000,000 distinct
// values (0, 1, 2, ...).
// Fills at a framebuffer scale (Fill/<kind>/<n>/scale<s>[/opaque]): the walk
// of Item/bars_xs as bars against the index (bars), at xs (bars_xs) and at
// xs in a shuffled order (bars_shuffled, the same picture), as shaded areas
// (shaded, shaded_xs, shaded_between) and as a histogram of n values in
// n / 100 bins, at scale 1 and 2 (a HiDPI screen: the same plot in units,
// four times the pixels), in a fill of alpha 0.5, where a pixel under k
// shapes shows the fill laid k times; bars also opaque.
// With --huge, a 10,000,000-point scatter too (run it alone, with a filter:
// its peak_rss_mb is the process's).
//
// Widget cases (Widget/smooth/<n>): the plot widget drawing one line of n
// points smoothed with 256 samples per segment, in full view; Widget/ticks/1000
// draws 1,000 points as they are, fitted once, with ticks of its own.
//
// Each case runs 20 warm-up frames, then timed frames.
//
// Counters per frame:
//   line_ms     the PlotLine call alone (item_ms: the item call)
//   line_cpu_ms the same in the thread's processor time (item_cpu_ms)
//   line_vtx    vertices the PlotLine call added (item_vtx: the item call)
//   frame_vtx   vertices of the whole frame
//   allocs      heap allocations during the frame (global operator new plus
//               Dear ImGui's allocator); 0 in a steady scene
//   peak_rss_mb the process's peak resident memory after the case (item and fill cases)
// The benchmark's own time is the whole frame (NewFrame ... Render).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/theme.hpp"
#include "mosaro/widgets/plot.hpp"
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

// One frame at a time of a plot drawn by `body` in the host window; the body
// times its item call into the result (see timed()).
class Scene {
public:
    struct Result {
        double item_ms = 0;
        double item_cpu_ms = 0;
        int item_vtx = 0;
        int frame_vtx = 0;
        long long allocations = 0;
    };
    using Body = std::function<void(Result&)>;

    // Dear ImGui's allocator is set before the harness creates its context.
    // vertex_offsets: the renderer can offset vertices, as the OpenGL back
    // end does, so a draw list may pass 65,536 vertices.
    // scale: the framebuffer's pixels per unit.
    explicit Scene(Body body, bool vertex_offsets = false, float scale = 1)
        : _gui((mosaro::bench::count_imgui_allocations(), mosaro::testing::GuiHarnessOptions{.display_size = DISPLAY})),
          _body(std::move(body)) {
        if (vertex_offsets) _gui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        _gui.io().DisplayFramebufferScale = ImVec2(scale, scale);
        _plot = pc::CreateContext();
        pc::SetCurrentContext(_plot);
        _ui = [this] { _body(_result); };
    }
    ~Scene() { pc::DestroyContext(_plot); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Result frame() {
        _result = {};
        const long long allocs_before = mosaro::bench::allocation_count();
        _gui.frame_in_window(_ui);
        _result.frame_vtx = ImGui::GetDrawData()->TotalVtxCount;
        _result.allocations = mosaro::bench::allocation_count() - allocs_before;
        return _result;
    }

private:
    mosaro::testing::GuiHarness _gui;
    Body _body;
    pc::Context* _plot = nullptr;
    mosaro::testing::GuiHarness::UiFn _ui;
    Result _result;
};

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The item call `draw` makes inside the open plot: its time and the vertices it adds.
template <class Draw>
void timed(Scene::Result& r, Draw draw) {
    ImDrawList* dl = pc::GetPlotDrawList();
    const int vtx = dl->VtxBuffer.Size;
    const double cpu0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    draw();
    const auto t1 = std::chrono::steady_clock::now();
    r.item_cpu_ms = thread_cpu_ms() - cpu0;
    r.item_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    r.item_vtx = dl->VtxBuffer.Size - vtx;
}

// Warm-up frames, then the timed ones; counters named <item>_ms and <item>_vtx.
void run(benchmark::State& state, Scene& scene, const std::string& item) {
    for (int i = 0; i < WARM_UP_FRAMES; ++i) scene.frame();
    double item_ms = 0, item_cpu_ms = 0;
    long long allocations = 0;
    Scene::Result last;
    for (auto _ : state) {
        last = scene.frame();
        item_ms += last.item_ms;
        item_cpu_ms += last.item_cpu_ms;
        allocations += last.allocations;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters[item + "_ms"] = item_ms / frames;
    state.counters[item + "_cpu_ms"] = item_cpu_ms / frames;
    state.counters[item + "_vtx"] = last.item_vtx;
    state.counters["frame_vtx"] = last.frame_vtx;
    state.counters["allocs"] = static_cast<double>(allocations) / frames;
}

void BM_PlotLine(benchmark::State& state, Form form, bool zoomed, Data data, int n, bool decorated, float scale) {
    const Series& s = series(n, data);
    const double mid = n / 2.0;
    const double x0 = zoomed ? mid - 0.005 * n : 0;
    const double x1 = zoomed ? mid + 0.005 * n : n - 1.0;
    Scene scene([&](Scene::Result& r) {
        if (!decorated) pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
        const pc::PlotFlags flags = decorated ? 0 : pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame;
        if (pc::BeginPlot(decorated ? "Bench##bench" : "##bench", ImVec2(PLOT_W, PLOT_H), flags)) {
            if (decorated)
                pc::SetupAxes("x", "y");
            else
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
            pc::SetupAxisLimits(pc::Axis_X1, x0, x1, pc::Cond_Always);
            pc::SetupAxisLimits(pc::Axis_Y1, s.lo, s.hi, pc::Cond_Always);
            timed(r, [&] {
                if (form == VALUES)
                    pc::PlotLine("line", s.ys.data(), n);
                else
                    pc::PlotLine("line", s.xs.data(), s.ys.data(), n);
            });
            pc::EndPlot();
        }
        if (!decorated) pc::PopStyleVar();
    }, false, scale);
    run(state, scene, "line");
}

void register_one(Form form, bool zoomed, Data data, int n, bool decorated = false, float scale = 1) {
    char at_scale[32] = "";
    if (scale != 1) std::snprintf(at_scale, sizeof at_scale, "/scale%g", static_cast<double>(scale));
    const std::string name = std::string("PlotLine/") + (form == VALUES ? "values" : "xs") + "/" +
                             (zoomed ? "zoom1pct" : "full") + "/" + (data == WALK ? "walk" : "sine_nan") + "/" +
                             std::to_string(n) + (decorated ? "/decorated" : "") + at_scale;
    benchmark::RegisterBenchmark(name.c_str(), BM_PlotLine, form, zoomed, data, n, decorated, scale)
        ->Unit(benchmark::kMillisecond);
}

void register_all() {
    for (const float scale : {1.0f, 2.0f}) {
        for (const int n : {1'000'000, 10'000}) {
            for (const Form form : {VALUES, XS}) {
                for (const bool zoomed : {false, true}) {
                    for (const Data data : {WALK, SINE}) register_one(form, zoomed, data, n, false, scale);
                }
            }
        }
    }
    for (const Form form : {VALUES, XS}) {
        register_one(form, false, WALK, 2);
        register_one(form, false, WALK, 2, true);
    }
}


// ---------- other item kinds ------------------------------------------------------------

enum Item { SCATTER, BARS, BARS_XS, SHADED, SHADED_XS, SHADED_BETWEEN };

const char* item_name(Item item) {
    switch (item) {
        case SCATTER: return "scatter";
        case BARS: return "bars";
        case BARS_XS: return "bars_xs";
        case SHADED: return "shaded";
        case SHADED_XS: return "shaded_xs";
        default: return "shaded_between";
    }
}

// x = i; y1 a random walk (bars, shaded) or a sine plus noise (scatter); y2 = y1 - 5.
struct ItemData {
    std::vector<double> xs, ys, ys2;
    double x0 = 0, x1 = 1, lo = 0, hi = 0;
};

std::unique_ptr<ItemData> make_item_data(int n, bool noisy_sine) {
    auto d = std::make_unique<ItemData>();
    d->xs.resize(static_cast<std::size_t>(n));
    d->ys.resize(static_cast<std::size_t>(n));
    if (!noisy_sine) d->ys2.resize(static_cast<std::size_t>(n));
    unsigned long long state = 7;
    auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    double y = 0;
    d->lo = INFINITY;
    d->hi = -INFINITY;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        d->xs[k] = i;
        if (noisy_sine) {
            const double noise = (uniform() + uniform() + uniform() - 1.5) * 0.25;
            y = std::sin(i * 6.283185307179586 * 3 / n) + noise;
        } else {
            y += uniform() - 0.5;
            d->ys2[k] = y - 5;
        }
        d->ys[k] = y;
        d->lo = std::min(d->lo, noisy_sine ? y : y - 5);
        d->hi = std::max(d->hi, y);
    }
    d->x0 = -1;
    d->x1 = n;
    return d;
}

const ItemData& item_data(int n, bool noisy_sine) {
    static std::unique_ptr<ItemData> cache[2];
    std::unique_ptr<ItemData>& d = cache[noisy_sine ? 1 : 0];
    if (!d || static_cast<int>(d->ys.size()) != n) {
        d.reset();  // the old data goes before the new is made
        d = make_item_data(n, noisy_sine);
    }
    return *d;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_Item(benchmark::State& state, Item item, int n) {
    const ItemData& d = item_data(n, item == SCATTER);
    Scene scene(
        [&](Scene::Result& r) {
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
            if (pc::BeginPlot("##items", ImVec2(PLOT_W, PLOT_H), pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
                pc::SetupAxisLimits(pc::Axis_X1, d.x0, d.x1, pc::Cond_Always);
                pc::SetupAxisLimits(pc::Axis_Y1, d.lo, d.hi, pc::Cond_Always);
                timed(r, [&] {
                    switch (item) {
                        case SCATTER: pc::PlotScatter("item", d.xs.data(), d.ys.data(), n); break;
                        case BARS: pc::PlotBars("item", d.ys.data(), n); break;
                        case BARS_XS: pc::PlotBars("item", d.xs.data(), d.ys.data(), n, 0.67); break;
                        case SHADED: pc::PlotShaded("item", d.ys.data(), n); break;
                        case SHADED_XS: pc::PlotShaded("item", d.xs.data(), d.ys.data(), n); break;
                        case SHADED_BETWEEN: pc::PlotShaded("item", d.xs.data(), d.ys.data(), d.ys2.data(), n); break;
                    }
                });
                pc::EndPlot();
            }
            pc::PopStyleVar();
        },
        true);
    run(state, scene, "item");
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

// Bars wider than the view (Item/bars_wide/<width>/<n>): n bars against the
// index, each `width` wide, in a view of x from 0 to 10, so that every
// column of the plot lies under width / 2 or more of them; see_through: in a
// fill of alpha 0.5, where a pixel under k bars shows the fill laid k times.
void BM_WideBars(benchmark::State& state, double width, bool see_through, int n) {
    const ItemData& d = item_data(n, false);
    Scene scene(
        [&](Scene::Result& r) {
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
            if (pc::BeginPlot("##items", ImVec2(PLOT_W, PLOT_H), pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
                pc::SetupAxisLimits(pc::Axis_X1, 0.0, 10.0, pc::Cond_Always);
                pc::SetupAxisLimits(pc::Axis_Y1, std::min(d.lo, 0.0), std::max(d.hi, 0.0), pc::Cond_Always);
                if (see_through) pc::PushStyleColor(pc::Col_Fill, ImVec4(0.95f, 0.55f, 0.1f, 0.5f));
                timed(r, [&] { pc::PlotBars("item", d.ys.data(), n, width); });
                if (see_through) pc::PopStyleColor();
                pc::EndPlot();
            }
            pc::PopStyleVar();
        },
        true);
    run(state, scene, "item");
}

// Fills whose data is out of order, has a gap in x, or is binned first
// (Item/bars_shuffled, bars_every_shape, bars_xs_nan_x, shaded_xs_nan_x,
// histogram, histogram_distinct): the walk of Item/bars_xs (histogram_distinct:
// its xs), all in view.
enum FillCase { BARS_SHUFFLED, BARS_EVERY_SHAPE, BARS_XS_NAN_X, SHADED_XS_NAN_X, HISTOGRAM, HISTOGRAM_DISTINCT };

const char* fill_case_name(FillCase c) {
    switch (c) {
        case BARS_SHUFFLED: return "bars_shuffled";
        case BARS_EVERY_SHAPE: return "bars_every_shape";
        case BARS_XS_NAN_X: return "bars_xs_nan_x";
        case SHADED_XS_NAN_X: return "shaded_xs_nan_x";
        case HISTOGRAM_DISTINCT: return "histogram_distinct";
        default: return "histogram";
    }
}

// The walk's points in a shuffled order, or with the x of the middle one not a number.
struct FillData {
    std::vector<double> xs, ys;
};

FillData fill_data(const ItemData& d, FillCase c) {
    FillData f{d.xs, d.ys};
    if (c == BARS_XS_NAN_X || c == SHADED_XS_NAN_X) {
        f.xs[f.xs.size() / 2] = NAN;
    } else if (c == HISTOGRAM_DISTINCT) {
        f.ys = d.xs;
    } else if (c == BARS_SHUFFLED || c == BARS_EVERY_SHAPE) {
        unsigned long long state = 3;
        for (std::size_t i = f.xs.size(); i > 1; --i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto j = static_cast<std::size_t>((state >> 33) % i);
            std::swap(f.xs[i - 1], f.xs[j]);
            std::swap(f.ys[i - 1], f.ys[j]);
        }
    }
    return f;
}

// A frame's plot without decorations showing [x0, x1] x [y0, y1], in which
// `item` makes the item call, timed; with `fill`, in that fill colour.
Scene::Body item_plot(double x0, double x1, double y0, double y1, const ImVec4* fill, std::function<void()> item) {
    return [=](Scene::Result& r) {
        pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
        if (pc::BeginPlot("##items", ImVec2(PLOT_W, PLOT_H), pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
            pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
            pc::SetupAxisLimits(pc::Axis_X1, x0, x1, pc::Cond_Always);
            pc::SetupAxisLimits(pc::Axis_Y1, y0, y1, pc::Cond_Always);
            if (fill) pc::PushStyleColor(pc::Col_Fill, *fill);
            timed(r, [&] { item(); });
            if (fill) pc::PopStyleColor();
            pc::EndPlot();
        }
        pc::PopStyleVar();
    };
}

// n points, or for the histogram 1,000,000 values in n bins.
void BM_Fill(benchmark::State& state, FillCase c, int n) {
    const bool histogram = c == HISTOGRAM || c == HISTOGRAM_DISTINCT;
    const int points = histogram ? 1'000'000 : n;
    const ItemData& d = item_data(points, false);
    const FillData f = fill_data(d, c);
    const double x0 = c == HISTOGRAM ? d.lo : c == HISTOGRAM_DISTINCT ? 0.0 : d.x0;
    const double x1 = c == HISTOGRAM ? d.hi : c == HISTOGRAM_DISTINCT ? points - 1.0 : d.x1;
    const double y1 = histogram ? 6.0 * points / n : d.hi;
    const double y0 = histogram ? 0.0 : d.lo;
    Scene scene(item_plot(x0, x1, y0, y1, nullptr,
                          [&] {
                              switch (c) {
                                  case BARS_SHUFFLED:
                                  case BARS_XS_NAN_X: pc::PlotBars("item", f.xs.data(), f.ys.data(), n, 0.67); break;
                                  case SHADED_XS_NAN_X: pc::PlotShaded("item", f.xs.data(), f.ys.data(), n); break;
                                  case HISTOGRAM:
                                  case HISTOGRAM_DISTINCT: pc::PlotHistogram("item", f.ys.data(), points, n); break;
                                  case BARS_EVERY_SHAPE: {
                                      ImDrawList* dl = pc::GetPlotDrawList();
                                      const ImU32 col = ImGui::GetColorU32(pc::GetColormapColor(0));
                                      const ImVec2 pos = pc::GetPlotPos(), size = pc::GetPlotSize();
                                      const double sx = size.x / (x1 - x0), sy = size.y / (y1 - y0);
                                      const double base = pos.y + size.y + y0 * sy;
                                      for (std::size_t i = 0; i < f.xs.size(); ++i) {
                                          const double left = pos.x + (f.xs[i] - 0.335 - x0) * sx;
                                          const double right = pos.x + (f.xs[i] + 0.335 - x0) * sx;
                                          const double top = pos.y + size.y - (f.ys[i] - y0) * sy;
                                          dl->AddRectFilled(ImVec2(static_cast<float>(left), static_cast<float>(top)),
                                                            ImVec2(static_cast<float>(right), static_cast<float>(base)),
                                                            col);
                                      }
                                      break;
                                  }
                              }
                          }),
                true);
    run(state, scene, "item");
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

enum FillKind { F_BARS, F_BARS_XS, F_BARS_SHUFFLED, F_SHADED, F_SHADED_XS, F_SHADED_BETWEEN, F_HISTOGRAM };

const char* fill_kind_name(FillKind k) {
    switch (k) {
        case F_BARS: return "bars";
        case F_BARS_XS: return "bars_xs";
        case F_BARS_SHUFFLED: return "bars_shuffled";
        case F_SHADED: return "shaded";
        case F_SHADED_XS: return "shaded_xs";
        case F_SHADED_BETWEEN: return "shaded_between";
        default: return "histogram";
    }
}

void BM_FillAtScale(benchmark::State& state, FillKind kind, int n, float scale, bool see_through) {
    const ItemData& d = item_data(n, false);
    const FillData f = kind == F_BARS_SHUFFLED ? fill_data(d, BARS_SHUFFLED) : FillData{d.xs, d.ys};
    const int bins = std::max(1, n / 100);
    const bool histogram = kind == F_HISTOGRAM;
    const double x0 = histogram ? d.lo : d.x0, x1 = histogram ? d.hi : d.x1;
    const double y0 = histogram ? 0.0 : d.lo, y1 = histogram ? 6.0 * n / bins : d.hi;
    const ImVec4 see_through_fill(0.95f, 0.55f, 0.1f, 0.5f);
    Scene scene(item_plot(x0, x1, y0, y1, see_through ? &see_through_fill : nullptr,
                          [&] {
                              switch (kind) {
                                  case F_BARS: pc::PlotBars("item", f.ys.data(), n); break;
                                  case F_BARS_XS:
                                  case F_BARS_SHUFFLED: pc::PlotBars("item", f.xs.data(), f.ys.data(), n, 0.67); break;
                                  case F_SHADED: pc::PlotShaded("item", f.ys.data(), n); break;
                                  case F_SHADED_XS: pc::PlotShaded("item", f.xs.data(), f.ys.data(), n); break;
                                  case F_SHADED_BETWEEN:
                                      pc::PlotShaded("item", d.xs.data(), d.ys.data(), d.ys2.data(), n);
                                      break;
                                  case F_HISTOGRAM: pc::PlotHistogram("item", f.ys.data(), n, bins); break;
                              }
                          }),
                true);
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
    run(state, scene, "item");
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

// ---------- the plot widget: smoothing ----------------------------------------------------

// With `ticks`, the line is drawn as it is, the plot fitted once to it and
// its axes given five ticks of their own.
void BM_WidgetSmooth(benchmark::State& state, int n, bool ticks = false) {
    const ItemData& d = item_data(n, false);
    mosaro::PlotFields fields{
        .title = "##smooth",
        .items = {mosaro::PlotLine{.label = "line",
                                   .ys = std::make_shared<const std::vector<double>>(d.ys),
                                   .xs = std::make_shared<const std::vector<double>>(d.xs),
                                   .smooth = !ticks,
                                   .smooth_samples = mosaro::MAX_SMOOTH_SAMPLES}},
        .size = {PLOT_W, PLOT_H},
        .fit = ticks,
        .x_limits = std::pair(d.x0, d.x1),
        .y_limits = std::pair(d.lo, d.hi),
    };
    if (ticks) {
        const std::vector<std::string> labels = {"a", "b", "c", "d", "e"};
        fields.x_ticks = fields.y_ticks = labels;
        fields.x_tick_positions = std::vector<double>{d.x0, d.x0 + (d.x1 - d.x0) / 4, (d.x0 + d.x1) / 2,
                                                      d.x1 - (d.x1 - d.x0) / 4, d.x1};
        fields.y_tick_positions = std::vector<double>{d.lo, d.lo + (d.hi - d.lo) / 4, (d.lo + d.hi) / 2,
                                                      d.hi - (d.hi - d.lo) / 4, d.hi};
        fields.x_ticks_manual = fields.y_ticks_manual = true;
    }
    auto plot = std::make_shared<mosaro::Plot>(std::move(fields));
    const mosaro::WidgetRenderContext ctx{.theme = std::make_shared<const mosaro::Theme>(mosaro::theme_dark()),
                                          .entity = 1,
                                          .available = DISPLAY,
                                          .state = std::make_shared<mosaro::StateMap>()};
    Scene scene([&](Scene::Result& r) {
        const ImDrawList* dl = ImGui::GetWindowDrawList();
        const int vtx = dl->VtxBuffer.Size;
        const auto t0 = std::chrono::steady_clock::now();
        plot->render(ctx);
        r.item_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        r.item_vtx = dl->VtxBuffer.Size - vtx;
    });
    run(state, scene, "plot");
}

void register_items(bool huge) {
    for (const Item item : {SCATTER, BARS, BARS_XS, SHADED, SHADED_XS, SHADED_BETWEEN}) {
        for (const int n : {10'000, 1'000'000}) {
            const std::string name = std::string("Item/") + item_name(item) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), BM_Item, item, n)->Unit(benchmark::kMillisecond);
        }
    }
    for (const bool see_through : {false, true}) {
        for (const char* width : {"1e5", "1e6", "1e300"}) {
            const std::string name = std::string("Item/bars_wide") + (see_through ? "_see_through/" : "/") + width +
                                     "/1000000";
            benchmark::RegisterBenchmark(name.c_str(), BM_WideBars, std::stod(width), see_through, 1'000'000)
                ->Unit(benchmark::kMillisecond);
        }
    }
    const std::pair<FillCase, int> fills[] = {
        {BARS_SHUFFLED, 10'000},   {BARS_SHUFFLED, 1'000'000},   {BARS_EVERY_SHAPE, 10'000},
        {BARS_EVERY_SHAPE, 1'000'000}, {BARS_XS_NAN_X, 1'000'000}, {SHADED_XS_NAN_X, 1'000'000},
        {HISTOGRAM, 10'000},       {HISTOGRAM, 1'000'000},
        {HISTOGRAM_DISTINCT, 1'000'000}, {HISTOGRAM_DISTINCT, 1 << 24},
    };
    for (const auto& [c, n] : fills) {
        const std::string name = std::string("Item/") + fill_case_name(c) + "/" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), BM_Fill, c, n)->Unit(benchmark::kMillisecond);
    }
    for (const FillKind kind :
         {F_BARS, F_BARS_XS, F_BARS_SHUFFLED, F_SHADED, F_SHADED_XS, F_SHADED_BETWEEN, F_HISTOGRAM}) {
        const bool bars = kind == F_BARS || kind == F_BARS_XS || kind == F_BARS_SHUFFLED;
        for (const bool see_through : {true, false}) {
            if (!see_through && !bars) continue;
            for (const float scale : {1.0f, 2.0f}) {
                for (const int n : {10'000, 100'000, 1'000'000}) {
                    const std::string name = std::string("Fill/") + fill_kind_name(kind) + "/" + std::to_string(n) +
                                             "/scale" + std::to_string(static_cast<int>(scale)) +
                                             (see_through ? "" : "/opaque");
                    benchmark::RegisterBenchmark(name.c_str(), BM_FillAtScale, kind, n, scale, see_through)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    if (huge) {
        benchmark::RegisterBenchmark("Item/scatter/10000000", BM_Item, SCATTER, 10'000'000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    for (const int n : {1'000, 100'000}) {
        const std::string name = "Widget/smooth/" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), BM_WidgetSmooth, n, false)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Widget/ticks/1000", BM_WidgetSmooth, 1'000, true)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    // --huge (ours, not the library's) adds the 10,000,000-point scatter.
    bool huge = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--huge") == 0)
            huge = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    register_all();
    register_items(huge);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
