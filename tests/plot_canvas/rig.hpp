#pragma once
// A headless Dear ImGui context with a plot context, a fixed 800x600 host
// window at (0, 0), and helpers to read geometry back from its draw list.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "support/gui_harness.hpp"

namespace plot_test {

namespace pc = mosaro::plot_canvas;
using mosaro::testing::GuiHarness;

inline constexpr const char* HOST = "host";

class Rig {
public:
    // The host window of `window` units, on a display that holds it.
    explicit Rig(ImVec2 window = {800, 600})
        : h(mosaro::testing::GuiHarnessOptions{
              .display_size = {std::max(1280.0f, window.x), std::max(800.0f, window.y)}}),
          window(window) {
        h.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        ImGui::GetStyle().AntiAliasedLines = false;  // exact quads: 4 vertices per segment
        ctx = pc::CreateContext();
        pc::SetCurrentContext(ctx);
    }
    ~Rig() { pc::DestroyContext(ctx); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    static void host(const std::function<void()>& fn, ImVec2 window = {800, 600}) {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(window);
        ImGui::Begin(HOST, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        fn();
        ImGui::End();
    }
    // One frame with fn inside the host window.
    void frame(const std::function<void()>& fn) {
        h.frame([&] { host(fn, window); });
    }
    // The UI the harness gestures (hover, drag, wheel...) run.
    void set_ui(std::function<void()> fn) {
        h.set_ui([fn = std::move(fn), window = window] { host(fn, window); });
    }
    const ImDrawList* host_list() const { return h.draw_list(HOST); }

    GuiHarness h;
    ImVec2 window;
    pc::Context* ctx = nullptr;
};

struct Limits {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    pc::Cond cond = pc::Cond_Always;
};

// What one exact-canvas plot reports about itself.
struct PlotInfo {
    bool opened = false;
    ImVec2 pos{}, size{};
    pc::Rect limits{};
};

// The exact canvas: no frame, title, legend, decorations or padding, so the
// plot area is the item rectangle. Legend and box zoom take no space, so
// flags may add them back.
inline constexpr pc::PlotFlags EXACT = pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame;

// An exact-canvas plot; limits are set when given; body runs inside.
inline PlotInfo exact_plot(const char* id, ImVec2 size, std::optional<Limits> lim,
                           const std::function<void()>& body = {}, pc::PlotFlags flags = EXACT,
                           pc::AxisFlags x_flags = 0, pc::AxisFlags y_flags = 0) {
    PlotInfo info;
    pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
    info.opened = pc::BeginPlot(id, size, flags);
    if (info.opened) {
        pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations | x_flags, pc::AxisFlags_NoDecorations | y_flags);
        if (lim) {
            pc::SetupAxisLimits(pc::Axis_X1, lim->x0, lim->x1, lim->cond);
            pc::SetupAxisLimits(pc::Axis_Y1, lim->y0, lim->y1, lim->cond);
        }
        if (body) body();
        info.pos = pc::GetPlotPos();
        info.size = pc::GetPlotSize();
        info.limits = pc::GetPlotLimits();
        pc::EndPlot();
    }
    pc::PopStyleVar();
    return info;
}

// One run of glyphs on a line, and the box its glyph quads cover.
struct Label {
    std::string text;
    float x0, y0, x1, y1;
};

// The text drawn in colour `col` into dl: each glyph quad is matched to the
// font's glyph by its texture coordinates; glyphs on one line that follow one
// another closely make one label.
inline std::vector<Label> read_labels(const ImDrawList* dl, ImU32 col) {
    const ImFont* font = ImGui::GetFont();
    std::vector<Label> out;
    float last_x1 = 0;
    for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
        const ImDrawVert* v = &dl->VtxBuffer[i];
        if (v[0].col != col || v[1].col != col || v[2].col != col || v[3].col != col) continue;
        const ImFontGlyph* glyph = nullptr;
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.U0 == v[0].uv.x && g.V0 == v[0].uv.y && g.U1 == v[2].uv.x && g.V1 == v[2].uv.y) glyph = &g;
        }
        if (!glyph) continue;
        const float x0 = v[0].pos.x, y0 = v[0].pos.y, x1 = v[2].pos.x, y1 = v[2].pos.y;
        const char c = static_cast<char>(glyph->Codepoint);
        const bool joins = !out.empty() && y0 < out.back().y1 && y1 > out.back().y0 && x0 >= last_x1 - 1 &&
                           x0 - last_x1 < ImGui::GetFontSize() * 0.5f;
        if (joins) {
            Label& l = out.back();
            l.text += c;
            l.x0 = std::min(l.x0, x0);
            l.y0 = std::min(l.y0, y0);
            l.x1 = std::max(l.x1, x1);
            l.y1 = std::max(l.y1, y1);
        } else {
            out.push_back({std::string(1, c), x0, y0, x1, y1});
        }
        last_x1 = x1;
        i += 3;
    }
    return out;
}

