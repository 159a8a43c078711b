#pragma once
// Internal to the plot layer: the renderers of scatter markers, bars and
// shaded areas, which the plot model (plot_canvas.cpp) calls. Each bounds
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

// One marker as Dear ImGui draws it about (0, 0): its filled circle, then its
// outline. Every marker of an item is a copy of it moved to its centre.
struct MarkerShape {
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;  // counted from the marker's first vertex
    double cover = -1;           // pixel centres this near the centre take the fill at its full alpha (units); < 0: none
    double reach = 0;            // how far from the centre it may paint (units)
};

// The markers of one item laid pixel by pixel of the framebuffer, for items
// whose markers are too many to draw one by one (see-through, or outlined
// in another colour). What a marker paints at each pixel centre is read
// from tables made once per marker and scale from its triangles as the GPU
// fills them (anti-aliased fringes, the line texture), for 32 x 32 places of
// its centre in its pixel (fewer for big markers). The markers are laid from the top down (the last
// first; in one colour, whose layers blend alike in any order, as they
// come), each pixel keeping how much of what lies under it still shows and
// what the markers above it add. A marker whose pixels are all covered (to
// less than half a level) shows nothing and is left out. What the markers
// that show add up to is painted pixel by pixel, in runs of one colour.
// The context keeps one between items and frames, so that a steady plot
// allocates nothing.
class MarkerLayers {
public:
    static constexpr std::uint64_t NOWHERE = ~0ULL;

