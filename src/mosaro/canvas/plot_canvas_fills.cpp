// Bars, shaded areas, histograms and ranges painted by column: filled
// shapes, drawn as every shape drawn shows them.
//
// Fills are drawn without anti-aliasing: a renderer puts a shape's vertices
// on its sub-pixel grid and paints the pixels whose centres lie inside it
// (first_pixel_at). A shape narrower than a pixel paints one pixel column or
// none, and one narrower than a step of the grid may paint nothing, so
// drawing some of a million slivers loses what the others paint. Where the x
// order of the data is known (against the index, or the finite xs never
// decreasing) the shapes are reduced per pixel column instead: the shapes
// holding a column's centre are found by search, and the column is painted
// as they paint it, with rectangles a pixel wide whose sides lie on whole
// pixels, far from any centre the grid could move them across. Columns
// painted alike become one rectangle. A pixel under k shapes of a translucent
// fill shows the fill laid k times over itself, as drawing each shape would.
// The work is bounded by the plot's columns and the shapes in view. A point
// whose x is not finite is a gap, as one whose y is not: the shapes it would
// make are left out and the order of the others still holds. Data in any
// other order is drawn shape by shape, leaving out only the shapes that hold
// no pixel centre wherever the grid puts their edges.
//
// Pixels are the framebuffer's (FillGrid): everything here works in them,
// and shapes are placed back in Dear ImGui's units as they are drawn.
#include "mosaro/canvas/plot_canvas_items.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mosaro::plot_canvas {

namespace internal {

namespace {

// Steps of the renderer's sub-pixel grid per pixel.
constexpr double GRID = 256.0;
// Positions beyond this (pixels) lie far off any screen.
constexpr double FAR_PX = 1e9;

// v rounded to a whole number, halves to even, for |v| < 2^51: adding
// 1.5 x 2^52 leaves no bits below the units. (Quicker than the library's
// rounding calls, which a million bars a frame notice.)
constexpr double ROUNDING_SHIFT = 6755399441055744.0;
double round_whole(double v) { return (v + ROUNDING_SHIFT) - ROUNDING_SHIFT; }

// The largest whole number at most v, for |v| < 2^62.
long long floor_whole(double v) {
    const auto i = static_cast<long long>(v);
    return i - (static_cast<double>(i) > v ? 1 : 0);
}

// v on the grid, held within reach of the screen, minus half a pixel.
double off_centre(double v, const GridAxis& axis) { return std::clamp(snapped(v, axis), -FAR_PX, FAR_PX) - 0.5; }

}  // namespace

// Far off the screen the grid is finer than single precision can tell.
double snapped(double v, const GridAxis& axis) {
    if (!(std::fabs(v) < FAR_PX)) return v;
    const double held = axis.float_exact ? static_cast<double>(static_cast<float>(v))
                                         : axis.px(static_cast<double>(static_cast<float>(axis.units(v))));
    return round_whole(held * GRID) / GRID;
}

long long first_pixel_at(double v, const GridAxis& axis) {
    if (v != v) return 0;
    return -floor_whole(-off_centre(v, axis));
}

}  // namespace internal

long long FirstPixelAt(double x) { return internal::first_pixel_at(x, internal::GridAxis{}); }

namespace internal {

namespace {

// Shapes within this many pixels of a pixel centre may paint it, for the
// shape-by-shape path: a few grid steps, beyond what rounding on the way to
// the screen moves an edge.
constexpr double MAY_REACH_PX = 4.0 / GRID;

// The first row [k, k + 1) whose centre a shape's upper edge at y leaves
// inside the shape: one whose edge passes exactly through a centre leaves
// that row out, as the OpenGL back end draws (its rows run the other way).
long long first_row_below(double y, const GridAxis& axis) {
    return y != y ? 0 : floor_whole(off_centre(y, axis)) + 1;
}

// Whether a shape from a to b (pixels, a <= b) may paint a pixel column:
// whether a centre lies within reach of [a, b), wherever the grid puts its
// edges. The first centre from a - reach on is the one of the column
// ceil(a - reach - 1/2).
bool may_show(double a, double b) {
    return std::ceil(a - MAY_REACH_PX - 0.5) < b + MAY_REACH_PX - 0.5;
}

// The first index in [i, n) where pred holds, pred being false, then true,
// along the index; n when it never does. An index where gap holds has no
// place of its own (its x is not finite): it counts as the index before it
// does, and is never the answer. Searches out from `near` (an index thought
// to be close to the answer), so a good guess is cheap; a probe in a run of
// gaps reads back through it once.
template <class Pred, class Gap>
long long first_where(long long i, long long n, long long near, Pred pred, Gap gap) {
    if (i >= n) return n;
    // Where pred first holds at or before k, looking back no further than
    // floor, where it does not: that index, or -1 when it holds nowhere in (floor, k].
    auto test = [&](long long k, long long floor) -> long long {
        while (k > floor && gap(k)) --k;
        return k > floor && pred(k) ? k : -1;
    };
    long long lo, hi;  // pred does not hold at lo (or lo < i), holds at hi (or hi == n)
    near = std::clamp(near, i, n - 1);
    if (const long long t = test(near, i - 1); t >= 0) {
        hi = t;
        long long step = 1;
        lo = hi - 1;
        while (lo >= i) {
            const long long u = test(lo, i - 1);
            if (u < 0) break;
            hi = u;
            step *= 2;
            lo = hi - step;
        }
        lo = std::max(lo, i - 1);
    } else {
        lo = near;
        long long step = 1;
        hi = near + 1;
        while (hi < n) {
            const long long u = test(hi, lo);
            if (u >= 0) {
                hi = u;
                break;
            }
            lo = hi;
            step *= 2;
            hi = lo + step;
        }
        hi = std::min(hi, n);
    }
    while (hi - lo > 1) {
        const long long mid = lo + (hi - lo) / 2;
        const long long t = test(mid, lo);
        if (t >= 0)
            hi = t;
        else
            lo = mid;
    }
    return hi;
}

// Where a side passes the centre of column (or row) k once it is on the
// grid: past half a step of the grid beyond the centre it is rounded to the
// next step, at half a step to the even one, which is the centre itself.
double past_centre(long long k) { return static_cast<double>(k) + 0.5 + 0.5 / GRID; }

// The plot x at pixel column position v, for guesses: as FastMap::x_at,
// with the division done once (per_px = 1 / sx).
double x_near(double v, const FastMap& m, double per_px) { return m.x0 + (v - m.left) * per_px; }

// Data without gaps.
constexpr auto NO_GAPS = [](long long) { return false; };

// The first index in [i, n) whose x(k), never decreasing, lies past
// `beyond`; n when none does. Looked for about `guess`: the four values from
// guess - 2 on are held against it at once, and only an answer outside them
// is searched for.
template <class X>
long long first_past(long long i, long long n, long long guess, double beyond, X x) {
#if defined(__SSE2__)
    if (guess - 2 >= i && guess + 2 <= n) {
        const __m128d b = _mm_set1_pd(beyond);
        const int low = _mm_movemask_pd(_mm_cmple_pd(_mm_set_pd(x(guess - 1), x(guess - 2)), b));
        const int high = _mm_movemask_pd(_mm_cmple_pd(_mm_set_pd(x(guess + 1), x(guess)), b));
        // The values never decrease: those at or before it come first. The
        // guess itself is told by a branch, so that what comes after need
        // not wait for the values to be read.
        const auto at_or_before = static_cast<unsigned>(low | high << 2);
        if (at_or_before == 0b0011) return guess;
        if (at_or_before != 0 && at_or_before != 0b1111) return guess - 2 + std::countr_one(at_or_before);
    }
#endif
    return first_where(i, n, guess, [&](long long k) { return x(k) > beyond; }, NO_GAPS);
}

// A guess at an index from a value that grows with it: the index, rounded
// up, within [i, n]; i where it is not a number.
long long index_near(double v, long long i, long long n) {
    if (!(v > static_cast<double>(i))) return i;
    return v < static_cast<double>(n) ? -floor_whole(-v) : n;
}

struct DVec2 {
    double x, y;
};

// Sutherland-Hodgman against one box edge; at most n + 1 points out.
template <class Inside, class Cross>
int clip_edge(const DVec2* in, int n, DVec2* out, Inside inside, Cross cross) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const DVec2& a = in[i];
        const DVec2& b = in[(i + 1) % n];
        const bool ia = inside(a);
        const bool ib = inside(b);
        if (ia) out[m++] = a;
        if (ia != ib) out[m++] = cross(a, b);
    }
    return m;
}