// Vertex positions [from, to) of a draw list.
inline std::vector<ImVec2> positions(const ImDrawList* dl, int from, int to) {
    std::vector<ImVec2> out;
    for (int i = from; i < to; ++i) out.push_back(dl->VtxBuffer[i].pos);
    return out;
}

struct Segment {
    ImVec2 a, b;
};
// The segments of non-anti-aliased polylines: each is a quad whose vertices
// 0 and 3 straddle its start and 1 and 2 its end.
inline std::vector<Segment> quad_segments(const std::vector<ImVec2>& v) {
    std::vector<Segment> out;
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
        out.push_back({ImVec2((v[i].x + v[i + 3].x) / 2, (v[i].y + v[i + 3].y) / 2),
                       ImVec2((v[i + 1].x + v[i + 2].x) / 2, (v[i + 1].y + v[i + 2].y) / 2)});
    }
    return out;
}

// Vertical extent that segments cover in each 1-px column [c, c + 1] for c in
// [c0, c0 + n); empty columns are (inf, -inf).
struct ColumnExtent {
    double lo = INFINITY, hi = -INFINITY;
};
inline void add_segment(std::vector<ColumnExtent>& cols, int c0, double ax, double ay, double bx, double by) {
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const int n = static_cast<int>(cols.size());
    const int first = std::max(c0, static_cast<int>(std::floor(ax)));
    const int last = std::min(c0 + n - 1, static_cast<int>(std::floor(bx)));
    for (int c = first; c <= last; ++c) {
        const double x0 = std::max<double>(ax, c);
        const double x1 = std::min<double>(bx, c + 1);
        if (x0 > x1) continue;
        auto y_at = [&](double x) { return bx == ax ? ay : ay + (by - ay) * (x - ax) / (bx - ax); };
        double y0 = y_at(x0), y1 = y_at(x1);
        if (bx == ax) {
            y0 = ay;
            y1 = by;
        }
        ColumnExtent& e = cols[static_cast<std::size_t>(c - c0)];
        e.lo = std::min({e.lo, y0, y1});
        e.hi = std::max({e.hi, y0, y1});
    }
}
// Extents of a polyline whose NaN points are breaks.
inline std::vector<ColumnExtent> column_extents(const std::vector<ImVec2>& pts, int c0, int n) {
    std::vector<ColumnExtent> cols(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const ImVec2 a = pts[i], b = pts[i + 1];
        if (std::isnan(a.x) || std::isnan(b.x)) continue;
        add_segment(cols, c0, a.x, a.y, b.x, b.y);
    }
    // Lone points still mark their column.
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const ImVec2 p = pts[i];
        if (std::isnan(p.x)) continue;
        add_segment(cols, c0, p.x, p.y, p.x, p.y);
    }
    return cols;
}

// A reproducible random walk, steps up to step / 2 either way.
inline std::vector<double> random_walk(int n, unsigned seed = 12345, double step = 1.0) {
    std::vector<double> out(static_cast<std::size_t>(n));
    unsigned long long s = seed;
    double y = 0;
    for (int i = 0; i < n; ++i) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        y += (static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5) * step;
        out[static_cast<std::size_t>(i)] = y;
    }
    return out;
}

}  // namespace plot_test
