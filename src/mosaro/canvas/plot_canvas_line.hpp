#pragma once
// Internal to the plot layer: what the plot model (plot_canvas.cpp) and the
// line renderer (plot_canvas_line.cpp) share. Not part of the public API.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "mosaro/canvas/plot_canvas.hpp"

namespace mosaro::plot_canvas::internal {

constexpr double PIXEL_LIMIT = 1e300;  // pixel coordinates in double are pinned within +-this
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

inline bool finite(double v) { return std::isfinite(v); }

// (v - from) * scale, also where the difference passes the largest double
// (v and from of opposite signs, both huge): each is then scaled first. The
// two scaled terms have the same sign, so the result is never NaN.
inline double scaled_offset(double v, double from, double scale) {
    const double d = v - from;
    return finite(d) ? d * scale : v * scale - from * scale;
}

// This frame's mapping between plot units and pixels; a zero-size area maps
// everything to its corner. An axis range has finite ends and a finite width.
struct Mapping {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    double left = 0, bottom = 0, w = 0, h = 0;
    double px(double x) const { return w > 0 ? left + share(x, x0, x1) * w : left; }
    double py(double y) const { return h > 0 ? bottom - share(y, y0, y1) * h : bottom; }
    double x_of(double px) const { return w > 0 ? x0 + (px - left) / w * (x1 - x0) : x0; }
    double y_of(double py) const { return h > 0 ? y0 + (bottom - py) / h * (y1 - y0) : y0; }

private:
    // Where v lies from lo (0) to hi (1).
    static double share(double v, double lo, double hi) {
        const double d = v - lo;
        return finite(d) ? d / (hi - lo) : v / (hi - lo) - lo / (hi - lo);
    }
};

// The framebuffer's pixels in Dear ImGui units. On a HiDPI screen a unit is
// `scale` pixels (io.DisplayFramebufferScale), so pixel column i spans
// [x0 + i / sx, x0 + (i + 1) / sx) and holds its centre at i + 0.5 pixels.
struct PixelGrid {
    double x0 = 0, y0 = 0;  // where pixel (0, 0) starts, in units
    double sx = 1, sy = 1;  // pixels per unit
    // The grid of the current Dear ImGui frame.
    static PixelGrid current() {
        const ImVec2 origin = ImGui::GetMainViewport()->Pos;
        const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
        auto usable = [](float s) { return s > 0 && finite(s) ? static_cast<double>(s) : 1.0; };
        return {origin.x, origin.y, usable(scale.x), usable(scale.y)};
    }
};

// A rectangle in pixels, in double.
struct Box {
    double x0, y0, x1, y1;
};

// Pixel coordinates in double; overflow from astronomically distant data is
// pinned far outside instead of becoming inf or NaN.
inline double pin(double v, double fallback) {
    if (v >= -PIXEL_LIMIT && v <= PIXEL_LIMIT) return v;
    if (v != v) return fallback;
    return v > 0 ? PIXEL_LIMIT : -PIXEL_LIMIT;
}

// Vertices a draw list can still take. With 16-bit indices and a renderer
// that cannot offset vertices, a draw list past 65,536 vertices corrupts its
// indices (and Dear ImGui asserts): every shape of the layer checks first and
// is left out rather than overflow.
inline int vertex_room(const ImDrawList* dl) {
    if (sizeof(ImDrawIdx) != 2 || (dl->Flags & ImDrawListFlags_AllowVtxOffset)) return INT_MAX;
    return std::max(0, 65535 - static_cast<int>(dl->_VtxCurrentIdx));
}

// What items may take of that room: they leave some to what EndPlot draws on
// top of them (border, ticks, labels, legend).
constexpr int TOP_LAYER_ROOM = 4096;
inline int item_room(const ImDrawList* dl) {
    const int room = vertex_room(dl);
    return room == INT_MAX ? room : std::max(0, room - TOP_LAYER_ROOM);
}

// The mapping as scale factors, for loops over many points.
struct FastMap {
    double x0, y0, sx, sy, left, bottom;
    explicit FastMap(const Mapping& m)
        : x0(m.x0), y0(m.y0), sx(m.w > 0 ? m.w / (m.x1 - m.x0) : 0.0), sy(m.h > 0 ? m.h / (m.y1 - m.y0) : 0.0),
          left(m.left), bottom(m.bottom) {}
    double px(double x) const { return pin(left + scaled_offset(x, x0, sx), left); }
    double py(double y) const { return pin(bottom - scaled_offset(y, y0, sy), bottom); }
    double x_at(double px) const { return x0 + (px - left) / sx; }  // NaN or infinite for a zero-width area
};

// Element i of a series read from (offset + i) mod count.
struct Series {
    const double* data;
    int count;
    int offset;
    double operator[](int i) const {
        const long long j = static_cast<long long>(offset) + i;
        return data[j >= count ? j - count : j];
    }
};

// Whether x[b, e) (b < e) is finite and never decreases.
bool sorted_finite(const double* x, long long b, long long e);
// Whether the series, in its own order, is.
bool sorted_finite(const Series& xs);

// The points of a line: xs, or x = xstart + i * xscale in the values form.
struct LinePoints {
    Series xs;  // unused in the values form
    Series ys;
    double xscale, xstart;
    bool values_form;
    const LineSummary* summary = nullptr;  // of ys.data, checked to cover it
};

enum class LineShape { Line, StairsPost, StairsPre };

// One line or stairs item, as the model hands it to the renderer.
struct LineJob {
    ImDrawList* draw_list;
    ImRect area;  // the plot area in pixels; drawing is clipped to it by the caller's clip rectangle
    Mapping map;
    float weight;
    ImU32 color;
    LineShape shape;
    bool skip_nonfinite;  // join over non-finite points instead of breaking there
    bool need_extents;    // a fit this frame needs the bounds of the data (all of it, not only what shows)
};

// Draws the line; with need_extents, returns the bounds of its finite points
// (empty when it has none), else an empty rectangle.
Rect draw_line(const LineJob& job, const LinePoints& pts);

}  // namespace mosaro::plot_canvas::internal