// A convex polygon in pixels, cut to the box in double.
void fill_convex(const FillJob& job, const DVec2* pts, int n, ImU32 col) {
    const Box& box = job.box;
    ImDrawList* dl = job.draw_list;
    if (n < 3) return;
    bool all_inside = true;
    for (int i = 0; i < n && all_inside; ++i)
        all_inside = pts[i].x >= box.x0 && pts[i].x <= box.x1 && pts[i].y >= box.y0 && pts[i].y <= box.y1;
    DVec2 a[16];
    DVec2 b[16];
    const DVec2* poly = pts;
    if (!all_inside) {
        auto at_x = [](double edge) {
            return [edge](const DVec2& p, const DVec2& q) {
                const double t = (edge - p.x) / (q.x - p.x);
                return DVec2{edge, p.y + t * (q.y - p.y)};
            };
        };
        auto at_y = [](double edge) {
            return [edge](const DVec2& p, const DVec2& q) {
                const double t = (edge - p.y) / (q.y - p.y);
                return DVec2{p.x + t * (q.x - p.x), edge};
            };
        };
        n = clip_edge(pts, n, a, [&](const DVec2& p) { return p.x >= box.x0; }, at_x(box.x0));
        n = clip_edge(a, n, b, [&](const DVec2& p) { return p.x <= box.x1; }, at_x(box.x1));
        n = clip_edge(b, n, a, [&](const DVec2& p) { return p.y >= box.y0; }, at_y(box.y0));
        n = clip_edge(a, n, b, [&](const DVec2& p) { return p.y <= box.y1; }, at_y(box.y1));
        if (n < 3) return;
        poly = b;
    }
    if (item_room(dl) < n) return;
    dl->PrimReserve((n - 2) * 3, n);
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    for (int i = 0; i < n; ++i) dl->PrimWriteVtx(job.grid.units(poly[i].x, poly[i].y), uv, col);
    for (int i = 2; i < n; ++i) {
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i - 1));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    }
}

// A rectangle in pixels, cut to the box in double; false when nothing of it is left.
inline bool cut_rect(const Box& box, double& a, double& b, double& top, double& bottom) {
    if (a > b) std::swap(a, b);
    if (top > bottom) std::swap(top, bottom);
    if (b < box.x0 || a > box.x1 || bottom < box.y0 || top > box.y1) return false;
    a = std::max(a, box.x0);
    b = std::min(b, box.x1);
    top = std::max(top, box.y0);
    bottom = std::min(bottom, box.y1);
    return b > a && bottom > top;
}

// A rectangle in pixels.
void add_rect(const FillJob& job, double a, double b, double top, double bottom, ImU32 col) {
    if (item_room(job.draw_list) < 4) return;
    job.draw_list->AddRectFilled(job.grid.units(a, top), job.grid.units(b, bottom), col);
}

// One shaded segment between the boundaries a (upper) and b (lower) from
// x0 to x1, in pixels; split into two triangles where they cross.
void shade_segment(const FillJob& job, double x0, double a0, double b0, double x1, double a1, double b1) {
    const Box& box = job.box;
    const ImU32 col = job.color;
    if ((x0 < box.x0 && x1 < box.x0) || (x0 > box.x1 && x1 > box.x1)) return;
    const double d0 = a0 - b0;
    const double d1 = a1 - b1;
    if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
        const double t = d0 / (d0 - d1);
        const DVec2 cross{x0 + t * (x1 - x0), a0 + t * (a1 - a0)};
        const DVec2 left[3] = {{x0, a0}, cross, {x0, b0}};
        const DVec2 right[3] = {cross, {x1, a1}, {x1, b1}};
        fill_convex(job, left, 3, col);
        fill_convex(job, right, 3, col);
    } else {
        const DVec2 quad[4] = {{x0, a0}, {x1, a1}, {x1, b1}, {x0, b0}};
        fill_convex(job, quad, 4, col);
    }
}

