// The line renderer of the plot layer: lines and stairs with many points in
// each pixel column are reduced per column as they stream in, the others
// drawn segment by segment; both are clipped in double, and drawn.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "mosaro/canvas/plot_canvas_line.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace mosaro::plot_canvas {

namespace internal {

bool sorted_finite(const double* x, long long b, long long e) {
    if (!finite(x[b]) || !finite(x[e - 1])) return false;
    // A NaN or an infinity between two finite ends breaks the order.
    long long k = b;
#if defined(__SSE2__)
    __m128d out_of_order = _mm_setzero_pd();
    for (; k + 4 < e; k += 4) {  // pairs (x[k], x[k+1]) ... (x[k+3], x[k+4])
        const __m128d a0 = _mm_loadu_pd(x + k), b0 = _mm_loadu_pd(x + k + 1);
        const __m128d a1 = _mm_loadu_pd(x + k + 2), b1 = _mm_loadu_pd(x + k + 3);
        out_of_order = _mm_or_pd(out_of_order, _mm_or_pd(_mm_cmpnle_pd(a0, b0), _mm_cmpnle_pd(a1, b1)));
    }
    if (_mm_movemask_pd(out_of_order) != 0) return false;
#endif
    bool ok = true;
    for (; k + 1 < e; ++k) ok &= x[k] <= x[k + 1];
    return ok;
}

bool sorted_finite(const Series& xs) {
    if (xs.count <= 0) return true;
    const double* x = xs.data;
    if (xs.offset == 0) return sorted_finite(x, 0, xs.count);
    // Stored from `offset` on, wrapping: [offset, count) then [0, offset).
    return sorted_finite(x, xs.offset, xs.count) && sorted_finite(x, 0, xs.offset) && x[xs.count - 1] <= x[0];
}

namespace {

// ---------- line pipeline: decimate per column, clip, stroke ---------------------
//
// Consecutive points in one 1-px column are reduced to the first, the lowest,
// the highest and the last, in their original order: every column keeps its
// vertical extent and every segment between columns is kept exactly, so the
// picture does not change. Reducing before clipping is the same picture as
// clipping first, and leaves the clipping a few points per column.

// A column whose extremes are this many pixels (of the framebuffer) apart is
// drawn as a bar over its extent: the segments inside the column then lie
// within the bar, give or take the column's width.
constexpr double TALL_PX = 2.0;

struct GroupPoint {
    double x, y;
    long long key;  // original order
};

// Emits a finished column group: first, lowest, highest and last in key order,
// each once. At the ends of a run the first (or last) point goes only when it
// is an extreme: the column's extent is the same without it and no segment
// leads into (or out of) the column there. Each point comes with whether the
// segment into it is drawn.
//
// A tall column (sink.tall) is drawn as a bar over its extent instead: the
// segments inside it lie within what the bar covers, so its first point only
// ends the segment from the column before, and its last point starts the
// segment to the column after. Between two tall columns side by side that
// segment is not drawn either: each bar reaches to where the segment crosses
// the edge between them, so the two bars cover what it would, column by column.
// A bar therefore waits for the next group before it is drawn, and the line's
// way on from its last point is only given to the sink when a segment needs it.
struct Behind {
    bool pen = false;     // the group before ended at (x, y), and the line goes on from there
    bool placed = false;  // the sink knows that point already
    bool bar = false;     // its bar, over [bar_x0, bar_x1] from bar_a to bar_b (in line order), is still to draw
    double x = 0, y = 0, edge = 0;  // edge: its column's right edge
    double bar_x0 = 0, bar_x1 = 0, bar_a = 0, bar_b = 0;

    // Gives the sink the point the next segment starts from.
    template <class Sink>
    void place(Sink& sink) {
        if (pen && !placed) sink.point(x, y, false);
        placed = true;
    }

    // Draws the bar that waits, reaching to y as well.
    template <class Sink>
    void draw_bar(Sink& sink, double reach) {
        if (!bar) return;
        bar = false;
        if (bar_a <= bar_b)
            sink.bar(bar_x0, bar_x1, std::min(bar_a, reach), std::max(bar_b, reach));
        else
            sink.bar(bar_x0, bar_x1, std::max(bar_a, reach), std::min(bar_b, reach));
    }
};
template <class Sink>
void emit_group(Sink& sink, const GroupPoint& first, const GroupPoint& lo, const GroupPoint& hi,
                const GroupPoint& last, bool run_start, bool run_end, double edge_lo, double edge_hi,
                Behind& behind) {
    const bool keep_first = !run_start || first.key == lo.key || first.key == hi.key;
    const bool keep_last = !run_end || last.key == lo.key || last.key == hi.key;
    if (lo.key != hi.key && sink.tall(lo.y, hi.y)) {
        const GroupPoint& a = lo.key < hi.key ? lo : hi;  // the bar runs the way the line does
        const GroupPoint& b = lo.key < hi.key ? hi : lo;
        double reach = a.y;  // where the segment from the column before crosses into this one
        const bool beside = behind.bar && keep_first && behind.edge == edge_lo && first.x > behind.x;
        if (beside) {
            reach = behind.y + (first.y - behind.y) * ((edge_lo - behind.x) / (first.x - behind.x));
            behind.draw_bar(sink, reach);
        } else {
            behind.draw_bar(sink, behind.bar_b);
            if (keep_first) {
                behind.place(sink);
                sink.point(first.x, first.y, true);
            }
        }
        // The bar stands over the x range the column's points take, as wide
        // as the line either side of it, as the segments between them are:
        // where the points fill the column, it covers the column in full (and
        // the line's width about it); where they share one x (a step of
        // stairs), it is the line at that x.
        const double left = std::min({first.x, lo.x, hi.x, last.x});
        const double right = std::max({first.x, lo.x, hi.x, last.x});
        behind = {keep_last, false, true, last.x, last.y, edge_hi, left, right, a.y, b.y};
        if (beside) {  // the bar reaches back to the crossing too
            if (a.y <= b.y)
                behind.bar_a = std::min(a.y, reach);
            else
                behind.bar_a = std::max(a.y, reach);
        }
        if (run_end) behind.draw_bar(sink, behind.bar_b);
        return;
    }
    behind.draw_bar(sink, behind.bar_b);
    if (keep_first) behind.place(sink);
    const bool lo_first = lo.key <= hi.key;
    const GroupPoint* order[4] = {&first, lo_first ? &lo : &hi, lo_first ? &hi : &lo, &last};
    long long previous = -1;
    for (int i = 0; i < 4; ++i) {
        const GroupPoint& g = *order[i];
        if (g.key == previous) continue;
        if ((i == 0 && !keep_first) || (i == 3 && !keep_last)) continue;
        sink.point(g.x, g.y, true);
        previous = g.key;
    }
    behind = {keep_last, true, false, last.x, last.y, edge_hi, 0, 0, 0, 0};
}

// Where columns lie: an edge `x0` (in units) and every pixel (1 / sx units)
// from it, and where `cut` lies strictly between 0 and 1, a second edge that
// far into each pixel.
struct ColumnGrid {
    double x0 = 0, sx = 1;
    double cut = 0;
};

// Columns over pixel x (in units): the framebuffer's pixel columns (one
// unit wide at scale 1), or two a pixel, with everything left of the clip
// box in one column and everything right of it in another.
struct Columns {
    double base = 0;  // left edge of the first column in the box
    double end = 0;   // right edge of the last
    double step = 1;  // width of a column, in units (on average, where a pixel has two)
    Columns(double x0, double x1, const ColumnGrid& grid = {})
        : _origin(grid.x0), _scale(grid.sx), _two(grid.cut > 0 && grid.cut < 1) {
        _first = std::floor((x0 - _origin) * _scale) - 1;
        const double last = std::ceil((x1 - _origin) * _scale) + 1;
        _offset[1] = _two ? grid.cut : 0;
        _shift = _mask = _two ? 1 : 0;
        base = _at(0);
        _right = static_cast<int>(std::min((last - _first) * (_two ? 2 : 1), 2e9));
        end = _at(_right);
        step = 1 / (_scale * (_two ? 2 : 1));
    }
    // The pixel x range (lo, hi] of the column that holds px. A column holds
    // its right edge and not its left one, as a stroke's quad holds the pixel
    // centre on its left side and not the one on its right: a segment
    // crossing a row exactly on an edge paints what those left of it paint.
    void edges_of(double px, double& lo, double& hi) const {
        if (!(px > base && px <= end)) {
            lo = px <= base ? -INF : end;
            hi = px <= base ? base : INF;
            return;
        }
        // The column from the scale, settled against its edges.
        const double t = std::min((px - base) * _scale, static_cast<double>((_right - 1) >> _shift));  // in pixels
        int col = static_cast<int>(t);
        if (_two) col = std::min(2 * col + (t - col >= _offset[1]), _right - 1);
        lo = _at(col);
        hi = _at(col + 1);
        while (col > 0 && px <= lo) {
            hi = lo;
            lo = _at(--col);
        }
        while (col < _right - 1 && px > hi) {
            lo = hi;
            hi = _at(++col + 1);
        }
    }

private:
    // Left edge of column col (0 <= col <= _right).
    double _at(int col) const { return _origin + (_first + (col >> _shift) + _offset[col & _mask]) / _scale; }
    double _origin, _scale;
    bool _two;
    double _first = 0;
    double _offset[2] = {0, 0};  // where a pixel's columns start within it
    int _shift = 0, _mask = 0;
    int _right = 0;  // the column right of the box
};

// Draws every segment of a run as its own quad at the line's weight. Joins
// are not mitred, so a segment keeps its width at any angle and a sharp turn
// (a one-sample spike) keeps its full height; the outside of a bend shows
// the same notch as Dear ImGui's unjoined quads. Dear ImGui's anti-aliasing
// settings apply as they do to AddPolyline: plain quads when off; else the
// atlas's line texture for whole weights, or a one-pixel fringe fading out.
// Vertices go straight into reserved batches; what is left unused is given
// back at the end.
class StrokeSink {
public:
    StrokeSink(ImDrawList* dl, ImU32 col, float weight, const PixelGrid& grid) : _dl(dl), _grid(grid) {
        _look.col = col;
        const ImDrawListSharedData* data = dl->_Data;
        _look.white = _look.uv0 = _look.uv1 = data->TexUvWhitePixel;
        _look.clear = col & ~IM_COL32_A_MASK;
        if (!(dl->Flags & ImDrawListFlags_AntiAliasedLines)) {
            _mode = Mode::Plain;
            _look.inner = weight * 0.5f;
        } else {
            const float w = std::max(weight, 1.0f);
            const float fringe = dl->_FringeScale;
            const int whole = static_cast<int>(w);
            // Every anti-aliased line is solid over its width less the fringe, then fades out over the fringe.
            _fringe = fringe;
            _bar_inner = std::max(0.0f, (w - fringe) * 0.5f);
            if ((dl->Flags & ImDrawListFlags_AntiAliasedLinesUseTex) && whole < IM_DRAWLIST_TEX_LINES_WIDTH_MAX &&
                w - static_cast<float>(whole) <= 0.00001f && fringe == 1.0f) {
                _mode = Mode::Textured;
                _look.inner = w * 0.5f + 1.0f;  // the texture holds the line and its fringe
                const ImVec4 uv = data->TexUvLines[whole];
                _look.uv0 = ImVec2(uv.x, uv.y);
                _look.uv1 = ImVec2(uv.z, uv.w);
            } else if (w <= 1.0f) {
                _mode = Mode::Thin;
                _look.outer = fringe;
            } else {
                _mode = Mode::Thick;
                _look.inner = (w - fringe) * 0.5f;
                _look.outer = _look.inner + fringe;
            }
        }
        _vtx_per = _mode == Mode::Thin ? 6 : _mode == Mode::Thick ? 8 : 4;
        _idx_per = _mode == Mode::Thin ? 12 : _mode == Mode::Thick ? 18 : 6;
    }
    ~StrokeSink() { _give_back(); }
    StrokeSink(const StrokeSink&) = delete;
    StrokeSink& operator=(const StrokeSink&) = delete;

