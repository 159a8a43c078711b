#pragma once
// Internal to the plot layer: scatter markers, drawn by draw_markers
// (plot_canvas_markers.cpp) with the grid that counts what opaque markers
// cover (plot_canvas_marker_grid.cpp) and the layers that lay see-through
// and two-colour ones pixel by pixel (plot_canvas_marker_layers.cpp). Not
// part of the public API.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mosaro/canvas/plot_canvas_items.hpp"
#include "mosaro/canvas/plot_canvas_marker_layers.hpp"

namespace mosaro::plot_canvas::internal {

// Markers reaching further than this (pixels) are drawn marker by marker.
inline constexpr double MAX_REACH = 64;
// Vertices kept for the plot's note that says markers were left out (4 a
// character), drawn over the items.
inline constexpr int NOTE_ROOM = 256;

// Whether the draw list has room for `vtx` more vertices and `idx` more
// indices, growing it (by half again, as Dear ImGui grows) where it must;
// false when the memory cannot be had.
bool room_for(ImDrawList* dl, long long vtx, long long idx);

// Whether each bit of row[from, from + count) is set; with Set, sets them.
template <bool Set>
[[gnu::always_inline]] inline bool span_bits(std::uint64_t* row, int from, int count) {
    if (count <= 0) return true;
    const int off = from & 63;
    std::uint64_t* word = row + (from >> 6);
    if (count <= 64) {  // two words at most, the second touched only when the span reaches it
        const std::uint64_t mask = ~0ULL >> (64 - count);
        const std::uint64_t lo = mask << off, hi = off + count > 64 ? mask >> (64 - off) : 0;
        if constexpr (Set) {
            word[0] |= lo;
            if (hi) word[1] |= hi;
            return true;
        } else {
            return (word[0] & lo) == lo && (!hi || (word[1] & hi) == hi);
        }
    }
    while (count > 0) {
        const int at = from & 63;
        const int take = std::min(count, 64 - at);
        const std::uint64_t mask = (take == 64 ? ~0ULL : ((1ULL << take) - 1)) << at;
        std::uint64_t& w = row[from >> 6];
        if constexpr (Set)
            w |= mask;
        else if ((w & mask) != mask)
            return false;
        from += take;
        count -= take;
    }
    return true;
}

// One marker as Dear ImGui draws it about (0, 0): its filled circle, then its
// outline. Every marker of an item is a copy of it moved to its centre.
struct MarkerShape {
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;  // counted from the marker's first vertex
    double cover = -1;           // pixel centres this near the centre take the fill at its full alpha (units); < 0: none
    double reach = 0;            // how far from the centre it may paint (units)
};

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
    // Whether a marker centred at row py (in pixels of the framebuffer)
    // lies in the bands of rows from which hidden_share tells how many
    // markers counting hides.
    bool in_sample_row(double py) const {
        const double gy = py - _y0;
        return gy >= 0 && gy < _height && _band_row[static_cast<std::size_t>(gy)] >= 0;
    }
    // Starts a sample (after sample_about, where it is laid on the data).
    void sample_begin() {
        _sampled.clear();
        std::fill(std::begin(_recent_sampled), std::end(_recent_sampled), ~0u);
        _in_order_middle = _in_order_hidden = 0;
    }
    // Takes the marker at `where` as take() does, where it lies in the
    // bands, markers taken in the order in which they are to be counted.
    // A marker in the middle of a band is hidden as it would be among every
    // marker: whatever covers what it reaches lies in its band.
    void sample_take(std::uint32_t where) {
        if (where == NOWHERE) return;
        const int at = _band_row[static_cast<std::size_t>(_line(where))];
        if (at < 0) return;
        const bool shows = take(where);
        if (at >= _band_edge && at < _band - _band_edge) {
            ++_in_order_middle;
            _in_order_hidden += !shows;
        }
    }
    // Of the markers taken in order in the middles of the bands, the share
    // hidden; negative where too few lie there to tell. The grid is to be
    // begun again before counting.
    double hidden_in_order_share() const;
    // Takes a marker at `where` into the sample where it lies in the bands.
    // Markers at one spot cover alike and are hidden alike: those at a spot
    // taken lately are looked at with it (markers gathered in a few pixels
    // take little more than one of each spot).
    void sample_add(std::uint32_t where) {
        if (where == NOWHERE || _band_row[static_cast<std::size_t>(_line(where))] < 0) return;
        std::uint32_t& slot = _recent_sampled[(where ^ (where >> PLACE_BITS)) % std::size(_recent_sampled)];
        if (slot < _sampled.size() && _sampled[slot].where == where) {
            ++_sampled[slot].markers;
            return;
        }
        slot = static_cast<std::uint32_t>(_sampled.size());
        _sampled.push_back({where, 1});
    }
    // Lays the bands so that one is centred on row py (in pixels of the
    // framebuffer): on a marker, so that markers gathered in a few rows
    // are looked at.
    void sample_about(double py) {
        const double gy = std::clamp(py - _y0, 0.0, static_cast<double>(_height));
        _bands_from(static_cast<int>(gy) - _band / 2);
    }
    // Whether the grid is tall enough for the bands to leave out most of
    // its rows: for markers reaching far, the bands would take most of a
    // plot, and the sample would cost what counting does.
    bool samples() const { return _band_period <= _height; }
    // Of the markers sampled in the middles of the bands, the share that
    // the markers sampled hide,
    // in any order: every pixel that such a marker reaches is covered by
    // markers in its band alone, if at all. Negative where too few lie
    // there to tell. What the markers in the bands cover stays counted (a
    // part of what every marker covers): the grid is to be begun again
    // before counting in order. Only where the grid samples().
    double hidden_share();
    // One colour, given where every marker lies: the pixels under `layers`
    // markers, and where markers are surely hidden.
    void solidify(const std::vector<Placed>& placed);
    // Whether every pixel that the marker at `where` reaches is under
    // `layers` markers; then its pixels are to be painted.
    bool hidden(std::uint32_t where);
    // Whether no marker asked before lies in the quarter pixel of the marker at `where`.
    bool first_in_quarter(std::uint32_t where);
    // Starts fetching what first_in_quarter(where) reads.
    void fetch_quarter(std::uint32_t where) const {
        if (where != NOWHERE) __builtin_prefetch(_quarters.data() + _quarter_at(where), 1);
    }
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
    // Where a spot's pixel keeps its quarters.
    std::uint32_t _quarter_at(std::uint32_t where) const {
        return static_cast<std::uint32_t>(_column(where) * _height + _line(where));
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
    // hidden_share's bands: so many rows every period, from a row of a
    // marker (sample_about) or the first past the margin; the rows at
    // either end of a band through which markers outside it may cover what
    // one inside reaches.
    int _band = 1, _band_period = 1, _band_edge = 0;
    std::vector<std::int16_t> _band_row;  // per row of the grid: its row in its band, or -1
    void _bands_from(int row);
    double _cover_px = 0, _reach_px = 0;
    std::size_t _words = 0;  // per row of the bits
    std::ptrdiff_t _stride = 0;  // bits per row
    Bits _full;              // a bit per pixel: under `layers` markers (or in the margin)
    Bits _inside;            // one colour: pixels whose markers are covered (or hidden), wherever in the pixel they lie
    Bits _paint;             // one colour: pixels of hidden markers, then those to paint
    Bits _levels;            // _morph's rows taken over 0, 1, 2... pixels either way, of the rows within reach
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
    std::vector<std::pair<int, int>> _steps;  // _morph's levels made, each from another
    std::vector<const std::uint64_t*> _taken;  // _morph's levels that make one row
    std::vector<Run> _open, _next;  // painted_runs' rectangles still growing
    struct Sampled {
        std::uint32_t where;
        int markers;  // there
    };
    std::vector<Sampled> _sampled;  // the sample's spots
    std::uint32_t _recent_sampled[256];  // of those, a few taken lately (index by spot)
    long long _in_order_middle = 0, _in_order_hidden = 0;  // markers taken in order in the bands' middles, and hidden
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

[[gnu::always_inline]] inline bool MarkerGrid::_reaches_uncovered(std::uint32_t where) const {
    const int place = _place(where);
    const Rows rows = _reach_rows[static_cast<std::size_t>(place)];
    const Span* spans = _reach.data() + static_cast<std::size_t>(place * _rows_each) + rows.first;
    auto at = static_cast<std::ptrdiff_t>(_pixel(where)) + (rows.first - _rows_each / 2) * _stride;
    auto* bits = const_cast<std::uint64_t*>(_full.data());
    // From the outer rows in, where a marker at an edge reaches out first.
    for (int top = 0, bottom = rows.count - 1; top <= bottom; ++top, --bottom) {
        if (!span_bits<false>(bits, static_cast<int>(at + top * _stride + spans[top].from), spans[top].count))
            return true;
        if (!span_bits<false>(bits, static_cast<int>(at + bottom * _stride + spans[bottom].from), spans[bottom].count))
            return true;
    }
    return false;
}

[[gnu::always_inline]] inline bool MarkerGrid::hidden(std::uint32_t where) {
    if (where == NOWHERE) return false;
    // Most hidden markers lie well inside; those near the edge are looked at pixel by pixel.
    const std::size_t pixel = _pixel(where);
    if (!_bit(_inside, pixel) && _reaches_uncovered(where)) return false;
    _set(_paint, pixel);
    return true;
}

[[gnu::always_inline]] inline bool MarkerGrid::first_in_quarter(std::uint32_t where) {
    const int place = _place(where);
    const std::uint32_t at = _quarter_at(where);
    const auto bit = static_cast<std::uint16_t>(1u << ((place / STEPS) / (STEPS / 4) * 4 + (place % STEPS) / (STEPS / 4)));
    std::uint16_t& q = _quarters[at];
    if (q & bit) return false;
    if (q == 0) _quartered.push_back(at);
    q |= bit;
    return true;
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

// For tests only: while one lives, an item's markers drawn one by one take
// at most `vertices` (the budget, and the bound of hard-edged ones drawn
// ahead of the rest), past which they are laid pixel by pixel where the
// layers take them. Window
// tests compare what the fine tables of hard-edged markers paint with every
// marker drawn by the GPU, which at the real bounds (a million markers, tens
// of millions of vertices) takes a software GPU tens of seconds a style;
// under a lower one a full-size plot of a few hundred thousand markers
// takes the same way.
// One at a time, on the interface thread.
class MarkersDrawnUpTo {
public:
    explicit MarkersDrawnUpTo(long long vertices);
    ~MarkersDrawnUpTo();
    MarkersDrawnUpTo(const MarkersDrawnUpTo&) = delete;
    MarkersDrawnUpTo& operator=(const MarkersDrawnUpTo&) = delete;

private:
    long long _before;
};

// For tests only: while one lives, it adds up the markers whose cover the
// grid counted, in order (take) or in any (solidify), of every item drawn;
// not those it looks at to tell whether counting pays. One at a time, on
// the interface thread.
class MarkersCounted {
public:
    MarkersCounted();
    ~MarkersCounted();
    MarkersCounted(const MarkersCounted&) = delete;
    MarkersCounted& operator=(const MarkersCounted&) = delete;
    long long count() const { return _count; }

private:
    long long _count = 0;
};

// For tests only: while one lives, markers of two colours laid from the
// top down are laid in bands of rows (see MarkerLayers::begin_bands) never,
// where that pays (as without one), or wherever their layers can lay them
// so; items() tells how many items were laid so since it began.
// One at a time, on the interface thread.
class MarkersInBands {
public:
    enum class Way { Never, WherePays, Always };
    explicit MarkersInBands(Way way);
    ~MarkersInBands();
    MarkersInBands(const MarkersInBands&) = delete;
    MarkersInBands& operator=(const MarkersInBands&) = delete;
    int items() const;

private:
    Way _before;
    int _items_before;
};

}  // namespace mosaro::plot_canvas::internal
