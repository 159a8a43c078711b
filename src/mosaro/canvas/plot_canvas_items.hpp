#pragma once
// Internal to the plot layer: the renderers of scatter markers, bars and
// shaded areas, which the plot model (plot_canvas.cpp) calls. Each bounds
// what it draws by the plot's pixels, not by its points, for the same
// picture. Not part of the public API.

#include <algorithm>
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

struct PixelGrid {
    GridAxis x, y;
    // This frame's: Dear ImGui's framebuffer scale from its display's origin.
    static PixelGrid current() {
        const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
        const ImVec2 origin = ImGui::GetMainViewport()->Pos;
        auto usable = [](float s) { return s > 0 && std::isfinite(s) ? static_cast<double>(s) : 1.0; };
        return {GridAxis(usable(scale.x), origin.x), GridAxis(usable(scale.y), origin.y)};
    }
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

// Where the markers of one item lie, on a grid over the pixels they may
// show in: a bit per quarter pixel of marker centre (a marker whose centre
// rounds to a marked one is not drawn again) and, for markers of one opaque
// colour, a bit per pixel of what they paint solid. The context keeps one
// between items and frames, so that a steady plot allocates nothing; each
// item starts it empty.
class MarkerGrid {
public:
    using Bits = std::vector<std::uint64_t>;

    // Starts an item whose marker centres may lie in the pixels
    // [x0, x0 + w) x [y0, y0 + h) and whose pictures show in the pixels
    // [vx0, vx1) x [vy0, vy1) of those (relative to x0, y0). False, leaving
    // nothing to clear, when the grid would be too big: then every marker is
    // drawn.
    bool begin(int x0, int y0, int w, int h, int vx0, int vy0, int vx1, int vy1);
    // Empties what the item marked.
    void end();

    // Marks the quarter-pixel cell of a centre at (px, py), which must lie
    // in the grid; false when it was marked before.
    bool mark(double px, double py) {
        const std::size_t qx = _cell(px - _x0, 4.0, _qw), qy = _cell(py - _y0, 4.0, _qh);
        const std::size_t word = qy * _qstride + (qx >> 6);
        const std::uint64_t bit = 1ULL << (qx & 63);
        if (_quarters[word] & bit) return false;
        _set(_quarters, _quarters_set, _quarters_all, word, bit);
        return true;
    }

    // Solid markers, in two passes. First every centre is placed; then
    // solidify() works out the pixels that some marker surely paints solid
    // (those within `cover` of a centre's pixel), the pixels whose marker's
    // every visible pixel (all within `reach` of its centre's pixel) is one
    // of those (markers there add nothing to the picture), and the pixels
    // such markers would paint, which solid_runs() hands out to be painted.
    void place(double px, double py) {
        const std::size_t x = _cell(px - _x0 - 0.5, 1.0, _w), y = _cell(py - _y0 - 0.5, 1.0, _h);
        _set(_centres, _centres_set, _centres_all, y * _stride + (x >> 6), 1ULL << (x & 63));
    }
    void solidify(double cover, double reach);
    bool inside(double px, double py) const {
        const std::size_t x = _cell(px - _x0 - 0.5, 1.0, _w), y = _cell(py - _y0 - 0.5, 1.0, _h);
        return (_inside[y * _stride + (x >> 6)] >> (x & 63)) & 1;
    }
    // Calls f(a, b, y) for each run [a, b] of row y (relative to x0, y0) of
    // visible pixels that the markers left out would paint solid.
    template <class F>
    void solid_runs(F&& f) const;
    int x0() const { return _x0; }
    int y0() const { return _y0; }

private:
    // The cell of offset v (>= -0.5 within the grid) at `scale` cells per pixel: v rounded, within [0, count).
    static std::size_t _cell(double v, double scale, int count) {
        const double c = v * scale + 0.5;
        return c <= 0 ? 0 : std::min(static_cast<std::size_t>(c), static_cast<std::size_t>(count - 1));
    }
    void _set(Bits& bits, std::vector<std::uint32_t>& touched, bool& all, std::size_t word, std::uint64_t mask) {
        std::uint64_t& w = bits[word];
        if (w == 0 && !all) _touch(bits, touched, all, word);
        w |= mask;
    }
    void _touch(Bits& bits, std::vector<std::uint32_t>& touched, bool& all, std::size_t word);
    // out: in widened (or, Narrow, narrowed) by a disc of radius r, in pixels between centres.
    template <bool Narrow>
    void _morph(const Bits& in, Bits& out, double r);
    std::uint64_t* _row(Bits& bits, int y) { return bits.data() + static_cast<std::size_t>(y) * _stride; }
    const std::uint64_t* _row(const Bits& bits, int y) const {
        return bits.data() + static_cast<std::size_t>(y) * _stride;
    }

    int _x0 = 0, _y0 = 0, _w = 0, _h = 0, _qw = 0, _qh = 0;
    int _vx0 = 0, _vy0 = 0, _vx1 = 0, _vy1 = 0;
    std::size_t _qstride = 0, _stride = 0;  // words per row of quarter cells and of pixels
    Bits _quarters, _centres;                // all zero between items
    Bits _solid, _inside, _painted, _levels;  // worked out whole by solidify
    // Words made non-zero, to clear at the end; past a limit the whole grid is cleared instead.
    std::vector<std::uint32_t> _quarters_set, _centres_set;
    bool _quarters_all = false, _centres_all = false;
    std::vector<int> _half;  // half-widths of a disc by row, for solidify
};

// One scatter item.
struct MarkerJob {
    ImDrawList* draw_list;
    ImRect clip;  // where the item shows: the plot area within the window's clip rectangle
    Mapping map;
    float radius, weight;  // marker radius and outline weight, in pixels
    ImU32 fill, outline;
};

// Draws a filled circle with an outline at every point, once per place: a
// marker whose centre rounds to the quarter pixel of one before it is left
// out; and when fill and outline are one opaque colour, what the markers
// surely paint solid is painted pixel by pixel, and only the markers that
// reach beyond it are drawn. Returns the bounds of the finite points.
Rect draw_markers(const MarkerJob& job, const Series& xs, const Series& ys, MarkerGrid& grid);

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
    std::vector<ImU32> layers;           // the fill laid k times over itself, by k
    std::vector<ColumnSpan> spans, run;  // the column in hand; the columns before it painted alike
};

// One bars, shaded or histogram item, or ranges painted by column. Fills
// work in framebuffer pixels: the box and the mapping count in them, and
// the grid places what is drawn back in units.
struct FillJob {
    ImDrawList* draw_list;
    PixelGrid grid;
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