    // The next point of the run; draw: whether the segment into it is drawn.
    void point(ImVec2 p, bool draw) {
        if (_has_prev && draw) _segment(_prev, p);
        _prev = p;
        _has_prev = true;
    }
    void end_run() { _has_prev = false; }

    // Whether a stretch of segments in view goes out four at a time.
    bool quads4() const {
#if defined(__SSE2__)
        return QUADS4 && (_mode == Mode::Plain || _mode == Mode::Textured);
#else
        return false;
#endif
    }

    // The points p[0, n) of the run after the last one given, every segment
    // into them drawn: point() for each, with the draw list's write positions
    // and the stroke's mode held in registers over the whole stretch.
    void points(const ImVec2* p, int n) {
        if (n <= 0) return;
        if (!_has_prev) {
            point(p[0], true);
            ++p;
            --n;
        }
        switch (_mode) {
            case Mode::Plain:
            case Mode::Textured: _strip<Mode::Plain>(p, n); break;
            case Mode::Thin: _strip<Mode::Thin>(p, n); break;
            case Mode::Thick: _strip<Mode::Thick>(p, n); break;
        }
        if (n > 0) _prev = p[n - 1];
    }

    // A vertical bar over the x range [x0, x1] from y0 to y1, apart from the
    // run: what segments crossing its rows within that range paint, as wide
    // as the line either side of it, with the line's fringe. Over one x it
    // is the segment there (a step of stairs).
    void bar(float x0, float x1, float y0, float y1) {
        if (!(std::fabs(y1 - y0) > 1e-6f)) return;
        const float dir = y1 > y0 ? 1.0f : -1.0f;
        if (!(x1 > x0)) {
            _quad_along(ImVec2(x0, y0), ImVec2(x0, y1), dir, 0.0f);
            return;
        }
        const float mid = (x0 + x1) * 0.5f;
        if (_mode == Mode::Plain) {
            // The pixel columns that a segment crossing a row anywhere in
            // [x0, x1] paints: those whose centres lie within the line's
            // half-width of both ends (where a line is narrower than that,
            // those about the middle).
            const double l = (x0 - _grid.x0) * _grid.sx, r = (x1 - _grid.x0) * _grid.sx, h = _look.inner * _grid.sx;
            const double first = std::ceil(r - h - 0.5), end = std::floor(l + h - 0.5) + 1;
            float centre = mid, half = _look.inner;
            if (first < end) {
                const double a = _grid.x0 + first / _grid.sx, b = _grid.x0 + end / _grid.sx;
                centre = static_cast<float>((a + b) * 0.5);
                half = static_cast<float>((b - a) * 0.5);
            }
            _quad_along(ImVec2(centre, y0), ImVec2(centre, y1), dir, 0.0f, half);
            return;
        }
        // Anti-aliased: solid between the inner edges, fading out to the
        // outer ones, laid out as a thick segment's quads.
        _give_back();
        if (_full || item_room(_dl) < 8) {
            _full = true;
            return;
        }
        _dl->PrimReserve(18, 8);
        const float inner = _bar_inner + (x1 - x0) * 0.5f, outer = inner + _fringe;
        const auto base = static_cast<ImDrawIdx>(_dl->_VtxCurrentIdx);
        for (const float y : {y0, y1}) {
            _dl->PrimWriteVtx(ImVec2(mid + dir * outer, y), _look.white, _look.clear);
            _dl->PrimWriteVtx(ImVec2(mid + dir * inner, y), _look.white, _look.col);
            _dl->PrimWriteVtx(ImVec2(mid - dir * inner, y), _look.white, _look.col);
            _dl->PrimWriteVtx(ImVec2(mid - dir * outer, y), _look.white, _look.clear);
        }
        for (const unsigned k : {0u, 1u, 2u}) {
            const auto a = static_cast<ImDrawIdx>(base + k), b = static_cast<ImDrawIdx>(base + k + 1);
            const auto c = static_cast<ImDrawIdx>(base + k + 5), d = static_cast<ImDrawIdx>(base + k + 4);
            for (const ImDrawIdx i : {a, d, c, a, c, b}) _dl->PrimWriteIdx(i);
        }
    }

private:
    enum class Mode { Plain, Textured, Thin, Thick };
    static constexpr int BATCH = 1024;  // segments per reservation: at most 8,192 vertices

    bool _reserve() {
        _give_back();
        if (_full) return false;
        const int room = item_room(_dl) / _vtx_per;
        const int n = std::min(BATCH, room);
        if (n <= 0) {
            _full = true;  // the rest of the line is left out
            return false;
        }
        _dl->PrimReserve(n * _idx_per, n * _vtx_per);
        _vw = _dl->_VtxWritePtr;
        _iw = _dl->_IdxWritePtr;
        _base = _dl->_VtxCurrentIdx;
        _left = n;
        return true;
    }
    // Hands the write positions back to the draw list with what was not used.
    void _give_back() {
        if (!_vw) return;
        _dl->_VtxWritePtr = _vw;
        _dl->_IdxWritePtr = _iw;
        _dl->_VtxCurrentIdx = _base;
        if (_left > 0) _dl->PrimUnreserve(_left * _idx_per, _left * _vtx_per);
        _vw = nullptr;
        _left = 0;
    }
    // Where vertices and indices go, in registers while a stretch is written.
    struct Pen {
        ImDrawVert* vw;
        ImDrawIdx* iw;
        unsigned base;  // index of the next vertex
        void vtx(float x, float y, ImVec2 uv, ImU32 col) {
            vw->pos = ImVec2(x, y);
            vw->uv = uv;
            vw->col = col;
            ++vw;
        }
        void quad(unsigned a, unsigned b, unsigned c, unsigned d) {
            iw[0] = static_cast<ImDrawIdx>(base + a);
            iw[1] = static_cast<ImDrawIdx>(base + b);
            iw[2] = static_cast<ImDrawIdx>(base + c);
            iw[3] = static_cast<ImDrawIdx>(base + a);
            iw[4] = static_cast<ImDrawIdx>(base + c);
            iw[5] = static_cast<ImDrawIdx>(base + d);
            iw += 6;
        }
    };
    // What a stroke's vertices take, copied out of the sink so that a
    // stretch of writes to the draw list need not read it again.
    struct Look {
        ImU32 col, clear;
        ImVec2 white, uv0, uv1;
        float inner, outer;
    };

    // 1 / sqrt(v) for v > 0. The hardware estimate (12 bits) puts a stroke's
    // edges within 1/4096 of its half-width: far below a pixel at any weight.
    static float inv_sqrt(float v) {
#if defined(__SSE__)
        return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
#else
        return 1.0f / std::sqrt(v);
#endif
    }
    // The unit normal of the segment a-b; false where it has no direction
    // to give a width to, and nothing to see.
    static bool normal(ImVec2 a, ImVec2 b, float& nx, float& ny) {
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float d2 = dx * dx + dy * dy;
        if (!(d2 > 1e-12f)) return false;
        const float inv = inv_sqrt(d2);
        nx = dy * inv;
        ny = -dx * inv;
        return true;
    }

    // The quad of the segment a-b, whose unit normal is (nx, ny), in mode
    // M; Plain stands for Textured too (the same quad, other uvs). A plain
    // one is `half` wide either side.
    template <Mode M>
    [[gnu::always_inline]] static void _lay(Pen& w, const Look& k, ImVec2 a, ImVec2 b, float nx, float ny,
                                            float half) {
        if constexpr (M == Mode::Plain) {
            const float hx = nx * half, hy = ny * half;
            w.vtx(a.x + hx, a.y + hy, k.uv0, k.col);
            w.vtx(b.x + hx, b.y + hy, k.uv0, k.col);
            w.vtx(b.x - hx, b.y - hy, k.uv1, k.col);
            w.vtx(a.x - hx, a.y - hy, k.uv1, k.col);
            w.quad(0, 1, 2, 3);
            w.base += 4;
        } else if constexpr (M == Mode::Thin) {
            const float ox = nx * k.outer, oy = ny * k.outer;
            w.vtx(a.x + ox, a.y + oy, k.white, k.clear);  // 0
            w.vtx(a.x, a.y, k.white, k.col);              // 1
            w.vtx(a.x - ox, a.y - oy, k.white, k.clear);  // 2
            w.vtx(b.x + ox, b.y + oy, k.white, k.clear);  // 3
            w.vtx(b.x, b.y, k.white, k.col);              // 4
            w.vtx(b.x - ox, b.y - oy, k.white, k.clear);  // 5
            w.quad(0, 3, 4, 1);
            w.quad(1, 4, 5, 2);
            w.base += 6;
        } else {
            const float ox = nx * k.outer, oy = ny * k.outer;
            const float ix = nx * k.inner, iy = ny * k.inner;
            w.vtx(a.x + ox, a.y + oy, k.white, k.clear);  // 0
            w.vtx(a.x + ix, a.y + iy, k.white, k.col);    // 1
            w.vtx(a.x - ix, a.y - iy, k.white, k.col);    // 2
            w.vtx(a.x - ox, a.y - oy, k.white, k.clear);  // 3
            w.vtx(b.x + ox, b.y + oy, k.white, k.clear);  // 4
            w.vtx(b.x + ix, b.y + iy, k.white, k.col);    // 5
            w.vtx(b.x - ix, b.y - iy, k.white, k.col);    // 6
            w.vtx(b.x - ox, b.y - oy, k.white, k.clear);  // 7
            w.quad(0, 4, 5, 1);
            w.quad(1, 5, 6, 2);
            w.quad(2, 6, 7, 3);
            w.base += 8;
        }
    }