// The lowest and highest finite value of ys[b, e); lo and hi are kept where
// there is none.
void extremes(const Series& ys, long long b, long long e, double& lo, double& hi) {
    while (b < e) {
        // The part stored in one piece, from (offset + b) mod count on.
        long long at = b + ys.offset;
        if (at >= ys.count) at -= ys.count;
        const long long k = std::min(e - b, static_cast<long long>(ys.count) - at);
        const double* p = ys.data + at;
        long long j = 0;
#if defined(__SSE2__)
        // v + (v - v) is v when finite and NaN otherwise, and min/max keep
        // their second operand when the first is NaN.
        // Two of each, so that one comparison need not wait for the last.
        __m128d lo0 = _mm_set1_pd(lo), hi0 = _mm_set1_pd(hi), lo1 = lo0, hi1 = hi0;
        for (; j + 4 <= k; j += 4) {
            const __m128d v0 = _mm_loadu_pd(p + j), v1 = _mm_loadu_pd(p + j + 2);
            const __m128d f0 = _mm_add_pd(v0, _mm_sub_pd(v0, v0)), f1 = _mm_add_pd(v1, _mm_sub_pd(v1, v1));
            lo0 = _mm_min_pd(f0, lo0);
            hi0 = _mm_max_pd(f0, hi0);
            lo1 = _mm_min_pd(f1, lo1);
            hi1 = _mm_max_pd(f1, hi1);
        }
        double l[2], h[2];
        _mm_storeu_pd(l, _mm_min_pd(lo0, lo1));
        _mm_storeu_pd(h, _mm_max_pd(hi0, hi1));
        lo = std::min(l[0], l[1]);
        hi = std::max(h[0], h[1]);
#endif
        for (; j < k; ++j) {
            const double v = p[j];
            if (!finite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        b += k;
    }
}

// The same, leaving out the values whose x is not finite.
void extremes(const Series& xs, const Series& ys, long long b, long long e, double& lo, double& hi) {
    for (long long i = b; i < e; ++i) {
        const double v = ys[static_cast<int>(i)];
        if (!finite(v) || !finite(xs[static_cast<int>(i)])) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// Rectangles in pixels, as add_rect draws them, written into room reserved
// a batch at a time: reserving room for each alone costs more than writing
// it. Nothing else may draw into the draw list while they are being
// written; what is left of the room goes back at the end.
class Rects {
public:
    explicit Rects(const FillJob& job) : _job(job) {}
    ~Rects() {
        if (_room > 0) _job.draw_list->PrimUnreserve(_room * 6, _room * 4);
    }
    Rects(const Rects&) = delete;
    Rects& operator=(const Rects&) = delete;

    void add(double a, double b, double top, double bottom, ImU32 col) {
        if ((col & IM_COL32_A_MASK) == 0) return;  // shows nothing: Dear ImGui leaves it out too
        ImDrawList* dl = _job.draw_list;
        if (_room == 0) {
            const int rects = std::min(RECTS_AT_ONCE, item_room(dl) / 4);
            if (rects == 0) return;
            dl->PrimReserve(rects * 6, rects * 4);
            _room = rects;
        }
        // As PrimRect writes it.
        const ImVec2 p = _job.grid.units(a, top), q = _job.grid.units(b, bottom), uv = dl->_Data->TexUvWhitePixel;
        const auto at = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        const ImDrawIdx idx[6] = {at, static_cast<ImDrawIdx>(at + 1), static_cast<ImDrawIdx>(at + 2),
                                  at, static_cast<ImDrawIdx>(at + 2), static_cast<ImDrawIdx>(at + 3)};
        for (const ImDrawIdx i : idx) dl->PrimWriteIdx(i);
        dl->PrimWriteVtx(p, uv, col);
        dl->PrimWriteVtx(ImVec2(q.x, p.y), uv, col);
        dl->PrimWriteVtx(q, uv, col);
        dl->PrimWriteVtx(ImVec2(p.x, q.y), uv, col);
        --_room;
    }

private:
    static constexpr int RECTS_AT_ONCE = 64;

    const FillJob& _job;
    int _room = 0;  // rectangles the draw list holds room for
};

// Paints pixel columns one after another, each as a list of spans; columns
// painted alike become one rectangle. Nothing else may draw into the draw
// list while it paints (see Rects).
class ColumnPainter {
public:
    explicit ColumnPainter(const FillJob& job) : _rects(job), _s(*job.scratch) { _s.run.clear(); }
    ~ColumnPainter() { _flush(); }
    ColumnPainter(const ColumnPainter&) = delete;
    ColumnPainter& operator=(const ColumnPainter&) = delete;

    // Columns [from, to) (columns come in increasing order) show these
    // spans, which the painter takes: what `spans` holds afterwards is left
    // unspecified.
    void paint(long long from, long long to, std::vector<ColumnSpan>& spans) {
        if (from == _to && spans == _s.run) {
            _to = to;
            return;
        }
        _flush();
        std::swap(_s.run, spans);
        _from = from;
        _to = to;
    }
    void paint(long long c, std::vector<ColumnSpan>& spans) { paint(c, c + 1, spans); }
    // Column c, the next one, shows what the one before it shows.
    void same(long long c) { _to = c + 1; }

private:
    void _flush() {
        for (const ColumnSpan& sp : _s.run)
            _rects.add(static_cast<double>(_from), static_cast<double>(_to), sp.top, sp.bottom, sp.color);
        _s.run.clear();
    }

    Rects _rects;
    FillScratch& _s;
    long long _from = 0, _to = 0;
};

// The pixel columns [c0, c1) whose centres lie in the box.
struct ColumnRange {
    long long c0, c1;
    ColumnRange(const Box& box, const GridAxis& axis)
        : c0(first_pixel_at(box.x0, axis)), c1(first_pixel_at(box.x1, axis)) {}
};

// first_pixel_at for a side at x (pixels), which only needs telling apart
// near the box.
long long column_at(double x, const Box& box, const GridAxis& axis) {
    return first_pixel_at(std::clamp(x, box.x0 - 2.0, box.x1 + 2.0), axis);
}

#if defined(__SSE2__)
// What snapped() needs along one axis, two positions at a time.
struct GridSnap {
    __m128d unit, origin, scale;
    bool float_exact;
    explicit GridSnap(const GridAxis& axis)
        : unit(_mm_set1_pd(axis.unit)), origin(_mm_set1_pd(axis.origin)), scale(_mm_set1_pd(axis.scale)),
          float_exact(axis.float_exact) {}
    // snapped() of two positions at once, both nearer than FAR_PX.
    __m128d operator()(__m128d v) const {
        const __m128d held = float_exact ? _mm_cvtps_pd(_mm_cvtpd_ps(v))
                                         : _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_cvtpd_ps(
                                                                     _mm_add_pd(_mm_mul_pd(v, unit), origin))),
                                                                 origin),
                                                      scale);
        // Scaling by a power of two is exact: as dividing by GRID.
        const __m128d shift = _mm_set1_pd(ROUNDING_SHIFT);
        const __m128d whole = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(held, _mm_set1_pd(GRID)), shift), shift);
        return _mm_mul_pd(whole, _mm_set1_pd(1.0 / GRID));
    }
};
#endif

// The column a side at x in plot units reaches: column_at of it in pixels.
// What every side needs is made ready once.
class SideColumns {
public:
    SideColumns(const FastMap& m, const Box& box, const GridAxis& axis)
        : _m(m), _box(box), _axis(axis)
#if defined(__SSE2__)
          ,
          _x0(_mm_set1_pd(m.x0)), _sx(_mm_set1_pd(m.sx)), _left(_mm_set1_pd(m.left)),
          _lo(_mm_set1_pd(box.x0 - 2.0)), _hi(_mm_set1_pd(box.x1 + 2.0)), _snap(axis)
#endif
    {
    }

    // Inside the box, where nearly every side lies, mapping and finding the
    // column take only the steps that change anything there.
    long long operator()(double x) const {
        const double p = _m.left + (x - _m.x0) * _m.sx;
        if (p > _box.x0 - 2.0 && p < _box.x1 + 2.0) return -floor_whole(0.5 - snapped(p, _axis));
        return column_at(_m.px(x), _box, _axis);
    }

    // N sides at once (N even), two at a time: a column's run of shapes is
    // told from a few sides, and none need wait for another. True when they
    // all lie inside the box; then `on_grid`, when given, takes where the
    // renderer puts each (pixels).
    template <int N>
    bool operator()(const double (&x)[N], long long (&out)[N], double* on_grid = nullptr) const {
        static_assert(N % 2 == 0);
#if defined(__SSE2__)
        __m128d p[N / 2];
        __m128d inside = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (int k = 0; k < N / 2; ++k) {
            // Built from the values, not loaded from where they were just
            // stored: a load of both would wait for the two stores to land.
            p[k] = _mm_add_pd(_left, _mm_mul_pd(_mm_sub_pd(_mm_set_pd(x[2 * k + 1], x[2 * k]), _x0), _sx));
            inside = _mm_and_pd(inside, _mm_and_pd(_mm_cmpgt_pd(p[k], _lo), _mm_cmplt_pd(p[k], _hi)));
        }
        if (_mm_movemask_pd(inside) == 3) {
            const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
            for (int k = 0; k < N / 2; ++k) {
                const __m128d snap = _snap(p[k]);
                if (on_grid) _mm_storeu_pd(on_grid + 2 * k, snap);
                // -floor_whole(0.5 - snap): the columns fit 32 bits inside the box.
                const __m128d t = _mm_sub_pd(half, snap);
                const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(t));
                const __m128d below = _mm_sub_pd(whole, _mm_and_pd(_mm_cmpgt_pd(whole, t), one));
                out[2 * k] = -static_cast<long long>(_mm_cvtsd_f64(below));
                out[2 * k + 1] = -static_cast<long long>(_mm_cvtsd_f64(_mm_unpackhi_pd(below, below)));
            }
            return true;
        }
#endif
        for (int k = 0; k < N; ++k) out[k] = (*this)(x[k]);
        return false;
    }

private:
    const FastMap& _m;
    const Box& _box;
    const GridAxis& _axis;
#if defined(__SSE2__)
    __m128d _x0, _sx, _left, _lo, _hi;
    GridSnap _snap;
#endif
};