    // Makes the tables of the item's marker (radius and outline weight in
    // units; no outline when it is not > 0) as the draw list draws it at
    // sx x sy framebuffer pixels a unit. False when its fill or outline is
    // not anti-aliased, it reaches too far, or it has a hard edge (where
    // such an edge lies within a place is not known from the place): its
    // pixels cannot be laid.
    bool tables(const ImDrawList& like, float radius, float weight, double sx, double sy);
    // Starts an item whose markers show in the w x h pixels of the
    // framebuffer from (x0, y0), in these colours; ordered: the markers' order
    // matters (two colours), and they are laid from the last. False, leaving
    // nothing to clear, when the pixels are too many to keep.
    bool begin(int x0, int y0, int w, int h, ImU32 fill, ImU32 outline, bool ordered);
    // Where a marker centred at (px, py), in pixels of the framebuffer, lies:
    // its pixel and its place there. NOWHERE beyond the pixels kept (never
    // for a marker that can show).
    std::uint64_t spot(double px, double py) const;
    // Lays `count` markers at `where` under those laid before: whether they show.
    bool lay(std::uint64_t where, int count = 1);
    // Whether the pixels of a marker at `where` were found all hidden: then
    // they stay so (what shows through a pixel only ever shrinks), and such
    // a marker is left out at once.
    bool known_hidden(std::uint64_t where) const { return _all_hidden[_hash(where)] == where; }
    // Has the pixels of the marker at `where` fetched, to lay it next.
    void fetch(std::uint64_t where) const;
    // Paints what the markers laid add up to over what lies under them, in
    // the grid's units: runs of pixels of one colour as rectangles, rows
    // whose colours change often as a mesh with a vertex at every pixel
    // centre. False, painting nothing, when the draw list cannot have the
    // room.
    bool paint(ImDrawList* dl, const FillGrid& grid);

private:
    static constexpr int MAX_STEPS = 32;  // centres are placed to 1/32 pixel (coarser for big markers)...
    static constexpr long long MAX_PIXELS = 1LL << 25;  // 128 MB of what shows through and what outlines add
    static constexpr int LANES = 8;       // a span's coverage is padded with zeros to a multiple of this
    // What shows through a pixel, in 1/65536 (65535: everything); below
    // HIDDEN, what lies under it shows by less than half a level.
    static constexpr std::uint16_t CLEAR = 65535, HIDDEN = 128;
    // A change of coverage (of 65535) between neighbouring places that
    // makes an edge hard: far more than an anti-aliased fringe changes.
    static constexpr int HARD_EDGE = 65535 / 4;
    // The tables of the last few markers are kept (a plot of several
    // scatters lays each with its own), each of at most this many pixels.
    static constexpr std::size_t KEPT_TABLES = 4;
    static constexpr long long MAX_TABLE_PIXELS = 1LL << 21;
    struct Span {
        std::int16_t from, count;  // pixels from the centre's pixel, in one row
        std::uint32_t at;          // their coverage, in fill_cover and line_cover
    };
    struct Rows {
        int first, count;  // rows of a place's spans that are not empty, from its first
    };
    struct Key {
        float radius, weight;
        double sx, sy;
        ImDrawListFlags flags;
        float fringe;
        const ImVec4* lines;
        bool operator==(const Key&) const = default;
    };
    // One marker's tables.
    struct Tables {
        Key key{};
        bool usable = false;
        int steps = 0, place_bits = 0;  // places: steps x steps, numbered in place_bits
        int r = 0, side = 0;            // a marker's pixels lie within r of its centre's pixel
        std::vector<Span> spans;        // per place, a row each
        std::vector<Rows> rows;         // per place
        std::vector<std::uint16_t> fill_cover, line_cover;  // 0..65535, per pixel of the spans
        // For the colours' alphas (and order) last laid: per pixel of the
        // spans, in 1/65536, what the marker takes of what shows through it,
        // and (in two colours) the outline's share of that.
        int fill_alpha = -1, line_alpha = -1;
        bool ordered = false;
        std::vector<std::uint16_t> taken, line_of_taken;
        std::uint64_t used = 0;  // when last asked for
    };
    struct Run {
        int a, b, y;  // pixels [a, b) of rows from y on
        ImU32 colour;
    };
    // A triangle of the marker about its centre, in pixels: its barycentric
    // weights, alpha and place across the line texture's row as planes
    // (x, y, 1), and its box.
    struct Triangle {
        double dx[3], dy[3], at[3];
        double alpha[3], texel[3];
        double texels;  // of the line texture's row
        bool textured;
        double x0, x1, y0, y1;
    };
    void _make(Tables& t, const ImDrawList& like, bool outlined);
    void _triangles(const ImDrawList& shape, int first_idx, int end_idx, int line_width, const Tables& t);
    // Lays triangles [first, end) with the centre at (cx, cy) of a window of
    // side x side pixels over what shows through its pixel centres.
    void _rasterize(std::size_t first, std::size_t end, double cx, double cy, int side,
                    std::vector<float>& through) const;
    // The colours to paint `count` pixels from pixel `at` with (0: none).
    void _row_colours(std::size_t at, int count, ImU32* out) const;

    std::vector<Tables> _kept;
    std::uint64_t _asked = 0;
    const Tables* _tables = nullptr;  // the item's
    ImDrawList _scratch{nullptr};     // the marker, made in white
    std::vector<Triangle> _tris;      // ...and its triangles
    std::vector<float> _through_fill, _through_line;  // making tables: what shows through, per pixel
    std::vector<std::uint16_t> _recent;               // ...and the coverage of the last places made
    // The item.
    int _x0 = 0, _y0 = 0, _width = 0, _height = 0, _margin = 0;
    int _r = 0, _steps = 1;  // its tables'
    bool _ordered = false;
    float _fill_rgb[3] = {}, _line_rgb[3] = {};
    std::vector<std::uint16_t> _through;     // per pixel: what shows of what lies under the markers laid
    std::vector<std::uint16_t> _line_share;  // per pixel, in two colours: what the outlines add
    std::vector<std::uint64_t> _hidden;      // a bit per pixel: _through below HIDDEN
    // Places (spots) found with every pixel hidden, by a hash of the spot.
    static constexpr std::size_t ALL_HIDDEN_KEPT = 1024;
    static std::size_t _hash(std::uint64_t where) { return (where ^ (where >> 17)) & (ALL_HIDDEN_KEPT - 1); }
    std::vector<std::uint64_t> _all_hidden;
    // A bit per block of BLOCK pixels of a row that markers changed: all
    // others are clear, and have nothing to paint.
    static constexpr int BLOCK = 32;
    std::vector<std::uint64_t> _touched;
    std::size_t _touched_words = 0;  // a row's
    // Painting: the colours of the rows shown; per row, its runs of one
    // colour and its painted pixels' extent; rectangles still growing.
    std::vector<ImU32> _colours;
    struct RowPaint {
        int runs, from, to;  // painted [from, to), in the grid's columns
        bool mesh;
    };
    std::vector<RowPaint> _row_paint;
    struct Band {
        int r0, r1, from, to;  // mesh rows [r0, r1), painting columns [from, to)
    };
    std::vector<Band> _bands;
    std::vector<float> _mesh_x;  // a band's vertex columns, in units
    std::vector<Run> _open, _next;
};