    void _segment(ImVec2 a, ImVec2 b) {
        float nx, ny;
        if (normal(a, b, nx, ny)) _quad_along(a, b, nx, ny);
    }

    // The quad of the segment a-b, whose unit normal is (nx, ny); a plain
    // one `half` wide either side, when given.
    [[gnu::always_inline]] void _quad_along(ImVec2 a, ImVec2 b, float nx, float ny, float half = -1.0f) {
        if (_left == 0 && !_reserve()) return;
        --_left;
        Pen w{_vw, _iw, _base};
        switch (_mode) {
            case Mode::Plain:
            case Mode::Textured: _lay<Mode::Plain>(w, _look, a, b, nx, ny, half >= 0 ? half : _look.inner); break;
            case Mode::Thin: _lay<Mode::Thin>(w, _look, a, b, nx, ny, 0); break;
            case Mode::Thick: _lay<Mode::Thick>(w, _look, a, b, nx, ny, 0); break;
        }
        _vw = w.vw;
        _iw = w.iw;
        _base = w.base;
    }

#if defined(__SSE2__)
    // What every quad's vertices hold besides their positions, in the lanes
    // _quads4 stores them from: a quad's four vertices are 80 bytes, five
    // stores of 16, (x0 y0 u0 v0) (c x1 y1 u0) (v0 c x2 y2) (u1 v1 c x3)
    // (y3 u1 v1 c), with (u0, v0) and (u1, v1) the two uvs and c the colour.
    struct Lanes {
        __m128 uv0;    // (u0, v0, u0, v0)
        __m128 row1;   // (c, -, -, u0): x1 and y1 go in between
        __m128 lead2;  // (v0, c, -, -): x2 and y2 follow
        __m128 row3;   // (u1, v1, c, -): x3 goes last
        __m128 row4;   // (-, u1, v1, c): y3 goes first
        explicit Lanes(const Look& k) {
            float c;
            std::memcpy(&c, &k.col, sizeof c);
            uv0 = _mm_setr_ps(k.uv0.x, k.uv0.y, k.uv0.x, k.uv0.y);
            row1 = _mm_setr_ps(c, 0, 0, k.uv0.x);
            lead2 = _mm_setr_ps(k.uv0.y, c, 0, 0);
            row3 = _mm_setr_ps(k.uv1.x, k.uv1.y, c, 0);
            row4 = _mm_setr_ps(0, k.uv1.x, k.uv1.y, c);
        }
    };
    // The quads of the four segments a-p[0], p[0]-p[1], p[1]-p[2], p[2]-p[3]
    // as _lay<Plain> lays them (the same operations lane by lane, so the same
    // vertices to the bit), with their normals worked out side by side and
    // their indices written in three stores. False, having written nothing,
    // where one of them has no direction.
    static bool _quads4(Pen& w, const Lanes& k, float half_width, ImVec2 a, const ImVec2* p) {
        const __m128 b01 = _mm_loadu_ps(&p[0].x), b23 = _mm_loadu_ps(&p[2].x);
        const __m128 bx = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 by = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1));
        auto behind = [](__m128 v, float first) {  // (first, v0, v1, v2)
            return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_set_ss(first));
        };
        const __m128 ax = behind(bx, a.x), ay = behind(by, a.y);
        const __m128 dx = _mm_sub_ps(bx, ax), dy = _mm_sub_ps(by, ay);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        if (_mm_movemask_ps(_mm_cmpgt_ps(d2, _mm_set1_ps(1e-12f))) != 15) return false;
        const __m128 inv = _mm_rsqrt_ps(d2), half = _mm_set1_ps(half_width);
        const __m128 hx = _mm_mul_ps(_mm_mul_ps(dy, inv), half);
        const __m128 hy = _mm_mul_ps(_mm_mul_ps(_mm_xor_ps(dx, _mm_set1_ps(-0.0f)), inv), half);
        // Each quad from its ends side by side, (ax, ay, bx, by), as the
        // points hold them (the first one's a apart), and its offset (hx, hy)
        // twice: their sum is vertices 0 and 1, their difference 3 and 2.
        // Rows 1, 3 and 4 go out as they are and the positions are written
        // over them, eight bytes at a time: stores cost less than moving
        // lanes about.
        const __m128 h01 = _mm_unpacklo_ps(hx, hy), h23 = _mm_unpackhi_ps(hx, hy);
        const __m128 h[4] = {_mm_movelh_ps(h01, h01), _mm_movehl_ps(h01, h01), _mm_movelh_ps(h23, h23),
                             _mm_movehl_ps(h23, h23)};
        auto low2 = [](const ImVec2& q) {  // (q.x, q.y, 0, 0)
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&q)));
        };
        float* v = &w.vw->pos.x;
        for (int s = 0; s < 4; ++s, v += 20) {
            const __m128 ab = s == 0 ? _mm_movelh_ps(low2(a), low2(p[0])) : _mm_loadu_ps(&p[s - 1].x);
            const __m128 v01 = _mm_add_ps(ab, h[s]);  // (x0, y0, x1, y1)
            const __m128 v32 = _mm_sub_ps(ab, h[s]);  // (x3, y3, x2, y2)
            _mm_storeu_ps(v, _mm_movelh_ps(v01, k.uv0));
            _mm_storeu_ps(v + 4, k.row1);
            _mm_storeu_ps(v + 8, _mm_shuffle_ps(k.lead2, v32, _MM_SHUFFLE(3, 2, 1, 0)));
            _mm_storeu_ps(v + 12, k.row3);
            _mm_storeu_ps(v + 16, k.row4);
            _mm_storeh_pi(reinterpret_cast<__m64*>(v + 5), v01);   // x1 y1
            _mm_storel_pi(reinterpret_cast<__m64*>(v + 15), v32);  // x3 y3
        }
        w.vw += 16;
        if constexpr (sizeof(ImDrawIdx) == 2) {
            const __m128i base = _mm_set1_epi16(static_cast<short>(w.base));
            auto* iw = reinterpret_cast<__m128i*>(w.iw);
            _mm_storeu_si128(iw, _mm_add_epi16(base, _mm_setr_epi16(0, 1, 2, 0, 2, 3, 4, 5)));
            _mm_storeu_si128(iw + 1, _mm_add_epi16(base, _mm_setr_epi16(6, 4, 6, 7, 8, 9, 10, 8)));
            _mm_storeu_si128(iw + 2, _mm_add_epi16(base, _mm_setr_epi16(10, 11, 12, 13, 14, 12, 14, 15)));
            w.iw += 24;
            w.base += 16;
        } else {
            for (int s = 0; s < 4; ++s) {
                w.quad(0, 1, 2, 3);
                w.base += 4;
            }
        }
        return true;
    }
    static constexpr bool QUADS4 = offsetof(ImDrawVert, pos) == 0 && offsetof(ImDrawVert, uv) == 8 &&
                                   offsetof(ImDrawVert, col) == 16 && sizeof(ImDrawVert) == 20;
#endif

    // Segments from _prev through p[0, n), as _segment draws them.
    template <Mode M>
    void _strip(const ImVec2* p, int n) {
        ImVec2 a = _prev;
        const Look look = _look;
#if defined(__SSE2__)
        const Lanes lanes(look);
#endif
        int i = 0;
        while (i < n) {
            if (_left == 0 && !_reserve()) return;  // full: the rest is left out
            Pen w{_vw, _iw, _base};
            int left = _left;
#if defined(__SSE2__)
            if constexpr (M == Mode::Plain && QUADS4) {
                for (; i + 4 <= n && left >= 4; i += 4) {
                    if (_quads4(w, lanes, look.inner, a, p + i)) {
                        left -= 4;
                        a = p[i + 3];
                        continue;
                    }
                    for (int j = i; j < i + 4; ++j) {  // one of them has no direction
                        float nx, ny;
                        if (normal(a, p[j], nx, ny)) {
                            _lay<M>(w, look, a, p[j], nx, ny, look.inner);
                            --left;
                        }
                        a = p[j];
                    }
                }
            }
#endif
            for (; i < n && left > 0; ++i) {
                const ImVec2 b = p[i];
                float nx, ny;
                if (normal(a, b, nx, ny)) {
                    _lay<M>(w, look, a, b, nx, ny, look.inner);
                    --left;
                }
                a = b;
            }
            _vw = w.vw;
            _iw = w.iw;
            _base = w.base;
            _left = left;
        }
    }

    ImDrawList* _dl;
    Mode _mode = Mode::Plain;
    Look _look{};
    float _fringe = 0, _bar_inner = 0;  // a bar's fringe and the half-width of its solid part
    PixelGrid _grid;
    int _vtx_per = 4, _idx_per = 6;
    ImDrawVert* _vw = nullptr;  // write positions while a reservation is open
    ImDrawIdx* _iw = nullptr;
    unsigned _base = 0;         // index of the next vertex
    int _left = 0;              // segments reserved and not yet written
    bool _full = false;
    ImVec2 _prev{};
    bool _has_prev = false;
};

// Clips a polyline in pixels (double) against a box, Liang-Barsky style, so
// that huge or distant coordinates never reach float; the visible pieces go on
// as runs of float points.
class ClipSink {
public:
    ClipSink(StrokeSink& out, const Box& box, ImVec2 fallback) : _out(out), _box(box), _fallback(fallback) {}