// Where the renderer puts rows at plot y: snapped(m.py(y)), for two rows at
// once.
class RowsOnGrid {
public:
    RowsOnGrid(const FastMap& m, const GridAxis& axis)
        : _m(m), _axis(axis)
#if defined(__SSE2__)
          ,
          _y0(_mm_set1_pd(m.y0)), _sy(_mm_set1_pd(m.sy)), _bottom(_mm_set1_pd(m.bottom)), _snap(axis)
#endif
    {
    }

    void operator()(double a, double b, double& ra, double& rb) const {
#if defined(__SSE2__)
        // As FastMap::py and snapped(), for rows within reach of the screen.
        const __m128d p = _mm_sub_pd(_bottom, _mm_mul_pd(_mm_sub_pd(_mm_set_pd(b, a), _y0), _sy));
        const __m128d near = _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), p), _mm_set1_pd(FAR_PX));
        if (_mm_movemask_pd(near) == 3) {
            const __m128d snap = _snap(p);
            ra = _mm_cvtsd_f64(snap);
            rb = _mm_cvtsd_f64(_mm_unpackhi_pd(snap, snap));
            return;
        }
#endif
        ra = snapped(_m.py(a), _axis);
        rb = snapped(_m.py(b), _axis);
    }

private:
    const FastMap& _m;
    const GridAxis& _axis;
#if defined(__SSE2__)
    __m128d _y0, _sy, _bottom;
    GridSnap _snap;
#endif
};

// The fill laid k times over itself, for k = 0 .. until it no longer changes
// in 8 bits (the last entry stands for every k beyond); alpha a blends to
// 1 - (1 - a)^k.
void layer_colors(ImU32 color, std::vector<ImU32>& out) {
    out.clear();
    const double a = static_cast<double>((color >> IM_COL32_A_SHIFT) & 0xFF) / 255.0;
    const ImU32 rgb = color & ~IM_COL32_A_MASK;
    double clear = 1.0;  // (1 - a)^k
    for (int k = 0;; ++k) {
        const auto alpha = static_cast<ImU32>(std::lround((1.0 - clear) * 255.0));
        out.push_back(rgb | (alpha << IM_COL32_A_SHIFT));
        if (alpha >= 255 || (k > 0 && a <= 0.0)) break;
        clear *= 1.0 - a;
    }
}

// Rows, a bit each, and a bit per 64 of them where any is set: the next or
// previous set row is found a word of words at a time, so a tall column with
// few rows set is passed over at once.
class RowBits {
public:
    RowBits(std::vector<std::uint64_t>& bits, std::vector<std::uint64_t>& words, long long rows)
        : _bits(bits), _words(words), _rows(rows) {
        const auto n = static_cast<std::size_t>(rows) + 1;
        _bits.assign((n + 63) / 64, 0);
        _words.assign((_bits.size() + 63) / 64, 0);
    }

    void set(long long r, bool on) {
        const auto w = static_cast<std::size_t>(r >> 6);
        const std::uint64_t bit = 1ULL << (r & 63);
        _bits[w] = on ? (_bits[w] | bit) : (_bits[w] & ~bit);
        const std::uint64_t any = 1ULL << (w & 63);
        std::uint64_t& summary = _words[w >> 6];
        summary = _bits[w] != 0 ? (summary | any) : (summary & ~any);
    }
    // The first set row at or after r, or past the last row.
    long long next(long long r) const {
        if (r > _rows) return _rows + 1;
        auto w = static_cast<std::size_t>(r >> 6);
        if (const std::uint64_t word = _bits[w] & (~0ULL << (r & 63)))
            return static_cast<long long>(w * 64) + std::countr_zero(word);
        ++w;
        std::size_t s = w >> 6;
        if (s >= _words.size()) return _rows + 1;
        std::uint64_t any = _words[s] & (~0ULL << (w & 63));
        while (any == 0) {
            if (++s >= _words.size()) return _rows + 1;
            any = _words[s];
        }
        w = s * 64 + static_cast<std::size_t>(std::countr_zero(any));
        return static_cast<long long>(w * 64) + std::countr_zero(_bits[w]);
    }
    // The last set row at or before r, or -1.
    long long previous(long long r) const {
        if (r < 0) return -1;
        auto w = static_cast<long long>(r >> 6);
        if (const std::uint64_t word = _bits[static_cast<std::size_t>(w)] & below_and_at(r & 63))
            return w * 64 + 63 - std::countl_zero(word);
        if (--w < 0) return -1;
        long long s = w >> 6;
        std::uint64_t any = _words[static_cast<std::size_t>(s)] & below_and_at(w & 63);
        while (any == 0) {
            if (--s < 0) return -1;
            any = _words[static_cast<std::size_t>(s)];
        }
        w = s * 64 + 63 - std::countl_zero(any);
        return w * 64 + 63 - std::countl_zero(_bits[static_cast<std::size_t>(w)]);
    }

private:
    // Bits 0 to k of a word.
    static std::uint64_t below_and_at(long long k) { return k == 63 ? ~0ULL : (1ULL << (k + 1)) - 1; }

    std::vector<std::uint64_t>& _bits;
    std::vector<std::uint64_t>& _words;
    long long _rows;
};

// Counts of bars per row on either side of the base line, for bars that
// come and go as the columns move on: a bar above the base counts at the row
// of its top, one below at the row past its end.
class RowCounts {
public:
    RowCounts(FillScratch& s, const GridAxis& axis, long long r0, long long r1, long long base)
        : _s(s), _axis(axis), _r0(r0), _rows(r1 - r0), _base(base - r0), _up_rows(s.up_rows, s.up_words, _rows),
          _down_rows(s.down_rows, s.down_words, _rows) {
        const std::size_t n = static_cast<std::size_t>(_rows) + 1;
        _s.ups.assign(n, 0);
        _s.downs.assign(n, 0);
    }

    // Where a bar from the base line to the row edge y (pixels, above or
    // below) counts: at the row of its top, or past its end.
    long long row(double y) const { return std::clamp(first_row_below(y, _axis), _r0, _r0 + _rows) - _r0; }
    // One more, or one less, bar counting at row r.
    void add(long long r, int by) {
        if (r < _base)
            _count(_s.ups, _up_rows, r, by);
        else if (r > _base)
            _count(_s.downs, _down_rows, r, by);
    }

    // The spans of a column holding one bar, counting at row r, as spans()
    // gives them when that bar is the only one counted.
    void one(long long r, const std::vector<ImU32>& layers, std::vector<ColumnSpan>& out) const {
        out.clear();
        const ImU32 col = layers[std::min<std::size_t>(1, layers.size() - 1)];
        if (r < _base) out.push_back({static_cast<float>(_r0 + r), static_cast<float>(_r0 + _base), col});
        if (r > _base) out.push_back({static_cast<float>(_r0 + _base), static_cast<float>(_r0 + r), col});
    }

    // The spans of the column: above the base, rows under k tops show the
    // fill laid k times; below it, rows above k ends.
    void spans(const std::vector<ImU32>& layers, std::vector<ColumnSpan>& out) const {
        out.clear();
        const long long most = static_cast<long long>(layers.size()) - 1;
        long long k = 0, from = 0;
        auto emit = [&](long long a, long long b) {
            const ImU32 col = layers[static_cast<std::size_t>(std::min(k, most))];
            const auto top = static_cast<float>(_r0 + a), bottom = static_cast<float>(_r0 + b);
            if (!out.empty() && out.back().color == col && (out.back().bottom == top || out.back().top == bottom)) {
                out.back().top = std::min(out.back().top, top);
                out.back().bottom = std::max(out.back().bottom, bottom);
            } else {
                out.push_back({top, bottom, col});
            }
        };
        for (long long r = _up_rows.next(0); r < _base; r = _up_rows.next(r + 1)) {
            if (k > 0) emit(from, r);
            k += _s.ups[static_cast<std::size_t>(r)];
            from = r;
            if (k >= most) break;
        }
        if (k > 0) emit(from, _base);
        k = 0;
        for (long long r = _down_rows.previous(_rows); r > _base; r = _down_rows.previous(r - 1)) {
            if (k > 0) emit(r, from);
            k += _s.downs[static_cast<std::size_t>(r)];
            from = r;
            if (k >= most) break;
        }
        if (k > 0) emit(_base, from);
    }

private:
    static void _count(std::vector<int>& counts, RowBits& rows, long long r, int by) {
        int& c = counts[static_cast<std::size_t>(r)];
        c += by;
        rows.set(r, c != 0);
    }