inline std::uint64_t MarkerLayers::spot(double px, double py) const {
    const double gx = px - _x0, gy = py - _y0;
    // Where its pixels, and a span's padding, lie inside. Inside, both are
    // positive, so that truncation rounds down.
    if (!(gx >= _r + 1 && gx < _width - _r - 1 - LANES && gy >= _r + 1 && gy < _height - _r - 1)) return NOWHERE;
    const int ci = static_cast<int>(gx), cj = static_cast<int>(gy);
    const int qx = std::min(_steps - 1, static_cast<int>((gx - ci) * _steps));
    const int qy = std::min(_steps - 1, static_cast<int>((gy - cj) * _steps));
    return ((static_cast<std::uint64_t>(cj) * static_cast<std::uint64_t>(_width) + static_cast<std::uint64_t>(ci))
            << _tables->place_bits) |
           static_cast<std::uint64_t>(qy * _steps + qx);
}

// Which pixels of the framebuffer the markers of one item cover, in the
// grid's own pixels: those that show the item and a margin about them that
// counts as covered (nothing there shows). A marker can be left out where
// the markers about it hide it:
// - in any colours, walking from the last marker to the first (take): a
//   marker whose every pixel is already under `layers` markers drawn after
//   it, each painting that pixel at its fill's full alpha, shows nothing of
//   itself (it shows through those layers by less than a level);
// - in one colour, whatever the order (solidify, then hidden): a pixel
//   under `layers` markers ends in that colour (blending one colour over
//   itself, the order of the layers does not matter), so a marker whose
//   every pixel is such a pixel changes nothing. Its pixels are painted
//   directly instead (painted_runs), and inside a dense cloud only the
//   markers at its edge are drawn. Of opaque ones, one per quarter pixel
//   (first_in_quarter) stands for the others there: they lie within 1/8
//   pixel of it, on what it paints in their colour.
// The context keeps one between items and frames, so that a steady plot
// allocates nothing.
class MarkerGrid {
public:
    using Bits = std::vector<std::uint64_t>;
    static constexpr std::uint32_t NOWHERE = ~0u;

    // Starts an item whose markers show in the w x h pixels from (x0, y0) of
    // the framebuffer, each reaching `reach` pixels from its centre and
    // covering those within `cover`, where `layers` markers hide what lies
    // under them; one_colour for hidden() and painted_runs(). False, leaving
    // nothing to clear, when the grid would take too much memory: then every
    // marker is drawn.
    bool begin(int x0, int y0, int w, int h, double cover, double reach, int layers, bool one_colour);