    [[gnu::always_inline]] void point(double x, double y, bool draw) {
        unsigned code = _code(x, y);
        if (code != 0) {  // outside, perhaps far outside or not a number
            x = pin(x, _fallback.x);
            y = pin(y, _fallback.y);
            code = _code(x, y);
        }
        if (!_has_prev) {
            _has_prev = true;
        } else if ((code & _prev_code) != 0) {
            _close_run();  // both ends beyond the same edge
        } else if ((code | _prev_code) == 0) {
            if (!_run_open) _emit(_px, _py, true);
            _emit(x, y, draw);
            _run_open = true;
        } else {
            _segment(x, y, draw);
        }
        _px = x;
        _py = y;
        _prev_code = code;
    }

    void end_run() {
        _close_run();
        _has_prev = false;
    }

    // Whether (x, y) lies in the box: a point there goes on as it is.
    bool inside(double x, double y) const {
        return (x >= _box.x0) & (x <= _box.x1) & (y >= _box.y0) & (y <= _box.y1);
    }

    // Whether the points (px[k], py[k]), k < n, all lie in the box; where
    // they do, p[k] holds them in float.
    bool inside_as_floats(const double* px, const double* py, int n, ImVec2* p) const {
        int k = 0;
        bool in = true;
#if defined(__SSE2__)
        const __m128d x0 = _mm_set1_pd(_box.x0), x1 = _mm_set1_pd(_box.x1);
        const __m128d y0 = _mm_set1_pd(_box.y0), y1 = _mm_set1_pd(_box.y1);
        __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (; k + 2 <= n; k += 2) {
            const __m128d x = _mm_loadu_pd(px + k), y = _mm_loadu_pd(py + k);
            ok = _mm_and_pd(ok, _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(x, x0), _mm_cmple_pd(x, x1)),
                                           _mm_and_pd(_mm_cmpge_pd(y, y0), _mm_cmple_pd(y, y1))));
            _mm_storeu_ps(&p[k].x, _mm_unpacklo_ps(_mm_cvtpd_ps(x), _mm_cvtpd_ps(y)));
        }
        in = _mm_movemask_pd(ok) == 3;
#endif
        for (; k < n; ++k) {
            in &= inside(px[k], py[k]);
            p[k] = ImVec2(static_cast<float>(px[k]), static_cast<float>(py[k]));
        }
        return in;
    }

    // The next points, p[0, n) in float and the last of them in double,
    // when every one of them and the point before lies inside the box:
    // point() for each, without a test.
    void points_inside(const ImVec2* p, int n, double last_x, double last_y) {
        if (n <= 0) return;
        if (!_run_open) _emit(_px, _py, true);
        _out.points(p, n);
        _px = last_x;
        _py = last_y;
        _prev_code = 0;
        _has_prev = true;
        _run_open = true;
    }

    // A vertical bar at x from y0 to y1, cut to the box; it leaves the run as it is.
    void bar(double x0, double x1, double y0, double y1) {
        if (!(x1 >= _box.x0 && x0 <= _box.x1)) return;
        const bool down = y1 > y0;
        double top = down ? y0 : y1, bottom = down ? y1 : y0;
        if (!(top >= _box.y0)) top = _box.y0;
        if (!(bottom <= _box.y1)) bottom = _box.y1;
        if (!(bottom > top)) return;
        const float t = static_cast<float>(top), b = static_cast<float>(bottom);
        _out.bar(static_cast<float>(x0), static_cast<float>(x1), down ? t : b, down ? b : t);
    }

private:
    unsigned _code(double x, double y) const {
        // A NaN fails every test: it counts as outside.
        return (x >= _box.x0 ? 0u : 1u) | (x <= _box.x1 ? 0u : 2u) | (y >= _box.y0 ? 0u : 4u) | (y <= _box.y1 ? 0u : 8u);
    }
    [[gnu::always_inline]] void _emit(double x, double y, bool draw) {
        _out.point(ImVec2(static_cast<float>(x), static_cast<float>(y)), draw);
    }
    void _close_run() {
        if (_run_open) _out.end_run();
        _run_open = false;
    }

    [[gnu::noinline]] void _segment(double x, double y, bool draw) {
        const double dx = x - _px;
        const double dy = y - _py;
        double t0 = 0.0;
        double t1 = 1.0;
        auto edge = [&](double p, double q) {
            if (p == 0) return q >= 0;
            const double r = q / p;
            if (p < 0) {
                if (r > t1) return false;
                if (r > t0) t0 = r;
            } else {
                if (r < t0) return false;
                if (r < t1) t1 = r;
            }
            return true;
        };
        const bool visible = edge(-dx, _px - _box.x0) && edge(dx, _box.x1 - _px) && edge(-dy, _py - _box.y0) &&
                             edge(dy, _box.y1 - _py);
        if (!visible) {
            _close_run();
            return;
        }
        if (t0 > 0 || !_run_open) {
            _close_run();
            _emit(t0 > 0 ? _px + t0 * dx : _px, t0 > 0 ? _py + t0 * dy : _py, true);
        }
        _emit(t1 < 1 ? _px + t1 * dx : x, t1 < 1 ? _py + t1 * dy : y, draw);
        _run_open = true;
        if (t1 < 1) _close_run();
    }

    StrokeSink& _out;
    Box _box;
    ImVec2 _fallback;
    double _px = 0, _py = 0;
    unsigned _prev_code = 0;
    bool _has_prev = false;
    bool _run_open = false;
};

// Groups points by column as they stream in and hands each finished group on.
// Points are compared by their data y (pixel y follows it monotonically), so
// a point's pixel y is only worked out when it is kept; and since every point
// lies between its group's lowest and highest, the groups give the finite y
// bounds of all points seen.
template <class Sink>
class Grouper {
public:
    Grouper(Sink& sink, const Columns& cols) : _sink(sink), _cols(cols) {}

    void add(double px, double y, long long key) {
        if (px > _edge_lo && px <= _edge_hi) {  // NaN edges while no group is open
            if (y < _lo.y) _lo = {px, y, key};
            if (y > _hi.y) _hi = {px, y, key};
            _last = {px, y, key};
            return;
        }
        _start(px, y, key);
    }

    // A whole group found by the caller in the column (edge_lo, edge_hi].
    void put_group(const GroupPoint& first, const GroupPoint& lo, const GroupPoint& hi, const GroupPoint& last,
                   double edge_lo, double edge_hi) {
        if (_active && edge_lo == _edge_lo && edge_hi == _edge_hi) {  // continues the open group
            if (lo.y < _lo.y) _lo = lo;
            if (hi.y > _hi.y) _hi = hi;
            _last = last;
            return;
        }
        const bool run_start = !_active;
        if (_active) _flush(false);
        _edge_lo = edge_lo;
        _edge_hi = edge_hi;
        _first = first;
        _lo = lo;
        _hi = hi;
        _last = last;
        _active = true;
        _run_start = run_start;
    }

    void end_run() {
        if (_active) _flush(true);
        _active = false;
        _edge_lo = _edge_hi = NaN;
        _sink.end_run();
    }

    double ymin = INF, ymax = -INF;

private:
    [[gnu::noinline]] void _start(double px, double y, long long key) {
        const bool run_start = !_active;
        if (_active) _flush(false);
        _cols.edges_of(px, _edge_lo, _edge_hi);
        _first = _lo = _hi = _last = {px, y, key};
        _active = true;
        _run_start = run_start;
    }

    void _flush(bool run_end) {
        ymin = std::min(ymin, _lo.y);
        ymax = std::max(ymax, _hi.y);
        if (_run_start) _behind = Behind{};
        emit_group(_sink, _first, _lo, _hi, _last, _run_start, run_end, _edge_lo, _edge_hi, _behind);
    }

    Sink& _sink;
    const Columns& _cols;
    Behind _behind;
    double _edge_lo = NaN, _edge_hi = NaN;
    bool _active = false;
    bool _run_start = false;
    GroupPoint _first{}, _lo{}, _hi{}, _last{};
};

// Kept points go to the clipper in pixels.
struct ClipInPixels {
    ClipSink& clip;
    double bottom, y0, sy;
    double tall_units;  // TALL_PX in units
    void point(double px, double y, bool draw) { clip.point(px, bottom - scaled_offset(y, y0, sy), draw); }
    bool tall(double lo, double hi) const { return (hi - lo) * sy >= tall_units; }
    void bar(double px0, double px1, double ya, double yb) {
        clip.bar(px0, px1, bottom - scaled_offset(ya, y0, sy), bottom - scaled_offset(yb, y0, sy));
    }
    void end_run() { clip.end_run(); }
};

struct VectorSink {
    std::vector<ImVec2>& out;
    void point(double x, double y, bool) { out.emplace_back(static_cast<float>(x), static_cast<float>(y)); }
    bool tall(double, double) const { return false; }  // every point goes out
    void bar(double, double, double, double) {}
    void end_run() {}
};

// Logical elements [from, to) of a series stored from `offset` on, wrapping
// at count, as at most two contiguous pieces: f(first logical index, begin, end).
template <class F>
void for_pieces(int offset, int count, int from, int to, F&& f) {
    const long long b = static_cast<long long>(offset) + from;
    const long long e = static_cast<long long>(offset) + to;
    if (b < count) f(from, b, std::min<long long>(e, count));
    if (e > count) {
        const long long b2 = std::max<long long>(b, count);
        f(static_cast<int>(from + (b2 - b)), b2 - count, e - count);
    }
}

// Clip box for lines: the area grown by what a stroke reaches (half its width
// plus the anti-aliasing fringe), so cut ends never show inside the area and
// no vertex lands further out than weight + 2 px.
Box line_box(const ImRect& a, float weight) {
    const double m = weight * 0.5 + 1.0;
    return {a.Min.x - m, a.Min.y - m, a.Max.x + m, a.Max.y + m};
}