    FillScratch& _s;
    const GridAxis& _axis;
    long long _r0, _rows, _base;
    RowBits _up_rows, _down_rows;
};

// Whether x[k] <= x[k + 1] for every k in [0, n), none of them NaN; n a multiple of 4.
bool pairs_in_order(const double* x, long long n) {
#if defined(__SSE2__)
    // The second of each pair is put together from the loads of the
    // first, and two marks are kept, so that neither waits for the other.
    __m128d out0 = _mm_setzero_pd(), out1 = _mm_setzero_pd();
    for (long long k = 0; k < n; k += 4) {  // pairs (x[k], x[k+1]) ... (x[k+3], x[k+4])
        const __m128d a = _mm_loadu_pd(x + k), b = _mm_loadu_pd(x + k + 2), c = _mm_load_sd(x + k + 4);
        out0 = _mm_or_pd(out0, _mm_cmpnle_pd(a, _mm_shuffle_pd(a, b, 1)));
        out1 = _mm_or_pd(out1, _mm_cmpnle_pd(b, _mm_shuffle_pd(b, c, 1)));
    }
    return _mm_movemask_pd(_mm_or_pd(out0, out1)) == 0;
#else
    bool ok = true;
    for (long long k = 0; k < n; ++k) ok &= x[k] <= x[k + 1];
    return ok;
#endif
}

// Whether the finite values of x[b, e) never decrease, none coming before
// `last` (the last finite value before b, or -inf). last becomes the last
// finite value read; gaps is set where one is not finite.
bool finite_in_order(const double* x, long long b, long long e, double& last, bool& gaps) {
    // Pairs are compared a block at a time: a pair out of order or holding a
    // NaN marks the block, which is then read one value at a time.
    constexpr long long BLOCK = 64;
    long long k = b, one_by_one = b;  // one value at a time before one_by_one
    while (k < e) {
        if (k >= one_by_one && k + BLOCK < e && finite(x[k]) && x[k] >= last) {
            if (pairs_in_order(x + k, BLOCK)) {
                // x[k + BLOCK] is at least every value before it; it may be infinite.
                k += BLOCK;
                if (finite(x[k])) {
                    last = x[k];
                    continue;
                }
                gaps = true;
                long long j = k;
                while (!finite(x[j])) --j;  // the block began with a finite value
                last = x[j];
                ++k;
                continue;
            }
            one_by_one = k + BLOCK + 1;
        }
        const double v = x[k];
        if (!finite(v)) {
            gaps = true;
        } else {
            if (v < last) return false;
            last = v;
        }
        ++k;
    }
    return true;
}

// Whether the finite values of the series, in its own order, never decrease.
bool finite_in_order(const Series& xs, bool& gaps) {
    double last = -INF;
    const double* x = xs.data;
    // Stored from `offset` on, wrapping: [offset, count) then [0, offset).
    return finite_in_order(x, xs.offset, xs.count, last, gaps) && finite_in_order(x, 0, xs.offset, last, gaps);
}

}  // namespace

FillJob fill_job(ImDrawList* dl, const ImRect& area, const Mapping& map, ImU32 color, bool need_extents,
                 FillScratch& scratch) {
    const FillGrid grid = FillGrid::current();
    Box box = grid.in_pixels(area);
    box.x0 -= 1.0;
    box.y0 -= 1.0;
    box.x1 += 1.0;
    box.y1 += 1.0;
    return {dl, grid, box, grid.in_pixels(map), color, need_extents, &scratch};
}

namespace {

// Bars in x order, from 0 to y, at x = i + shift (values form) or at xs, w
// wide; a bar whose x is not finite is a gap.
struct OrderedBars {
    const Series& xs;
    const Series& ys;
    bool values_form;
    bool gaps;  // some x is not finite
    double w, shift;
    const FastMap& m;
    const Box& box;
    const GridAxis& axis;
    double per_px = 1.0 / m.sx;  // plot units per pixel across
    // Bars narrower than the plot area: the sides that tell a column's run
    // mostly lie in it.
    bool narrow = w * m.sx < box.x1 - box.x0;
    SideColumns side_columns{m, box, axis};

    long long count() const { return ys.count; }
    double x(long long i) const { return values_form ? static_cast<double>(i) + shift : xs[static_cast<int>(i)]; }
    double y(long long i) const { return ys[static_cast<int>(i)]; }
    bool gap(long long i) const { return gaps && !finite(x(i)); }
    long long column(double v) const { return side_columns(v); }
    // Bar i paints the columns [left(i), right(i)); both grow with i.
    long long left(long long i) const { return column(x(i) - w * 0.5); }
    long long right(long long i) const { return column(x(i) + w * 0.5); }
    // The bars painting column c are [first(c), last(c)), gaps left out:
    // from the first whose right side lies past c to the first whose left side
    // does; looked for from i on, as columns come in order, near `guess`
    // (against the index, bar i lies about where i + shift reaches the
    // column's x).
    long long first(long long c, long long i, long long guess) const {
        return search(i, near(c, w * 0.5, i, guess), [&](long long k) { return right(k) > c; });
    }
    long long last(long long c, long long i, long long guess) const {
        return search(i, near(c, -w * 0.5, i, guess), [&](long long k) { return left(k) > c; });
    }
    template <class Pred>
    long long search(long long i, long long guess, Pred pred) const {
        if (!gaps) return first_where(i, count(), guess, pred, NO_GAPS);
        return first_where(i, count(), guess, pred, [&](long long k) { return gap(k); });
    }
    long long near(long long c, double side, long long i, long long guess) const {
        if (!values_form) return std::max(i, guess);
        return index_near(x_near(past_centre(c), m, per_px) - shift - side, i, count());
    }