    // Where a marker centred at (px, py), in pixels of the framebuffer, lies
    // in the grid: its pixel and its place in that pixel. NOWHERE beyond the
    // margin (never, for a marker that can show), where it is drawn.
    std::uint32_t spot(double px, double py) const;
    // Whether the marker at `where` would show; when it would, the pixels it
    // covers count one more layer.
    bool take(std::uint32_t where);
    // A marker in view and where it lies.
    struct Placed {
        std::uint32_t where;
        int index;
    };
    // One colour, given where every marker lies: the pixels under `layers`
    // markers, and where markers are surely hidden.
    void solidify(const std::vector<Placed>& placed);
    // Whether every pixel that the marker at `where` reaches is under
    // `layers` markers; then its pixels are to be painted.
    bool hidden(std::uint32_t where);
    // Whether no marker asked before lies in the quarter pixel of the marker at `where`.
    bool first_in_quarter(std::uint32_t where);
    // The quarter pixel of `where`, as a spot.
    static std::uint32_t quarter(std::uint32_t where) { return where & ~((1u << (PLACE_BITS / 2)) | 1u); }
    // Calls f(x0, y0, x1, y1) for rectangles of pixels (of the framebuffer,
    // [x0, x1) x [y0, y1)) that cover the pixels to be painted that show.
    template <class F>
    void painted_runs(F&& f);

    // Kept here with the counts so that a steady plot allocates nothing.
    std::vector<int> drawn;              // the markers to draw
    std::vector<int> kept;               // laid markers: those in view before they were laid
    std::vector<int> run;                // ...and those at one place in a row
    std::vector<Placed> placed;          // one colour: the markers in view
    MarkerShape shape;                   // the item's marker
    ImDrawList scratch{nullptr};         // where it is made
    MarkerLayers layers;                 // for items whose markers are too many to draw
    // What the last item left out for want of room: 1 nothing; k > 1 all
    // but one marker in k, cut evenly; 0 some, otherwise.
    long long drawn_one_in = 1;

private:
    struct Span {
        std::int16_t from, count;  // pixels from the centre's pixel, in one row
    };
    struct Rows {
        int first, count;  // rows of a placement's spans that are not empty, from its first
    };
    struct Run {
        int a, b, y;  // pixels [a, b) of rows from y on
    };
    void _spans(double cover, double reach);
    // A spot's pixel (column and row), that pixel as a bit of the grids, and its place in the pixel.
    static int _column(std::uint32_t where) { return static_cast<int>((where >> PLACE_BITS) & AXIS_MASK); }
    static int _line(std::uint32_t where) { return static_cast<int>(where >> (PLACE_BITS + AXIS_BITS)); }
    std::size_t _pixel(std::uint32_t where) const {
        return static_cast<std::size_t>(_line(where)) * static_cast<std::size_t>(_stride) +
               static_cast<std::size_t>(_column(where));
    }
    static int _place(std::uint32_t where) { return static_cast<int>(where & ((1u << PLACE_BITS) - 1)); }
    bool _reaches_uncovered(std::uint32_t where) const;
    void _cover(std::uint32_t where);
    template <bool Narrow>
    void _morph(const Bits& in, Bits& out, double r);
    void _paintable();
    std::uint64_t* _row(Bits& bits, int y) { return bits.data() + static_cast<std::size_t>(y) * _words; }
    const std::uint64_t* _row(const Bits& bits, int y) const {
        return bits.data() + static_cast<std::size_t>(y) * _words;
    }
    static bool _bit(const Bits& bits, std::size_t b) { return (bits[b >> 6] >> (b & 63)) & 1; }
    static void _set(Bits& bits, std::size_t b) { bits[b >> 6] |= 1ULL << (b & 63); }