// Point q of a polyline. Lines are their points; stairs expand n points into
// 2n - 1 (post-step: y[i] held up to x[i+1]; pre-step: y[i+1] from x[i]).
template <bool ValuesForm, bool Stairs, bool PreStep>
struct PointSource {
    static constexpr bool STAIRS = Stairs;
    const LinePoints& pts;
    double x(int i) const {
        if constexpr (ValuesForm)
            return pts.xstart + i * pts.xscale;
        else
            return pts.xs[i];
    }
    // Whether the data lie in place, not stored from an offset.
    bool in_place() const { return pts.ys.offset == 0 && (ValuesForm || pts.xs.offset == 0); }
    // The pixel x of data point i, where the series is not stored from an offset.
    double px_of(const FastMap& m, int i) const {
        if constexpr (ValuesForm)
            return m.left + ((pts.xstart + i * pts.xscale) - m.x0) * m.sx;
        else
            return m.left + (pts.xs.data[i] - m.x0) * m.sx;
    }
    int size() const { return Stairs ? (pts.ys.count > 0 ? 2 * pts.ys.count - 1 : 0) : pts.ys.count; }
    void get(int q, double& px, double& py) const {
        if constexpr (!Stairs) {
            px = x(q);
            py = pts.ys[q];
        } else {
            const int i = q >> 1;
            const bool step = (q & 1) != 0;
            px = x(step && !PreStep ? i + 1 : i);
            py = pts.ys[step && PreStep ? i + 1 : i];
        }
    }
    // Points [q0, q0 + n) of a line in pixels as px = left + (x - x0) * sx
    // and py = bottom - (y - y0) * sy, read from the data in place; false,
    // having done nothing, for stairs (see floats) and for a series stored
    // from an offset.
    bool pixels(int q0, int n, const FastMap& m, double bottom, double y0, double sy, double* px, double* py) const {
        if (Stairs || !in_place()) return false;
        const double* ys = pts.ys.data;
        for (int k = 0; k < n; ++k) {
            px[k] = px_of(m, q0 + k);
            py[k] = bottom - (ys[q0 + k] - y0) * sy;
        }
        return true;
    }
    // Stairs: points [q0, q0 + n) (n <= STEPS_AT_ONCE) as ClipSink::inside_as_floats
    // gives them, with the last of them in double, the pixels of each data
    // point worked out and tested against the box once for the two points
    // that share them. Sets `inside` to whether every one of the points lies
    // in the box; false, having done nothing, for a series stored from an
    // offset.
    static constexpr int STEPS_AT_ONCE = 64;
    bool floats(int q0, int n, const FastMap& m, double bottom, double y0, double sy, const ClipSink& clip,
                ImVec2* fp, bool& inside, double& last_x, double& last_y) const {
        static_assert(Stairs);
        if (!in_place() || n <= 0 || n > STEPS_AT_ONCE) return false;
        auto xi = [](int q) { return PreStep ? q >> 1 : (q + 1) >> 1; };  // the data point that gives q its x
        auto yi = [](int q) { return PreStep ? (q + 1) >> 1 : q >> 1; };  // and its y
        const int qe = q0 + n - 1;
        const int i0 = std::min(xi(q0), yi(q0)), i1 = std::max(xi(qe), yi(qe));
        const int count = i1 - i0 + 1;  // at most n / 2 + 2
        const double* ys = pts.ys.data;
        double dx[STEPS_AT_ONCE / 2 + 2], dy[STEPS_AT_ONCE / 2 + 2];
        ImVec2 f[STEPS_AT_ONCE / 2 + 2];
        for (int k = 0; k < count; ++k) {
            dx[k] = px_of(m, i0 + k);
            dy[k] = bottom - (ys[i0 + k] - y0) * sy;
        }
        last_x = dx[xi(qe) - i0];
        last_y = dy[yi(qe) - i0];
        // At either end one data point may give a point its x and not its
        // y, or the other way about: what it does not give is not tested.
        if (xi(q0) > i0) dx[0] = dx[1];
        if (yi(q0) > i0) dy[0] = dy[1];
        if (xi(qe) < i1) dx[count - 1] = dx[count - 2];
        if (yi(qe) < i1) dy[count - 1] = dy[count - 2];
        inside = clip.inside_as_floats(dx, dy, count, f);
        if (!inside) return true;
        int k = 0;
        if (q0 & 1) {  // a point between two data points first
            fp[0] = ImVec2(f[xi(q0) - i0].x, f[yi(q0) - i0].y);
            k = 1;
        }
        // From here on point q0 + k (q0 + k even) is data point j = (q0 + k) / 2 and
        // the next takes x from j + 1 and y from j (post-step), or the other way about.
        int j = (q0 + k) / 2 - i0;
#if defined(__SSE2__)
        for (; k + 2 <= n; k += 2, ++j) {
            const __m128 v = _mm_loadu_ps(&f[j].x);  // (x[j], y[j], x[j + 1], y[j + 1])
            _mm_storeu_ps(&fp[k].x, PreStep ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 0))
                                            : _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 2, 1, 0)));
        }
#endif
        for (; k < n; ++k) fp[k] = ImVec2(f[xi(q0 + k) - i0].x, f[yi(q0 + k) - i0].y);
        return true;
    }
    // The points that use data point i.
    int first_q(int i) const { return Stairs ? std::max(0, 2 * i - 1) : i; }
    int last_q(int i) const { return Stairs ? std::min(size() - 1, 2 * i + 1) : i; }
};

// Bounds of finite points. One branch, rarely taken (or always, for sorted
// data), instead of four min/max chains that would pace the loop.
struct Extents {
    double xmin = INF, xmax = -INF, ymin = INF, ymax = -INF;
    void add(double x, double y) {
        if (x < xmin || x > xmax || y < ymin || y > ymax) {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    }
    void add_y(double y) {
        if (y < ymin || y > ymax) {
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    }
    Rect rect() const { return {Range(xmin, xmax), Range(ymin, ymax)}; }
};

template <class Src>
void extents_only(const Src& src, int from, int to, Extents& ext) {
    for (int q = from; q < to; ++q) {
        double x, y;
        src.get(q, x, y);
        if (finite(x) && finite(y)) ext.add(x, y);
    }
}

// Bounds of y[b, e) in blocks of four values with independent accumulators
// (two-wide vectors where SSE2 exists), so the scan has neither a branch per
// value nor one long min/max dependency chain. A block holding a non-finite
// value is taken value by value: with stop_at_nonfinite the scan ends at that
// value and returns its position; otherwise non-finite values are passed over.
// Returns e when it read everything. lo and hi are widened, not reset.
// It starts a cache line, as the column scans below do: their loops carry
// a long line's frame, and where the code before them happened to end
// changed that frame's time by up to a tenth.
[[gnu::aligned(64)]] long long finite_bounds(const double* y, long long b, long long e, bool stop_at_nonfinite,
                                             double& lo, double& hi) {
    constexpr double MAX = std::numeric_limits<double>::max();
    double mn = lo, mx = hi;
#if defined(__SSE2__)
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d max_v = _mm_set1_pd(MAX);
    __m128d mn0 = _mm_set1_pd(INF), mn1 = mn0, mx0 = _mm_set1_pd(-INF), mx1 = mx0;
#else
    double mn4[4] = {INF, INF, INF, INF};
    double mx4[4] = {-INF, -INF, -INF, -INF};
#endif
    long long k = b;
    long long stop = e;
    while (k < e) {
        if (k + 4 <= e) {
#if defined(__SSE2__)
            const __m128d v0 = _mm_loadu_pd(y + k);
            const __m128d v1 = _mm_loadu_pd(y + k + 2);
            const __m128d ok = _mm_and_pd(_mm_cmple_pd(_mm_and_pd(v0, abs_mask), max_v),
                                          _mm_cmple_pd(_mm_and_pd(v1, abs_mask), max_v));
            if (_mm_movemask_pd(ok) == 3) {
                mn0 = _mm_min_pd(v0, mn0);
                mn1 = _mm_min_pd(v1, mn1);
                mx0 = _mm_max_pd(v0, mx0);
                mx1 = _mm_max_pd(v1, mx1);
                k += 4;
                continue;
            }
#else
            const double v[4] = {y[k], y[k + 1], y[k + 2], y[k + 3]};
            if (std::fabs(v[0]) <= MAX && std::fabs(v[1]) <= MAX && std::fabs(v[2]) <= MAX && std::fabs(v[3]) <= MAX) {
                for (int u = 0; u < 4; ++u) {
                    mn4[u] = v[u] < mn4[u] ? v[u] : mn4[u];
                    mx4[u] = v[u] > mx4[u] ? v[u] : mx4[u];
                }
                k += 4;
                continue;
            }
#endif
        }
        const long long block_end = std::min(k + 4, e);
        for (; k < block_end; ++k) {
            const double v = y[k];
            if (!(std::fabs(v) <= MAX)) {
                if (stop_at_nonfinite) break;
                continue;
            }
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
        if (k < block_end) {
            stop = k;
            break;
        }
    }
#if defined(__SSE2__)
    double lanes[4];
    _mm_storeu_pd(lanes, _mm_min_pd(mn0, mn1));
    _mm_storeu_pd(lanes + 2, _mm_max_pd(mx0, mx1));
    lo = std::min({mn, lanes[0], lanes[1]});
    hi = std::max({mx, lanes[2], lanes[3]});
#else
    lo = std::min({mn, mn4[0], mn4[1], mn4[2], mn4[3]});
    hi = std::max({mx, mx4[0], mx4[1], mx4[2], mx4[3]});
#endif
    return stop;
}

// Lowest and highest seen so far, each with its first index. Ties go to the
// lower index whatever the order blocks are taken in, so the answer is the
// first lowest and the first highest, as a scan in order finds them.
struct Running {
    double lo = INF, hi = -INF;
    long long klo = -1, khi = -1;
    void add(double vlo, long long k_lo, double vhi, long long k_hi) {
        if (vlo < lo || (vlo == lo && k_lo < klo)) {
            lo = vlo;
            klo = k_lo;
        }
        if (vhi > hi || (vhi == hi && k_hi < khi)) {
            hi = vhi;
            khi = k_hi;
        }
    }
    // Folds in y[b, e) point by point up to its first value that is not
    // finite: returns where that is (e when there is none).
    long long scan(const double* y, long long b, long long e) {
        constexpr double MAX = std::numeric_limits<double>::max();
        for (long long k = b; k < e; ++k) {
            const double v = y[k];
            if (!(std::fabs(v) <= MAX)) return k;
            if (v < lo) {
                lo = v;
                klo = k;
            }
            if (v > hi) {
                hi = v;
                khi = k;
            }
        }
        return e;
    }
};

// The first position in y[b, e) that holds v, which one does: four values a
// step, as the bounds were found, so that finding where they lie costs
// less than finding them.
long long first_of(const double* y, long long b, long long e, double v) {
    long long k = b;
#if defined(__SSE2__)
    const __m128d t = _mm_set1_pd(v);
    for (; k + 4 <= e; k += 4) {
        const int hit = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(y + k), t)) |
                        (_mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(y + k + 2), t)) << 2);
        if (hit) return k + __builtin_ctz(static_cast<unsigned>(hit));
    }