    // The bars painting the column in hand, found column after column.
    struct Run {
        long long first = 0, last = 0;            // [first, last)
        long long first_step = 0, last_step = 0;  // how far they moved to reach this column
    };
    // Where the run of column c likely ends: at the first bar whose x lies
    // past the one at which a left side passes the column's centre.
    long long run_end(long long c, const Run& run) const {
        const double beyond = x_near(past_centre(c), m, per_px) + w * 0.5;
        if (values_form) return index_near(beyond - shift, run.last, count());
        if (gaps) return run.last + run.last_step;
        return first_past(run.last, count(), run.last + run.last_step, beyond, [&](long long k) { return x(k); });
    }
    // Where the run of column c starts when more than two of its bars hold
    // the centre: bars that wide mostly still start where they did.
    long long wide_start(long long c, const Run& run) const {
        return right(run.first) > c ? run.first : first(c, run.first, run.first + run.first_step);
    }
    // Moves the run on to column c, the column after the one in hand.
    void move(long long c, Run& run) const {
        long long f = -1, g = run_end(c, run);
        // Mostly the run ends there, and no bar or one holds the column's
        // centre: four sides of three bars tell, worked out two at a time.
        if (narrow && !gaps && g > run.first + 1 && g >= run.last && g < count()) {
            const double half = w * 0.5, a = x(g - 2), b = x(g - 1), d = x(g);
            const double sides[4] = {b - half, d - half, b + half, a + half};
            long long at[4];
            const bool inside = side_columns(sides, at);
            const long long before = at[0], after = at[1], one = at[2], two = at[3];
            if (inside && before <= c && after > c)
                f = one <= c ? g : two <= c ? g - 1 : wide_start(c, run);
            else
                g = -1;
        } else {
            g = -1;
        }
        if (g < 0) {
            f = first(c, run.first, run.first + run.first_step);
            g = last(c, std::max(run.last, f), run.last + run.last_step);
        }
        run.first_step = f - run.first;
        run.last_step = g - run.last;
        run.first = f;
        run.last = g;
    }
};

// Opaque bars: a column shows the union of its bars, which all reach the
// base line, so from the highest of them to the lowest. The runs of bars of
// neighbouring columns overlap: each bar is read once, in pieces between the
// runs' ends, and a column takes the extremes of its run's pieces through
// two queues of the pieces that may still hold them as the run slides on.
void paint_opaque(const OrderedBars& bars, ImU32 color, FillScratch& s, ColumnPainter& painter) {
    const ColumnRange cols(bars.box, bars.axis);
    const auto count = static_cast<std::size_t>(std::max(0LL, cols.c1 - cols.c0));
    s.first.resize(count);
    s.last.resize(count);
    OrderedBars::Run run;
    for (std::size_t k = 0; k < count; ++k) {
        bars.move(cols.c0 + static_cast<long long>(k), run);
        s.first[k] = run.first;
        s.last[k] = run.last;
    }
    // Columns holding one bar or none show it, or nothing; only runs of more
    // are read in pieces, between the ends of those runs.
    auto many = [&](std::size_t k) { return s.last[k] - s.first[k] > 1; };
    auto next_many = [&](std::size_t k) {
        while (k < count && !many(k)) ++k;
        return k;
    };
    s.bounds.clear();
    for (std::size_t a = next_many(0), b = a; a < count || b < count;) {
        long long v;
        if (b >= count || (a < count && s.first[a] <= s.last[b])) {
            v = s.first[a];
            a = next_many(a + 1);
        } else {
            v = s.last[b];
            b = next_many(b + 1);
        }
        if (s.bounds.empty() || s.bounds.back() != v) s.bounds.push_back(v);
    }
    const std::size_t pieces = s.bounds.empty() ? 0 : s.bounds.size() - 1;
    s.lo.resize(pieces);
    s.hi.resize(pieces);
    s.rising.resize(pieces);
    s.falling.resize(pieces);
    std::size_t read = 0;                           // pieces read so far
    std::size_t rise_head = 0, rise_end = 0;        // the queue of pieces whose highest value may lead
    std::size_t fall_head = 0, fall_end = 0;        // and of those whose lowest may
    std::size_t at_first = 0, at_last = 0;          // the run's ends among the bounds
    for (std::size_t k = 0; k < count; ++k) {
        double hi = -INF, lo = INF;  // of the column's bars with a finite value
        if (many(k)) {
            while (s.bounds[at_first] < s.first[k]) ++at_first;
            while (s.bounds[at_last] < s.last[k]) ++at_last;
            read = std::max(read, at_first);  // pieces between two runs are never needed
            for (; read < at_last; ++read) {
                double piece_lo = INF, piece_hi = -INF;
                if (bars.gaps)
                    extremes(bars.xs, bars.ys, s.bounds[read], s.bounds[read + 1], piece_lo, piece_hi);
                else
                    extremes(bars.ys, s.bounds[read], s.bounds[read + 1], piece_lo, piece_hi);
                s.lo[read] = piece_lo;
                s.hi[read] = piece_hi;
                while (rise_end > rise_head && s.hi[static_cast<std::size_t>(s.rising[rise_end - 1])] <= piece_hi)
                    --rise_end;
                s.rising[rise_end++] = static_cast<int>(read);
                while (fall_end > fall_head && s.lo[static_cast<std::size_t>(s.falling[fall_end - 1])] >= piece_lo)
                    --fall_end;
                s.falling[fall_end++] = static_cast<int>(read);
            }
            while (rise_head < rise_end && static_cast<std::size_t>(s.rising[rise_head]) < at_first) ++rise_head;
            while (fall_head < fall_end && static_cast<std::size_t>(s.falling[fall_head]) < at_first) ++fall_head;
            hi = s.hi[static_cast<std::size_t>(s.rising[rise_head])];
            lo = s.lo[static_cast<std::size_t>(s.falling[fall_head])];
        } else if (s.last[k] > s.first[k]) {
            const double y = bars.y(s.first[k]);
            if (finite(y) && !bars.gap(s.first[k])) hi = lo = y;
        }
        hi = std::max(hi, 0.0);
        lo = std::min(lo, 0.0);
        s.spans.clear();
        double a = 0, b = 1, top = bars.m.py(hi), bottom = bars.m.py(lo);
        if (hi > lo && cut_rect(Box{0, bars.box.y0, 1, bars.box.y1}, a, b, top, bottom))
            s.spans.push_back({static_cast<float>(top), static_cast<float>(bottom), color});
        painter.paint(cols.c0 + static_cast<long long>(k), s.spans);
    }
}

// See-through bars: a row under k bars shows the fill laid k times. The bars
// of the column in hand are counted by row as the columns move on, each bar
// counted in once and out once.
void paint_layered(const OrderedBars& bars, const GridAxis& rows_axis, ImU32 color, FillScratch& s,
                   ColumnPainter& painter) {
    const Box& box = bars.box;
    layer_colors(color, s.layers);
    const double base = std::clamp(bars.m.py(0.0), box.y0, box.y1);
    RowCounts rows(s, rows_axis, first_pixel_at(box.y0, rows_axis), first_pixel_at(box.y1, rows_axis),
                   first_row_below(base, rows_axis));
    // Where bar i counts, false for one that paints nothing.
    auto row = [&](long long i, long long& r) {
        const double y = bars.y(i);
        if (!finite(y) || y == 0.0 || bars.gap(i)) return false;
        r = rows.row(std::clamp(bars.m.py(y), box.y0, box.y1));
        return true;
    };
    // The bars counted in rows, [counted_first, counted_last), brought to
    // those of the column in hand only for a column that holds more than one:
    // most hold one bar or none, which show without counting.
    long long counted_first = 0, counted_last = 0;
    const ColumnRange cols(box, bars.axis);
    OrderedBars::Run run;
    for (long long c = cols.c0; c < cols.c1; ++c) {
        const long long f = run.first, g = run.last;
        bars.move(c, run);
        if (run.first != f || run.last != g) {
            long long r = 0;
            if (run.last - run.first > 1) {
                for (long long i = counted_first; i < std::min(run.first, counted_last); ++i)
                    if (row(i, r)) rows.add(r, -1);
                for (long long i = std::max(counted_last, run.first); i < run.last; ++i)
                    if (row(i, r)) rows.add(r, +1);
                counted_first = run.first;
                counted_last = run.last;
                rows.spans(s.layers, s.spans);
            } else if (run.last > run.first && row(run.first, r)) {
                rows.one(r, s.layers, s.spans);
            } else {
                s.spans.clear();
            }
            painter.paint(c, s.spans);
        } else {
            painter.same(c);
        }
    }
}

// Bars at xs in no known order, w wide, drawn one by one, leaving out those
// that hold no pixel centre wherever the grid puts their edges: most of a
// million bars over a thousand columns. Which may hold one is worked out two
// bars at a time, in the order the bars are stored (the order of shapes of
// one colour does not change the picture); the few that may are drawn.
void draw_each_bar(const FillJob& job, const FastMap& m, const Series& xs, const Series& ys, double w) {
    const double half = w * 0.5;
    const Box& box = job.box;
    const double base = m.py(0.0);
    auto draw = [&](double a, double b, double y) {
        double top = m.py(y), bottom = base;
        if (cut_rect(box, a, b, top, bottom)) add_rect(job, a, b, top, bottom, job.color);
    };
    auto each = [&](double x, double y) {
        if (!finite(x) || !finite(y)) return;
        const double a = m.px(x - half), b = m.px(x + half);
        if (may_show(a, b)) draw(a, b, y);
    };
    const double* x = xs.data;
    const double* y = ys.data;
    const long long n = std::min(xs.count, ys.count);
    long long k = 0;
#if defined(__SSE2__)
    // As may_show: the first column whose centre lies from a - reach on is
    // ceil(a - reach - 1/2), rounded as round_whole does and moved up when
    // below; it must come before b + reach - 1/2 and within the box's columns.
    // Bars far off the screen, where rounding so fails, go the way of each().
    const ColumnRange cols(box, job.grid.x);
    const __m128d x0 = _mm_set1_pd(m.x0), sx = _mm_set1_pd(m.sx), left = _mm_set1_pd(m.left);
    const __m128d vhalf = _mm_set1_pd(half), zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d before = _mm_set1_pd(-MAY_REACH_PX - 0.5), after = _mm_set1_pd(MAY_REACH_PX - 0.5);
    const __m128d shift = _mm_set1_pd(ROUNDING_SHIFT), far = _mm_set1_pd(FAR_PX);
    const __m128d c0 = _mm_set1_pd(static_cast<double>(cols.c0)), c1 = _mm_set1_pd(static_cast<double>(cols.c1));
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; k + 2 <= n; k += 2) {
        const __m128d vx = _mm_loadu_pd(x + k), vy = _mm_loadu_pd(y + k);
        const __m128d finite2 = _mm_cmpeq_pd(_mm_add_pd(_mm_sub_pd(vx, vx), _mm_sub_pd(vy, vy)), zero);
        const __m128d a = _mm_add_pd(left, _mm_mul_pd(_mm_sub_pd(_mm_sub_pd(vx, vhalf), x0), sx));
        const __m128d b = _mm_add_pd(left, _mm_mul_pd(_mm_sub_pd(_mm_add_pd(vx, vhalf), x0), sx));
        const __m128d from = _mm_add_pd(a, before), to = _mm_add_pd(b, after);
        const __m128d near = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, from), far),
                                        _mm_cmplt_pd(_mm_andnot_pd(sign, to), far));
        __m128d first = _mm_sub_pd(_mm_add_pd(from, shift), shift);
        first = _mm_add_pd(first, _mm_and_pd(_mm_cmplt_pd(first, from), one));
        first = _mm_max_pd(first, c0);
        const __m128d shows = _mm_and_pd(_mm_cmplt_pd(first, to), _mm_cmplt_pd(first, c1));
        const int drawn = _mm_movemask_pd(_mm_and_pd(finite2, _mm_and_pd(near, shows)));
        const int far_off = _mm_movemask_pd(_mm_andnot_pd(near, finite2));
        if ((drawn | far_off) == 0) continue;
        double av[2], bv[2];
        _mm_storeu_pd(av, a);
        _mm_storeu_pd(bv, b);
        for (int j = 0; j < 2; ++j) {
            if (drawn & (1 << j))
                draw(av[j], bv[j], y[k + j]);
            else if (far_off & (1 << j))
                each(x[k + j], y[k + j]);
        }
    }
