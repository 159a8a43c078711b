#pragma once
// Internal to the plot layer: the framebuffer's pixel grid and the renderers
// of bars and shaded areas, which the plot model (plot_canvas.cpp) calls, and
// which scatter markers (plot_canvas_markers.hpp) work in too. Each bounds
// what it draws by the plot's pixels, not by its points, for the same
// picture. Not part of the public API.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mosaro/canvas/plot_canvas_line.hpp"

namespace mosaro::plot_canvas::internal {

// The framebuffer's pixel grid along one axis. Dear ImGui places vertices in
// units; the renderer draws unit u at framebuffer pixel (u - origin) * scale,
// where the scale is io.DisplayFramebufferScale: 2 on a HiDPI screen, 1.5 on
// a scaled one, where a pixel is 1 / scale units. Every rule about pixels
// (which pixel centres a shape holds, a column one pixel wide, a cell of a
// grid of pixels) counts in framebuffer pixels.
struct GridAxis {
    double scale = 1.0, origin = 0.0;
    double unit = 1.0;  // units per pixel, 1 / scale
    // Whether a pixel position in single precision is its unit's in single
    // precision, scaled: so with a scale that is a power of two from 0.
    bool float_exact = true;

    GridAxis() = default;
    GridAxis(double pixels_per_unit, double at)
        : scale(pixels_per_unit), origin(at), unit(1.0 / pixels_per_unit),
          float_exact(at == 0.0 && power_of_two(pixels_per_unit)) {}
    double px(double units) const { return (units - origin) * scale; }
    double units(double px) const { return px * unit + origin; }

private:
    static bool power_of_two(double v) {
        int exponent = 0;
        return std::frexp(v, &exponent) == 0.5;
    }
};

// The framebuffer's grid (PixelGrid) an axis at a time, as fills work in it.
struct FillGrid {
    GridAxis x, y;
    explicit FillGrid(const PixelGrid& grid) : x(grid.sx, grid.x0), y(grid.sy, grid.y0) {}
    static FillGrid current() { return FillGrid(PixelGrid::current()); }
    ImVec2 units(double px, double py) const {
        return ImVec2(static_cast<float>(x.units(px)), static_cast<float>(y.units(py)));
    }
    // The mapping from plot units to framebuffer pixels.
    Mapping in_pixels(Mapping m) const {
        m.left = x.px(m.left);
        m.w *= x.scale;
        m.bottom = y.px(m.bottom);
        m.h *= y.scale;
        return m;
    }
    // A rectangle in units, in framebuffer pixels.
    Box in_pixels(const ImRect& r) const { return {x.px(r.Min.x), y.px(r.Min.y), x.px(r.Max.x), y.px(r.Max.y)}; }
};

// Where a renderer puts a vertex placed at framebuffer pixel v along an axis:
// the vertex holds v in units in single precision, and lands on a grid of
// 1/256 pixel (the sub-pixel precision GPUs commonly have, Mesa's included).
double snapped(double v, const GridAxis& axis);
// The first pixel along the axis whose centre a filled shape reaching from a
// vertex at v on (towards higher pixels) holds: a pixel k spans [k, k + 1), and
// a shape's first edge through a centre counts in, its last edge out. So a
// shape from a to b paints the pixels [first_pixel_at(a), first_pixel_at(b)).
long long first_pixel_at(double v, const GridAxis& axis);

// Bounds of data, empty until a point is included.
inline Rect empty_rect() { return Rect{Range(INF, -INF), Range(INF, -INF)}; }
inline void include(Rect& r, double x, double y) {
    r.x.min = std::min(r.x.min, x);
    r.x.max = std::max(r.x.max, x);
    r.y.min = std::min(r.y.min, y);
    r.y.max = std::max(r.y.max, y);
}

// Part of a pixel column that shapes paint alike: rows [top, bottom) in one colour.
struct ColumnSpan {
    float top, bottom;
    ImU32 color;
    bool operator==(const ColumnSpan&) const = default;
};

// What bars and shaded areas work with, kept by the context between items
// and frames so that a steady plot allocates nothing. Its size follows the
// plot's columns and rows, never the data.
struct FillScratch {
    std::vector<long long> first, last;  // per column, the shapes holding its centre: [first, last)
    std::vector<long long> bounds;       // where those runs of shapes start or end, in order
    std::vector<double> lo, hi;          // per piece between two bounds: its lowest and highest finite value
    std::vector<int> rising, falling;    // pieces in the window whose highest (lowest) value may still lead
    std::vector<int> ups, downs;         // per row: bars whose top is there (above the base), whose end is (below)
    std::vector<std::uint64_t> up_rows, down_rows;  // the rows where those counts are not 0
    std::vector<std::uint64_t> up_words, down_words;  // the words of those where any bit is set
    std::vector<ImU32> layers;           // the fill laid k times over itself, by k
    std::vector<ColumnSpan> spans, run;  // the column in hand; the columns before it painted alike
};

// One bars, shaded or histogram item, or ranges painted by column. Fills
// work in framebuffer pixels: the box and the mapping count in them, and
// the grid places what is drawn back in units.
struct FillJob {
    ImDrawList* draw_list;
    FillGrid grid;
    Box box;      // where shapes are cut, in double: the plot area and a pixel around it
    Mapping map;  // plot units to framebuffer pixels
    ImU32 color;
    bool need_extents;     // a fit this frame needs the bounds of the data
    FillScratch* scratch;  // the context's
};

// The job of filling a plot area in this frame's pixel grid.
FillJob fill_job(ImDrawList* dl, const ImRect& area, const Mapping& map, ImU32 color, bool need_extents,
                 FillScratch& scratch);

// Bars at x = i + shift (values form) or at xs, bar_size wide, from 0 to y,
// as every bar drawn shows them. Where the x order is known they are
// reduced per pixel column, else drawn one by one, leaving out those that
// hold no pixel centre. With need_extents, returns the bounds of the bars of
// finite points, else an empty rectangle.
Rect draw_bars(const FillJob& job, const Series& xs, const Series& ys, bool values_form, double bar_size,
               double shift);
// The area between the curve ys and the curve ys2 (or the line y = yref when
// ys2 is null), over x = xstart + i * xscale (values form) or xs, as every
// segment drawn shows it: reduced per pixel column where the x order is
// known, else segment by segment. Returns bounds as draw_bars does.
Rect draw_shaded(const FillJob& job, int form, const Series& xs, const Series& ys, const Series* ys2, double yref,
                 double xscale, double xstart);
// Ranges along x, sorted and not overlapping, each column showing the range
// holding its centre (see FillRanges); the job's colour is not used.
void draw_ranges(const FillJob& job, const XRanges& ranges);

}  // namespace mosaro::plot_canvas::internal