#endif
    while (y[k] != v) ++k;
    return k;
}

// y[b, e) up to its first non-finite value: returns where that is (e when
// there is none), with the positions of the first lowest and the first
// highest value before it (when it is past b).
[[gnu::aligned(64)]] long long column_extremes(const double* y, long long b, long long e, long long& kmin,
                                               long long& kmax) {
    if (e - b < 32) {  // a short column: one pass, no set-up
        Running r;
        const long long stop = r.scan(y, b, e);
        if (stop > b) {
            kmin = r.klo;
            kmax = r.khi;
        }
        return stop;
    }
    double lo = INF, hi = -INF;
    const long long stop = finite_bounds(y, b, e, true, lo, hi);
    if (stop > b) {
        kmin = first_of(y, b, stop, lo);
        kmax = first_of(y, b, stop, hi);
    }
    return stop;
}

// Columns at least this long ask the summary, when the line has one.
constexpr long long SUMMARY_COLUMN = 64;

// y[b, e) up to its first non-finite value: returns where that is (e when
// there is none), with the positions and values of the first lowest and the
// first highest value before it (when it is past b). A summary of y answers
// for a long column without non-finite values, reading y only about the
// column's ends.
[[gnu::aligned(64)]] long long column_extremes(const double* y, long long b, long long e, const LineSummary* summary,
                                               LineSummary::Extremes& x) {
    if (summary && e - b >= SUMMARY_COLUMN && summary->extremes(b, e, x)) return e;
    const long long stop = column_extremes(y, b, e, x.kmin, x.kmax);
    if (stop > b) {
        x.min = y[x.kmin];
        x.max = y[x.kmax];
    }
    return stop;
}

// The first and last index in [from, to) with a finite y; false when there is none.
bool finite_ends(const LinePoints& pts, int from, int to, int& first, int& last) {
    first = from;
    last = to - 1;
    while (first <= last && !finite(pts.ys[first])) ++first;
    while (last >= first && !finite(pts.ys[last])) --last;
    return first <= last;
}

// Values form: y bounds by a block scan, x bounds from the first and last
// finite index (x follows the index).
void values_extents(const LinePoints& pts, int from, int to, Extents& ext) {
    int first, last;
    if (!finite_ends(pts, from, to, first, last)) return;
    const double x_first = pts.xstart + first * pts.xscale;
    const double x_last = pts.xstart + last * pts.xscale;
    if (!finite(x_first) || !finite(x_last)) {  // x overflows: count point by point
        extents_only(PointSource<true, false, false>{pts}, first, last + 1, ext);
        return;
    }
    double lo = INF, hi = -INF;
    for_pieces(pts.ys.offset, pts.ys.count, first, last + 1,
               [&](int, long long begin, long long end) { finite_bounds(pts.ys.data, begin, end, false, lo, hi); });
    ext.add(x_first, lo);
    ext.add(x_last, hi);
}

using LineGrouper = Grouper<ClipInPixels>;

// Points [from, to) of any form and any source (stairs, wrapped series) one
// by one: each finite point to put(pixel x, x, y, q), and where one is not,
// the run ends (to sink.end_run()) unless skip_nonfinite.
template <class Src, class Sink, class Put>
void each_point(const Src& src, int from, int to, bool skip_nonfinite, const FastMap& m, Sink& sink, Put put) {
    for (int q = from; q < to; ++q) {
        double x, y;
        src.get(q, x, y);
        if (!(finite(x) && finite(y))) {
            if (!skip_nonfinite) sink.end_run();
            continue;
        }
        put(m.left + (x - m.x0) * m.sx, x, y, q);
    }
}

// Any form and any source, reduced per column point by point.
template <class Src>
void stream_points(const Src& src, int from, int to, bool skip_nonfinite, bool all_bounds, const FastMap& m,
                   LineGrouper& g, Extents& ext) {
    each_point(src, from, to, skip_nonfinite, m, g, [&](double px, double x, double y, int q) {
        if (all_bounds) {
            ext.xmin = std::min(ext.xmin, x);
            ext.xmax = std::max(ext.xmax, x);
        }
        g.add(px, y, q);
    });
}

// Columns with fewer points go point by point.
constexpr long long MIN_COLUMN_SCAN = 8;

// The first k in (in, end] where inside(k) fails, inside holding from `from`
// to `in` and then for a run: galloping out from `from`, `step` and twice as
// far each time, then bisecting back.
template <class Inside>
long long run_end(long long from, long long in, long long step, long long end, Inside inside) {
    long long probe = from + step;
    while (probe < end && inside(probe)) {
        in = probe;
        step *= 2;
        probe = from + step;
    }
    long long out = std::min(probe, end);
    while (out - in > 1) {
        const long long mid = in + (out - in) / 2;
        (inside(mid) ? in : out) = mid;
    }
    return out;
}
// Segments in view a column may take, on average, for a line or stairs to be
// drawn segment by segment: past this, finding and reducing the columns
// costs less than the segments' quads (a quad written in a stretch in view
// costs about a fifth of a column). Quads laid four at a time cost about a
// twentieth of one.
constexpr double SEGMENTS_PER_COLUMN = 5;
constexpr double QUADS4_PER_COLUMN = 20;
// Points taken one by one after a column of the xs form was seen to be short.
constexpr long long SPARSE_STRETCH = 64;

// Reduces the points y[b, e) of one column (x already known to be finite and
// inside it) to their group; a non-finite y splits the column there: a break,
// or nothing with skip_nonfinite. point(k, y[k]) gives point k as a GroupPoint.
template <class PointAt>
void scan_column(const double* y, const LineSummary* summary, long long b, long long e, bool skip_nonfinite,
                 double edge_lo, double edge_hi, LineGrouper& g, PointAt point) {
    while (b < e) {
        LineSummary::Extremes x{b, b, 0, 0};
        const long long stop = column_extremes(y, b, e, summary, x);
        if (stop > b)
            g.put_group(point(b, y[b]), point(x.kmin, x.min), point(x.kmax, x.max), point(stop - 1, y[stop - 1]),
                        edge_lo, edge_hi);
        if (stop < e && !skip_nonfinite) g.end_run();
        b = stop + 1;
    }
}

// xs form over contiguous memory. Where xs are sorted, a column's points are
// found by a galloping search and reduced in one scan; anything else (unsorted
// or non-finite data) goes point by point, which is exact for any data.
void stream_xy(const LinePoints& pts, int from, int to, bool skip_nonfinite, bool all_bounds, const FastMap& m,
               const Columns& cols, LineGrouper& g, Extents& ext) {
    const double* xs = pts.xs.data;
    const double* ys = pts.ys.data;
    const double left = m.left, x0 = m.x0, sx = m.sx;
    auto px_of = [&](double x) { return left + (x - x0) * sx; };
    double xmin = ext.xmin, xmax = ext.xmax;
    for_pieces(pts.ys.offset, pts.ys.count, from, to, [&](int logical, long long begin, long long end) {
        const long long shift = logical - begin;
        auto one_by_one = [&](long long b, long long e) {
            for (long long j = b; j < e; ++j) {
                const double x = xs[j];
                const double y = ys[j];
                if (!(finite(x) && finite(y))) {
                    if (!skip_nonfinite) g.end_run();
                    continue;
                }
                if (all_bounds) {
                    xmin = std::min(xmin, x);
                    xmax = std::max(xmax, x);
                }
                g.add(px_of(x), y, j + shift);
            }
        };
        long long j = begin;
        while (j < end) {
            const double x = xs[j];
            if (!finite(x) || !finite(ys[j])) {
                one_by_one(j, j + 1);
                ++j;
                continue;
            }
            double edge_lo, edge_hi;
            cols.edges_of(px_of(x), edge_lo, edge_hi);
            // Columns of a few points are not worth a search: a stretch goes
            // point by point before the next look.
            const long long near = j + MIN_COLUMN_SCAN - 1;
            if (near >= end || !(px_of(xs[near]) <= edge_hi)) {
                const long long e = std::min(j + SPARSE_STRETCH, end);
                one_by_one(j, e);
                j = e;
                continue;
            }
            // The first point beyond the column.
            const long long e = run_end(j, j, 1, end, [&](long long k) { return px_of(xs[k]) <= edge_hi; });
            if (e - j >= MIN_COLUMN_SCAN && sorted_finite(xs, j, e)) {
                auto point = [&](long long k, double y) { return GroupPoint{px_of(xs[k]), y, k + shift}; };
                if (!all_bounds && (edge_lo == -INF || edge_hi == INF)) {
                    // Out of view: only its ends show, in the segments that join it to
                    // its neighbours; a break inside it changes nothing on screen.
                    long long k = e - 1;
                    while (k > j && !finite(ys[k])) --k;
                    scan_column(ys, nullptr, j, j + 1, skip_nonfinite, edge_lo, edge_hi, g, point);
                    if (k > j) scan_column(ys, nullptr, k, k + 1, skip_nonfinite, edge_lo, edge_hi, g, point);
                    if (k < e - 1 && !skip_nonfinite) g.end_run();
                } else {
                    scan_column(ys, pts.summary, j, e, skip_nonfinite, edge_lo, edge_hi, g, point);
                }
                xmin = std::min(xmin, xs[j]);
                xmax = std::max(xmax, xs[e - 1]);
            } else {
                one_by_one(j, e);
            }
            j = e;
        }
    });
    ext.xmin = xmin;
    ext.xmax = xmax;
}