#endif
    for (; k < n; ++k) each(x[k], y[k]);
}

}  // namespace

Rect draw_bars(const FillJob& job, const Series& xs, const Series& ys, bool values_form, double bar_size,
               double shift) {
    Rect extents = empty_rect();
    const double w = std::fabs(bar_size);
    if (!finite(w)) return extents;
    const long long n = ys.count;
    const FastMap m(job.map);
    if (job.need_extents) {
        for (long long i = 0; i < n; ++i) {
            const double x = values_form ? static_cast<double>(i) + shift : xs[static_cast<int>(i)];
            const double y = ys[static_cast<int>(i)];
            if (!finite(x) || !finite(y)) continue;
            include(extents, x - w * 0.5, 0.0);
            include(extents, x + w * 0.5, y);
        }
    }
    const ImU32 alpha = (job.color >> IM_COL32_A_SHIFT) & 0xFF;
    if (alpha == 0) return extents;  // nothing shows
    bool gaps = false;
    if (!(values_form ? finite(shift) : finite_in_order(xs, gaps))) {
        if (!values_form) draw_each_bar(job, m, xs, ys, w);
        return extents;
    }
    const OrderedBars bars{xs, ys, values_form, gaps, w, shift, m, job.box, job.grid.x};
    ColumnPainter painter(job);
    if (alpha == 0xFF)
        paint_opaque(bars, job.color, *job.scratch, painter);
    else
        paint_layered(bars, job.grid.y, job.color, *job.scratch, painter);
    return extents;
}