    static constexpr int STEPS = 8;  // centres are placed to 1/8 pixel...
    static constexpr int PLACE_BITS = 6;  // ...in STEPS x STEPS places
    static constexpr int AXIS_BITS = 13;  // a grid's columns and rows, at most
    static constexpr std::uint32_t AXIS_MASK = (1u << AXIS_BITS) - 1;
    int _x0 = 0, _y0 = 0;            // the grid's first pixel, in the framebuffer
    int _width = 0, _height = 0;     // pixels shown and the margin about them
    int _margin = 0, _rows_each = 0, _layers = 1;
    double _cover_px = 0, _reach_px = 0;
    std::size_t _words = 0;  // per row of the bits
    std::ptrdiff_t _stride = 0;  // bits per row
    Bits _full;              // a bit per pixel: under `layers` markers (or in the margin)
    Bits _inside;            // one colour: pixels whose markers are covered (or hidden), wherever in the pixel they lie
    Bits _paint;             // one colour: pixels of hidden markers, then those to paint
    Bits _levels;            // _morph's rows taken over 0, 1, 2... pixels either way
    std::vector<std::uint8_t> _count;  // layers per pixel (a byte per bit of the maps), where more than one is needed
    // One colour: a bit per quarter pixel asked for, all zero between items;
    // column by column, as a time series' points come.
    std::vector<std::uint16_t> _quarters;
    std::vector<std::uint32_t> _quartered;  // the pixels whose quarters are not zero
    // Per placement of the centre in its pixel and row about it, the pixels
    // it may reach and those it surely covers.
    std::vector<Span> _reach, _covered;
    std::vector<Rows> _reach_rows, _covered_rows;  // per placement
    double _spans_cover = -1, _spans_reach = -1;
    std::vector<int> _half;         // half-widths of a disc by row, for _morph
    std::vector<Run> _open, _next;  // painted_runs' rectangles still growing
};

inline std::uint32_t MarkerGrid::spot(double px, double py) const {
    const double gx = px - _x0, gy = py - _y0;
    const int r = _rows_each / 2;
    // Beyond the margin (never, for a marker that can show). Inside, both are
    // positive, so that truncation rounds down.
    if (!(gx >= r + 1 && gx < _width - r - 1 && gy >= r && gy < _height - r)) return NOWHERE;
    const int ci = static_cast<int>(gx), cj = static_cast<int>(gy);
    const int qx = std::min(STEPS - 1, static_cast<int>((gx - ci) * STEPS));
    const int qy = std::min(STEPS - 1, static_cast<int>((gy - cj) * STEPS));
    return (static_cast<std::uint32_t>(cj) << (PLACE_BITS + AXIS_BITS)) |
           (static_cast<std::uint32_t>(ci) << PLACE_BITS) | static_cast<std::uint32_t>(qy * STEPS + qx);
}

template <class F>
void MarkerGrid::painted_runs(F&& f) {
    _paintable();
    // Runs of a row that match one of the row above extend its rectangle.
    _open.clear();
    auto emit = [&](const Run& r, int y_end) { f(_x0 + r.a, _y0 + r.y, _x0 + r.b, _y0 + y_end); };
    const int x_end = _width - _margin;
    for (int y = _margin; y <= _height - _margin; ++y) {
        _next.clear();
        std::size_t p = 0;
        const std::uint64_t* row = y < _height - _margin ? _row(_paint, y) : nullptr;
        // The first pixel from `from` on (before x_end) whose bit is `set`.
        auto first = [&](int from, bool set) {
            while (from < x_end) {
                const std::uint64_t v = (set ? row[from >> 6] : ~row[from >> 6]) >> (from & 63);
                if (v) return std::min(x_end, from + std::countr_zero(v));
                from = ((from >> 6) + 1) << 6;
            }
            return x_end;
        };
        for (int x = _margin; row && x < x_end;) {
            const int a = first(x, true);
            if (a >= x_end) break;
            const int b = first(a, false);
            x = b;
            while (p < _open.size() && (_open[p].a < a || (_open[p].a == a && _open[p].b != b))) emit(_open[p++], y);
            if (p < _open.size() && _open[p].a == a && _open[p].b == b)
                _next.push_back(_open[p++]);
            else
                _next.push_back({a, b, y});
        }
        while (p < _open.size()) emit(_open[p++], y);
        std::swap(_open, _next);
    }
}

// One scatter item.
struct MarkerJob {
    ImDrawList* draw_list;
    ImRect clip;  // where the item shows: the plot area within the window's clip rectangle
    Mapping map;
    float radius, weight;  // marker radius and outline weight, in units
    ImU32 fill, outline;
};

// Draws a filled circle with an outline at every point, in the order of the
// points, as Dear ImGui draws them, leaving out the markers that markers
// after them hide. Returns the bounds of the finite points.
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