// Values form: the pixel x of index i is a + i * d, so a column's index range
// follows from its edges, and x follows the index, so the x bounds come from
// the first and last finite index. Returns false (having done nothing) when
// those pixel positions are not usable in double.
bool stream_values(const LinePoints& pts, int from, int to, bool skip_nonfinite, const FastMap& m,
                   const Columns& cols, LineGrouper& g, Extents& ext) {
    if (from >= to) return true;
    const double a = m.left + (pts.xstart - m.x0) * m.sx;  // pixel x of index 0
    const double d = pts.xscale * m.sx;                     // pixels per index
    if (!finite(a) || !finite(d) || !finite(a + from * d) || !finite(a + (to - 1) * d)) return false;
    const double* ys = pts.ys.data;
    for_pieces(pts.ys.offset, pts.ys.count, from, to, [&](int logical, long long begin, long long end) {
        const double shift = static_cast<double>(logical - begin);
        auto px_at = [&](long long k) { return a + (static_cast<double>(k) + shift) * d; };
        auto key_at = [&](long long k) { return k + (logical - begin); };
        if (std::fabs(d) * MIN_COLUMN_SCAN > cols.step) {  // a few points per column: point by point
            for (long long k = begin; k < end; ++k) {
                const double y = ys[k];
                if (!finite(y)) {
                    if (!skip_nonfinite) g.end_run();
                    continue;
                }
                g.add(px_at(k), y, key_at(k));
            }
            return;
        }
        long long j = begin;
        while (j < end) {
            double edge_lo, edge_hi;
            cols.edges_of(px_at(j), edge_lo, edge_hi);
            // First index past the column: solve for it, then settle rounding by stepping.
            long long e = end;
            if (d > 0) {
                const double t = std::floor((edge_hi - a) / d - shift) + 1;
                e = static_cast<long long>(std::clamp(t, static_cast<double>(j + 1), static_cast<double>(end)));
                while (e > j + 1 && px_at(e - 1) > edge_hi) --e;
                while (e < end && px_at(e) <= edge_hi) ++e;
            } else if (d < 0) {
                const double t = std::ceil((edge_lo - a) / d - shift);
                e = static_cast<long long>(std::clamp(t, static_cast<double>(j + 1), static_cast<double>(end)));
                while (e > j + 1 && px_at(e - 1) <= edge_lo) --e;
                while (e < end && px_at(e) > edge_lo) ++e;
            }
            scan_column(ys, pts.summary, j, e, skip_nonfinite, edge_lo, edge_hi, g,
                        [&](long long k, double y) { return GroupPoint{px_at(k), y, key_at(k)}; });
            j = e;
        }
    });
    if (int first, last; finite_ends(pts, from, to, first, last)) {
        for (const int i : {first, last}) {
            const double x = pts.xstart + i * pts.xscale;
            if (!finite(x)) continue;
            ext.xmin = std::min(ext.xmin, x);
            ext.xmax = std::max(ext.xmax, x);
        }
    }
    return true;
}

// Stairs reduced per column as lines are. Point q of stairs takes its x from
// data point sx(q) and its y from data point sy(q); both grow with q, so the
// points whose x lies in one column are a run of q, and their ys a run of the
// data, reduced in one scan as a line's are. A column that is short, not in
// order or holds a value that is not finite goes point by point, which is
// exact for any data. Returns false (having done nothing) for a series
// stored from an offset, which goes point by point.
template <bool ValuesForm, bool PreStep>
bool stream_stairs(const LinePoints& pts, int from, int to, bool skip_nonfinite, bool all_bounds, const FastMap& m,
                   const Columns& cols, LineGrouper& g, Extents& ext) {
    if (pts.ys.offset != 0 || (!ValuesForm && pts.xs.offset != 0)) return false;
    const double* ys = pts.ys.data;
    const double* xs = pts.xs.data;
    auto sx = [](long long q) { return PreStep ? q >> 1 : (q + 1) >> 1; };
    auto sy = [](long long q) { return PreStep ? (q + 1) >> 1 : q >> 1; };
    // The first q from qa on whose y is data point k (qa's own or one after).
    auto first_with_y = [](long long k, long long qa) { return std::max(PreStep ? 2 * k - 1 : 2 * k, qa); };
    // The first q whose x is data point i.
    auto first_with_x = [](long long i) { return PreStep ? 2 * i : 2 * i - 1; };
    auto x_at = [&](long long i) {
        if constexpr (ValuesForm)
            return pts.xstart + static_cast<double>(i) * pts.xscale;
        else
            return xs[i];
    };
    auto px_of = [&](double x) { return m.left + (x - m.x0) * m.sx; };
    const double d = ValuesForm ? pts.xscale * m.sx : NaN;  // pixels per data point, in the values form
    const PointSource<ValuesForm, true, PreStep> src{pts};
    auto one_by_one = [&](long long qa, long long qb) {
        stream_points(src, static_cast<int>(qa), static_cast<int>(qb), skip_nonfinite, all_bounds, m, g, ext);
    };
    const long long last_i = sx(to - 1);  // the last data point whose x the points use
    long long q = from;
    while (q < to) {
        const long long i = sx(q);
        const double x = x_at(i);
        if (!finite(x)) {
            one_by_one(q, q + 1);
            ++q;
            continue;
        }
        double edge_lo, edge_hi;
        const double px = px_of(x);
        cols.edges_of(px, edge_lo, edge_hi);
        auto inside = [&](long long k) {
            const double p = px_of(x_at(k));
            return p > edge_lo && p <= edge_hi;
        };
        // Columns of a few points are not worth a search: a stretch goes
        // point by point before the next look.
        const long long near = i + MIN_COLUMN_SCAN - 1;
        if (near > last_i || !inside(near)) {
            const long long qb = std::min<long long>(to, first_with_x(std::min(i + SPARSE_STRETCH, last_i + 1)));
            one_by_one(q, std::max(qb, q + 1));
            q = std::max(qb, q + 1);
            continue;
        }
        long long out = last_i + 1;  // the first data point past the column
        if (ValuesForm && finite(d) && d != 0) {
            // x follows the index: solve for it, then settle rounding by stepping.
            const double t = d > 0 ? std::floor((edge_hi - px) / d) + 1 : std::ceil((edge_lo - px) / d);
            out = static_cast<long long>(std::clamp(i + t, static_cast<double>(near + 1), static_cast<double>(out)));
            while (out > near + 1 && !inside(out - 1)) --out;
            while (out <= last_i && inside(out)) ++out;
        } else {
            out = run_end(i, near, MIN_COLUMN_SCAN, out, inside);
        }
        const long long qb = std::min<long long>(to, first_with_x(out));  // the points of data [i, out)
        bool ordered = true;
        if constexpr (!ValuesForm) ordered = sorted_finite(xs, i, out);
        const long long ya = sy(q), yb = sy(qb - 1) + 1;
        LineSummary::Extremes ex{ya, ya, 0, 0};
        if (!ordered || column_extremes(ys, ya, yb, pts.summary, ex) < yb) {
            one_by_one(q, qb);
        } else {
            auto point = [&](long long k, double y) { return GroupPoint{px_of(x_at(sx(k))), y, k}; };
            const long long klo = first_with_y(ex.kmin, q), khi = first_with_y(ex.kmax, q);
            g.put_group(point(q, ys[ya]), point(klo, ex.min), point(khi, ex.max), point(qb - 1, ys[yb - 1]), edge_lo,
                        edge_hi);
            if (all_bounds) {
                const double xa = x_at(sx(q)), xb = x_at(sx(qb - 1));
                ext.xmin = std::min({ext.xmin, xa, xb});
                ext.xmax = std::max({ext.xmax, xa, xb});
            }
        }
        q = qb;
    }
    return true;
}

// Every segment drawn as it is, for lines whose segments in view are few
// next to the columns they cross.
// Points are taken a block at a time: a block that lies inside the clip box
// with the point before it, as a line in view does, goes to the stroke
// without a test per point; any other block point by point.
template <class Src>
void stream_segments(const Src& src, int from, int to, bool skip_nonfinite, bool all_bounds, const FastMap& m,
                     ClipInPixels& out, Extents& ext) {
    constexpr int BLOCK = 64;
    double px[BLOCK], py[BLOCK];
    ImVec2 fp[BLOCK];
    auto one_by_one = [&](int a, int b) {
        each_point(src, a, b, skip_nonfinite, m, out, [&](double x_px, double x, double y, int) {
            if (all_bounds) ext.add(x, y);
            out.point(x_px, y, true);
        });
    };
    bool before_inside = false;  // the point before the block was given and lies inside the box
    for (int q0 = from; q0 < to; q0 += BLOCK) {
        const int n = std::min(BLOCK, to - q0);
        bool inside = false;
        double last_x, last_y;
        bool in_floats = false;
        if constexpr (Src::STAIRS) {
            static_assert(BLOCK <= Src::STEPS_AT_ONCE);
            in_floats = src.floats(q0, n, m, out.bottom, out.y0, out.sy, out.clip, fp, inside, last_x, last_y);
        }
        if (!in_floats) {
            // A non-finite x or y gives a NaN or an infinity, which is outside;
            // so does a y whose offset overflows, and where it does not, this is
            // the pixel y ClipInPixels gives.
            if (!src.pixels(q0, n, m, out.bottom, out.y0, out.sy, px, py)) {
                for (int k = 0; k < n; ++k) {
                    double x, y;
                    src.get(q0 + k, x, y);
                    px[k] = m.left + (x - m.x0) * m.sx;
                    py[k] = out.bottom - (y - out.y0) * out.sy;
                }
            }
            inside = out.clip.inside_as_floats(px, py, n, fp);
            last_x = px[n - 1];
            last_y = py[n - 1];
        }
        if (!inside || !before_inside) {
            one_by_one(q0, q0 + n);
            before_inside = inside;  // the block's last point is in the box and was given
            continue;
        }
        out.clip.points_inside(fp, n, last_x, last_y);
        if (all_bounds) extents_only(src, q0, q0 + n, ext);
    }
    out.end_run();
}

// The data indices whose points can touch the visible x range, when the x
// positions follow from the index.
bool visible_indices(const LinePoints& pts, int n, const Mapping& map, double margin_px, int& lo, int& hi) {
    if (!pts.values_form || !(pts.xscale != 0) || !finite(pts.xscale) || !finite(pts.xstart) || map.w <= 0)
        return false;
    const double margin = margin_px / map.w * (map.x1 - map.x0);
    double a = (map.x0 - margin - pts.xstart) / pts.xscale;
    double b = (map.x1 + margin - pts.xstart) / pts.xscale;
    if (a > b) std::swap(a, b);
    a = std::floor(a) - 1;
    b = std::ceil(b) + 1;
    if (!finite(a) || !finite(b)) return false;
    if (b < 0 || a > n - 1) {
        lo = 0;
        hi = -1;
        return true;
    }
    lo = static_cast<int>(std::max(a, 0.0));
    hi = static_cast<int>(std::min(b, static_cast<double>(n - 1)));
    return true;
}