Rect draw_shaded(const FillJob& job, int form, const Series& xs, const Series& ys, const Series* ys2, double yref,
                 double xscale, double xstart) {
    Rect extents = empty_rect();
    const bool values_form = form == ItemForm_Values;
    const long long n = ys.count;
    auto x_of = [&](long long i) {
        return values_form ? xstart + static_cast<double>(i) * xscale : xs[static_cast<int>(i)];
    };
    if (job.need_extents) {
        for (long long i = 0; i < n; ++i) {
            const double x = x_of(i);
            if (!finite(x)) continue;
            const double y = ys[static_cast<int>(i)];
            if (finite(y)) include(extents, x, y);
            if (ys2 && finite((*ys2)[static_cast<int>(i)])) include(extents, x, (*ys2)[static_cast<int>(i)]);
        }
        if (!ys2 && finite(yref) && extents.y.min <= extents.y.max) {
            extents.y.min = std::min(extents.y.min, yref);
            extents.y.max = std::max(extents.y.max, yref);
        }
    }
    if (!ys2 && yref != yref) return extents;  // NaN: no reference line, nothing to shade
    if (((job.color >> IM_COL32_A_SHIFT) & 0xFF) == 0) return extents;  // nothing shows
    const FastMap m(job.map);
    const Box& box = job.box;
    const GridAxis &gx = job.grid.x, &gy = job.grid.y;
    // An infinite reference reaches the plot edge it points to.
    const double ref_px = yref == INF ? box.y0 + 1.0 : yref == -INF ? box.y1 - 1.0 : m.py(yref);
    // Point i in pixels: x, the upper curve and the lower one; false when one is not finite.
    auto point = [&](long long i, double& x, double& a, double& b) {
        const double px = x_of(i), y = ys[static_cast<int>(i)];
        const double y2 = ys2 ? (*ys2)[static_cast<int>(i)] : 0.0;
        if (!finite(px) || !finite(y) || !finite(y2)) return false;
        x = m.px(px);
        a = m.py(y);
        b = ys2 ? m.py(y2) : ref_px;
        return true;
    };
    const long long segments = std::max(0LL, n - 1);
    bool gaps = false;
    const bool ordered = values_form ? xscale > 0 && finite(xscale) && finite(xstart) : finite_in_order(xs, gaps);
    if (!ordered) {
        for (long long i = 0; i < segments; ++i) {
            double x0, a0, b0, x1, a1, b1;
            if (!point(i, x0, a0, b0) || !point(i + 1, x1, a1, b1) || !may_show(std::min(x0, x1), std::max(x0, x1)))
                continue;
            shade_segment(job, x0, a0, b0, x1, a1, b1);
        }
        return extents;
    }

    // Segment i, from point i to point i + 1, paints the columns from the
    // column of point i up to that of point i + 1: one segment per column.
    // A segment holding one column paints it from the cross-section at its
    // centre, worked out from the vertices where the renderer would put
    // them (a sliver's edges are steep, and its vertices' places on the grid
    // decide where it crosses the centre); one holding more paints a shape
    // with sides on the first and last columns' outer edges. A point whose x
    // is not finite is a gap: the segments on either side of it are not drawn.
    const SideColumns side_columns(m, box, gx);
    auto column = [&](long long i) { return side_columns(x_of(i)); };
    // Where the first point past column c likely is, from point j on: about
    // where x passes the column's centre (against the index, where xstart +
    // i * xscale does); with gaps, about as far on as the last step went.
    long long step = 0;
    const double per_px = 1.0 / m.sx, per_point = 1.0 / xscale;
    auto near = [&](long long c, long long j) {
        const double beyond = x_near(past_centre(c), m, per_px);
        if (values_form) return index_near((beyond - xstart) * per_point, j, n);
        if (gaps) return j + step;
        return first_past(j, n, j + step, beyond, x_of);
    };
    // The first point past column c, from point j on, and its column. When
    // `placed`, on_grid holds where the renderer puts the point before it and
    // it (pixels across).
    auto past = [&](long long c, long long j, long long& at, double (&on_grid)[2], bool& placed) {
        const long long g = near(c, j);
        placed = false;
        if (!gaps && g > j && g < n) {
            // Mostly the guess: the point before it lies at or before the
            // column and it past it, both worked out at once.
            const double sides[2] = {x_of(g - 1), x_of(g)};
            long long cols[2];
            const bool inside = side_columns(sides, cols, on_grid);
            if (cols[0] <= c && cols[1] > c) {
                at = cols[1];
                placed = inside;
                return g;
            }
        }
        auto beyond = [&](long long k) { return column(k) > c; };
        const long long k = gaps ? first_where(j, n, g, beyond, [&](long long i) { return !finite(x_of(i)); })
                                 : first_where(j, n, g, beyond, NO_GAPS);
        if (k < n) at = column(k);
        return k;
    };
    const double ref_on_grid = snapped(ref_px, gy);
    const RowsOnGrid rows_on_grid(m, gy);
    // Segments a column wide paint it as a rectangle, written straight
    // into the draw list; what room it holds goes back before a wider
    // segment is drawn.
    std::optional<Rects> rects;
    auto column_rect = [&](long long c, double top, double bottom) {
        double l = static_cast<double>(c), r = l + 1.0;
        if (!cut_rect(box, l, r, top, bottom)) return;
        if (!rects) rects.emplace(job);
        rects->add(l, r, top, bottom, job.color);
    };
    const ColumnRange cols(box, gx);
    long long c = cols.c0, j = 0;
    while (c < cols.c1 && j < n) {
        const long long from = j;
        long long at = 0;
        double on_grid[2];
        bool placed = false;
        j = past(c, j, at, on_grid, placed);
        step = j - from;
        if (j >= n) break;
        const long long to = std::min(at, cols.c1);
        if (j == 0) {  // the area starts further right
            c = to;
            continue;
        }
        const double lo = static_cast<double>(c), hi = static_cast<double>(to);
        if (placed && to - c == 1) {
            // The cross-section at the centre, as below, with the points
            // already put on the grid across and both put on it down at once.
            const double y0 = ys[static_cast<int>(j - 1)], y1 = ys[static_cast<int>(j)];
            const double y20 = ys2 ? (*ys2)[static_cast<int>(j - 1)] : 0.0;
            const double y21 = ys2 ? (*ys2)[static_cast<int>(j)] : 0.0;
            if (finite(y0) && finite(y1) && finite(y20) && finite(y21)) {
                double sa0, sa1, sb0 = ref_on_grid, sb1 = ref_on_grid;
                rows_on_grid(y0, y1, sa0, sa1);
                if (ys2) rows_on_grid(y20, y21, sb0, sb1);
                const double t = (lo + 0.5 - on_grid[0]) / (on_grid[1] - on_grid[0]);
                column_rect(c, sa0 + (sa1 - sa0) * t, sb0 + (sb1 - sb0) * t);
            }
            // The next column, as `to` is: counted on, so that it need not
            // wait for this one's sides to be worked out.
            ++c;
            continue;
        }
        double x0, a0, b0, x1, a1, b1;
        if (point(j - 1, x0, a0, b0) && point(j, x1, a1, b1)) {
            x0 = snapped(x0, gx);
            x1 = snapped(x1, gx);
            // The line through (x0, v0) and (x1, v1), at x.
            auto at_x = [&](double v0, double v1, double x) {
                const double s0 = snapped(v0, gy);
                return s0 + (snapped(v1, gy) - s0) * ((x - x0) / (x1 - x0));
            };
            if (to - c == 1) {
                const double mid = lo + 0.5;
                column_rect(c, at_x(a0, a1, mid), at_x(b0, b1, mid));
            } else {
                rects.reset();
                shade_segment(job, lo, at_x(a0, a1, lo), at_x(b0, b1, lo), hi, at_x(a0, a1, hi), at_x(b0, b1, hi));
            }
        }
        c = to;
    }
    return extents;
}

// Each column shows the range holding its centre: the first range ending
// past the column, when it starts at or before it. Ranges are asked for
// their fill only where they show.
void draw_ranges(const FillJob& job, const XRanges& ranges) {
    const FastMap m(job.map);
    const Box& box = job.box;
    FillScratch& s = *job.scratch;
    const ColumnRange cols(box, job.grid.x);
    const SideColumns side_columns(m, box, job.grid.x);
    auto column = [&](double v) { return side_columns(v); };
    // An infinite end reaches the plot area's edge.
    auto row = [&](double v) { return v == INF ? box.y0 + 1.0 : v == -INF ? box.y1 - 1.0 : m.py(v); };
    ColumnPainter painter(job);
    const long long n = ranges.count();
    long long c = cols.c0, i = 0, step = 0;
    while (c < cols.c1 && i < n) {
        const long long before = i;
        // Mostly the range holding column c lies as far on as the last step
        // went: the end of the one before it and both its ends tell, worked
        // out at once.
        const long long g = i + step;
        long long from = 0, to = 0;
        bool found = false;
        if (g > i && g < n) {
            const double sides[4] = {ranges.end(g - 1), ranges.end(g), ranges.start(g), ranges.start(g)};
            long long at[4];
            side_columns(sides, at);
            if (at[0] <= c && at[1] > c) {
                i = g;
                from = std::max(c, at[2]);
                to = std::min(at[1], cols.c1);
                found = true;
            }
        }
        if (!found) {
            i = first_where(i, n, g, [&](long long k) { return column(ranges.end(k)) > c; }, NO_GAPS);
            if (i >= n) break;
            from = std::max(c, column(ranges.start(i)));
            to = std::min(column(ranges.end(i)), cols.c1);
        }
        step = i + 1 - before;
        if (from < to) {
            const XRanges::Fill f = ranges.fill(i);
            double a = 0, b = 1, top = row(f.y0), bottom = row(f.y1);
            s.spans.clear();
            if (cut_rect(Box{0, box.y0, 1, box.y1}, a, b, top, bottom))
                s.spans.push_back({static_cast<float>(top), static_cast<float>(bottom), f.color});
            painter.paint(from, to, s.spans);
        }
        c = std::max(c, to);
        ++i;
    }
}

}  // namespace internal

}  // namespace mosaro::plot_canvas