// The columns a line of this weight is reduced in, placed so that a segment
// crossing a row anywhere in a column paints the same pixel centres there as
// any other would. A segment crossing a row at x paints the centres within
// half its width of x, so what it paints changes where x passes a centre
// plus or minus half the width: there lie the columns' edges, two a pixel
// (one where the width is a whole number of pixels), at any width and scale.
ColumnGrid line_columns(const PixelGrid& grid, float weight) {
    const double width = (finite(weight) ? std::max(0.0f, weight) : 0.0) * grid.sx;  // in pixels
    // Where the width is a whole number of pixels, or of halves, thirds or
    // quarters of one, columns of that size hold both edges: anti-aliased,
    // columns narrower than two a pixel draw fringes closer to the segments'.
    for (int m = 1; m <= 4; ++m) {
        if (std::fabs(width * m - std::round(width * m)) < 1e-3) {
            const double offset = std::fmod(width * 0.5 + 0.5, 1.0 / m);
            return {grid.x0 + offset / grid.sx, grid.sx * m, 0};
        }
    }
    auto within_pixel = [](double v) { return v - std::floor(v); };
    // One edge half a width and half a pixel past a pixel's edge, the other a width before it.
    const double first = within_pixel(width * 0.5 + 0.5);
    const double spare = within_pixel(width);
    return {grid.x0 + first / grid.sx, grid.sx, spare > 0 ? 1 - spare : 0};
}

template <bool ValuesForm, bool Stairs, bool PreStep>
Rect draw_polyline(const LineJob& job, const LinePoints& pts) {
    const int n = pts.ys.count;
    Extents ext;
    if (n <= 0) return ext.rect();
    const bool skip_nonfinite = job.skip_nonfinite;
    const float weight = job.weight;
    const PointSource<ValuesForm, Stairs, PreStep> src{pts};
    const int total = src.size();
    int from = 0;
    int to = total;
    int lo = 0, hi = n - 1;
    const Box box = line_box(job.area, finite(weight) ? weight : 0.0f);
    if (visible_indices(pts, n, job.map, job.area.Min.x - box.x0 + 1, lo, hi)) {
        if (skip_nonfinite && lo <= hi) {
            // Reach out to the finite neighbours that a joined line runs to.
            while (lo > 0 && !finite(pts.ys[lo])) --lo;
            while (hi < n - 1 && !finite(pts.ys[hi])) ++hi;
        }
        from = lo <= hi ? src.first_q(lo) : 0;
        to = lo <= hi ? src.last_q(hi) + 1 : 0;
    }
    auto outside_extents = [&](int a, int b) {
        if constexpr (ValuesForm && !Stairs)
            values_extents(pts, a, b, ext);
        else
            extents_only(src, a, b, ext);
    };
    // Data out of view is read only when a fit needs its bounds.
    if (job.need_extents) {
        outside_extents(0, from);
        outside_extents(std::max(from, to), total);
    }
    if (!finite(weight)) {
        if (job.need_extents) outside_extents(from, to);
        return ext.rect();
    }
    const PixelGrid grid = PixelGrid::current();
    StrokeSink out(job.draw_list, job.color, weight, grid);
    ClipSink clip(out, box, job.area.Min);
    const Columns cols(box.x0, box.x1, line_columns(grid, weight));
    const FastMap m(job.map);
    ClipInPixels to_pixels{clip, m.bottom, m.y0, m.sy, TALL_PX / grid.sy};
    // Where the segments in view are few next to the columns, drawing each
    // costs less than finding and reducing the columns, and is the picture
    // itself.
    const double columns = (box.x1 - box.x0) / cols.step;
    if (to - from - 1 <= (out.quads4() ? QUADS4_PER_COLUMN : SEGMENTS_PER_COLUMN) * columns) {
        stream_segments(src, from, to, skip_nonfinite, job.need_extents, m, to_pixels, ext);
        return job.need_extents ? ext.rect() : Extents{}.rect();
    }
    LineGrouper g(to_pixels, cols);
    bool done = false;
    if constexpr (ValuesForm && !Stairs)
        done = stream_values(pts, from, to, skip_nonfinite, m, cols, g, ext);
    else if constexpr (!ValuesForm && !Stairs)
        done = (stream_xy(pts, from, to, skip_nonfinite, job.need_extents, m, cols, g, ext), true);
    else
        done = stream_stairs<ValuesForm, PreStep>(pts, from, to, skip_nonfinite, job.need_extents, m, cols, g, ext);
    if (!done) stream_points(src, from, to, skip_nonfinite, job.need_extents, m, g, ext);
    g.end_run();
    if (!job.need_extents) return Extents{}.rect();
    if (g.ymin <= g.ymax) {
        ext.add_y(g.ymin);
        ext.add_y(g.ymax);
    }
    return ext.rect();
}

}  // namespace

Rect draw_line(const LineJob& job, const LinePoints& pts) {
    switch (job.shape) {
        case LineShape::StairsPost:
            return pts.values_form ? draw_polyline<true, true, false>(job, pts)
                                   : draw_polyline<false, true, false>(job, pts);
        case LineShape::StairsPre:
            return pts.values_form ? draw_polyline<true, true, true>(job, pts)
                                   : draw_polyline<false, true, true>(job, pts);
        default:
            return pts.values_form ? draw_polyline<true, false, false>(job, pts)
                                   : draw_polyline<false, false, false>(job, pts);
    }
}

}  // namespace internal

// ---------- line summaries ----------------------------------------------------------------------

namespace {

using internal::Running;

constexpr int SUMMARY_BLOCK = 32;  // samples per leaf: what a query reads point by point at each end
constexpr int SUMMARY_AHEAD = 3;   // columns a query fetches ahead for

}  // namespace

LineSummary::LineSummary(std::span<const double> ys)
    : _data(ys.data()), _size(static_cast<int>(std::min<std::size_t>(ys.size(), INT_MAX))) {
    _blocks = _size / SUMMARY_BLOCK + (_size % SUMMARY_BLOCK != 0);
    _tree.resize(2 * static_cast<std::size_t>(_blocks));
    for (int i = 0; i < _blocks; ++i) {
        const long long b = static_cast<long long>(i) * SUMMARY_BLOCK;
        Running x;
        Node& leaf = _tree[static_cast<std::size_t>(_blocks + i)];
        const long long e = std::min<long long>(b + SUMMARY_BLOCK, _size);
        if (x.scan(_data, b, e) == e)
            leaf = {x.lo, x.hi, static_cast<std::int32_t>(x.klo), static_cast<std::int32_t>(x.khi)};
        else
            leaf = {0, 0, -1, -1};
    }
    for (int i = _blocks - 1; i >= 1; --i) {
        const Node& a = _tree[2 * static_cast<std::size_t>(i)];
        const Node& b = _tree[2 * static_cast<std::size_t>(i) + 1];
        Node& join = _tree[static_cast<std::size_t>(i)];
        if (a.klo < 0 || b.klo < 0) {
            join = {0, 0, -1, -1};
            continue;
        }
        Running x;
        x.add(a.lo, a.klo, a.hi, a.khi);
        x.add(b.lo, b.klo, b.hi, b.khi);
        join = {x.lo, x.hi, static_cast<std::int32_t>(x.klo), static_cast<std::int32_t>(x.khi)};
    }
}

bool LineSummary::extremes(long long b, long long e, Extremes& out) const {
    if (!(b >= 0 && b < e && e <= _size)) return false;
    // Lines ask for column after column. Each asks for the data about its end,
    // a page or more past the last, and for the blocks there: fetching those
    // for a column a few places ahead keeps the memory's latency out of the
    // sweep, which reads too little to be limited by its bandwidth.
#if defined(__SSE__)
    if (const long long ahead = e + SUMMARY_AHEAD * (e - b); ahead < _size) {
        // The block holding that end: the column before reads up to it, the one after from it.
        const long long block = ahead / SUMMARY_BLOCK;
        const long long hi = std::min<long long>(_size, (block + 1) * SUMMARY_BLOCK);
        for (long long k = block * SUMMARY_BLOCK; k < hi; k += 64 / sizeof(double))
            _mm_prefetch(reinterpret_cast<const char*>(_data + k), _MM_HINT_T0);
        // The blocks joined there, in the levels close to the leaves (the higher ones stay in cache).
        long long node = _blocks + block;
        for (int level = 0; level < 4 && node >= 1; ++level, node >>= 1)
            _mm_prefetch(reinterpret_cast<const char*>(&_tree[static_cast<std::size_t>(node)]), _MM_HINT_T0);
    }
#endif
    Running x;
    // Whole blocks [first, last) from the tree; the partial ones at either end point by point.
    long long first = (b + SUMMARY_BLOCK - 1) / SUMMARY_BLOCK;
    long long last = e / SUMMARY_BLOCK;
    if (first >= last) {
        if (x.scan(_data, b, e) != e) return false;
    } else {
        const long long head = first * SUMMARY_BLOCK, tail = last * SUMMARY_BLOCK;
        if (x.scan(_data, b, head) != head || x.scan(_data, tail, e) != e) return false;
        auto take = [&](long long node) {
            const Node& n = _tree[static_cast<std::size_t>(node)];
            if (n.klo < 0) return false;
            x.add(n.lo, n.klo, n.hi, n.khi);
            return true;
        };
        for (first += _blocks, last += _blocks; first < last; first >>= 1, last >>= 1) {
            if ((first & 1) && !take(first++)) return false;
            if ((last & 1) && !take(--last)) return false;
        }
    }
    out = {x.klo, x.khi, x.lo, x.hi};
    return true;
}

// ---------- pure helpers -------------------------------------------------------------------------------

namespace detail {

void decimate_columns(std::span<const ImVec2> points_px, std::vector<ImVec2>& out) {
    double lo = internal::INF, hi = -internal::INF;
    for (const ImVec2& p : points_px) {
        if (p.x != p.x || p.y != p.y) continue;
        lo = std::min(lo, static_cast<double>(p.x));
        hi = std::max(hi, static_cast<double>(p.x));
    }
    if (lo > hi) lo = hi = 0;  // no finite point
    internal::VectorSink sink{out};
    const internal::Columns cols(lo, hi);
    internal::Grouper<internal::VectorSink> g(sink, cols);
    long long key = 0;
    for (const ImVec2& p : points_px) {
        if (p.x != p.x || p.y != p.y) {
            g.end_run();
            out.push_back(p);
        } else {
            g.add(p.x, p.y, key);
        }
        ++key;
    }
    g.end_run();
}

}  // namespace detail

}  // namespace mosaro::plot_canvas
