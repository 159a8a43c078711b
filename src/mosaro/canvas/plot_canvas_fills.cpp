// Bars and shaded areas: filled shapes, drawn where they show.
//
// Fills are drawn without anti-aliasing, so a renderer paints a pixel when
// its centre lies inside a shape: a bar or a segment of a shaded area that
// holds no pixel centre paints nothing at all. A million bars over 1,600
// columns are slivers, and at each column's centre one or two of them show.
// Where the x order of the data is known (bars against the index, x that
// never decreases) the shapes holding each column's centre are found by
// search, and only they are drawn: the same picture as every shape drawn, for
// a cost bounded by the plot's columns. Data in any other order is drawn
// shape by shape, leaving out those that hold no centre.
#include "mosaro/canvas/plot_canvas_items.hpp"

#include <algorithm>
#include <cmath>

namespace mosaro::plot_canvas::internal {

namespace {

// Pixel extents are compared with centres this loosely (pixels), so that
// float rounding of a shape's edge never decides whether it is drawn.
constexpr double EDGE_PX = 1e-3;

// Shapes holding more of one centre than this are drawn as their union over that column.
constexpr long long MANY_AT_ONE_CENTRE = 2;

// The first index in [i, n) where pred (false, then true, along the index)
// holds; n when it never does. Searches out from `near` (an index thought to
// be close to the answer), so a good guess is cheap.
template <class Pred>
long long first_where(long long i, long long n, long long near, Pred pred) {
    if (i >= n) return n;
    long long lo, hi;  // pred(lo) is false (or lo < i), pred(hi) true (or hi == n)
    near = std::clamp(near, i, n - 1);
    if (pred(near)) {
        hi = near;
        long long step = 1;
        lo = near - 1;
        while (lo >= i && pred(lo)) {
            hi = lo;
            step *= 2;
            lo = hi - step;
        }
        lo = std::max(lo, i - 1);
    } else {
        lo = near;
        long long step = 1;
        hi = near + 1;
        while (hi < n && !pred(hi)) {
            lo = hi;
            step *= 2;
            hi = lo + step;
        }
        hi = std::min(hi, n);
    }
    while (hi - lo > 1) {
        const long long mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// The pixel centre at or after v.
double centre_from(double v) { return std::ceil(v - 0.5) + 0.5; }

// Whether the pixel extent [lo, hi] holds a pixel centre.
bool holds_centre(double lo, double hi) { return centre_from(lo - EDGE_PX) <= hi + EDGE_PX; }

// Shapes 0..n-1 whose pixel extents [lo(i), hi(i)] never decrease in i:
// f(first, last, c) for each pixel centre c in [from, to] that some of them
// hold, with the shapes [first, last) that hold it. near(c) guesses the
// first shape that reaches c (any index will do; a close one is fast).
template <class Lo, class Hi, class Near, class F>
void at_centres(long long n, Lo lo, Hi hi, Near near, double from, double to, F f) {
    long long i = 0;
    double c = centre_from(from);
    while (c <= to) {
        i = first_where(i, n, near(c, i), [&](long long k) { return hi(k) >= c - EDGE_PX; });
        if (i >= n) return;
        const double start = lo(i) - EDGE_PX;
        if (start > c) {  // nothing holds c: on to the first centre shape i may hold
            c = centre_from(start);
            continue;
        }
        const long long e = first_where(i, n, i, [&](long long k) { return lo(k) > c + EDGE_PX; });
        f(i, e, c);
        c += 1.0;
    }
}

// A guess at an index from a value that grows with it: the index, rounded
// up, within [i, n]; i where it is not a number.
long long index_near(double v, long long i, long long n) {
    if (!(v > static_cast<double>(i))) return i;
    return v < static_cast<double>(n) ? static_cast<long long>(std::ceil(v)) : n;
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
void fill_convex(ImDrawList* dl, const DVec2* pts, int n, ImU32 col, const Box& box) {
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
    for (int i = 0; i < n; ++i)
        dl->PrimWriteVtx(ImVec2(static_cast<float>(poly[i].x), static_cast<float>(poly[i].y)), uv, col);
    for (int i = 2; i < n; ++i) {
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i - 1));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    }
}

// A rectangle in pixels, cut to the box in double; false when nothing of it is left.
bool cut_rect(const Box& box, double& a, double& b, double& top, double& bottom) {
    if (a > b) std::swap(a, b);
    if (top > bottom) std::swap(top, bottom);
    if (b < box.x0 || a > box.x1 || bottom < box.y0 || top > box.y1) return false;
    a = std::max(a, box.x0);
    b = std::min(b, box.x1);
    top = std::max(top, box.y0);
    bottom = std::min(bottom, box.y1);
    return b > a && bottom > top;
}

void add_rect(ImDrawList* dl, double a, double b, double top, double bottom, ImU32 col) {
    if (item_room(dl) < 4) return;
    dl->AddRectFilled(ImVec2(static_cast<float>(a), static_cast<float>(top)),
                      ImVec2(static_cast<float>(b), static_cast<float>(bottom)), col);
}

// One shaded segment between the boundaries a (upper) and b (lower) from
// x0 to x1, in pixels; split into two triangles where they cross.
void shade_segment(ImDrawList* dl, const Box& box, ImU32 col, double x0, double a0, double b0, double x1, double a1,
                   double b1) {
    if ((x0 < box.x0 && x1 < box.x0) || (x0 > box.x1 && x1 > box.x1)) return;
    const double d0 = a0 - b0;
    const double d1 = a1 - b1;
    if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
        const double t = d0 / (d0 - d1);
        const DVec2 cross{x0 + t * (x1 - x0), a0 + t * (a1 - a0)};
        const DVec2 left[3] = {{x0, a0}, cross, {x0, b0}};
        const DVec2 right[3] = {cross, {x1, a1}, {x1, b1}};
        fill_convex(dl, left, 3, col, box);
        fill_convex(dl, right, 3, col, box);
    } else {
        const DVec2 quad[4] = {{x0, a0}, {x1, a1}, {x1, b1}, {x0, b0}};
        fill_convex(dl, quad, 4, col, box);
    }
}

}  // namespace

Box fill_box(const ImRect& a) { return {a.Min.x - 1.0, a.Min.y - 1.0, a.Max.x + 1.0, a.Max.y + 1.0}; }

void fill_rect(ImDrawList* dl, const FastMap& m, const Box& box, double x0, double y0, double x1, double y1, ImU32 col) {
    double a = m.px(x0), b = m.px(x1), top = m.py(y1), bottom = m.py(y0);
    if (cut_rect(box, a, b, top, bottom)) add_rect(dl, a, b, top, bottom, col);
}

Rect draw_bars(const FillJob& job, const Series& xs, const Series& ys, bool values_form, double bar_size,
               double shift) {
    Rect extents = empty_rect();
    const double w = std::fabs(bar_size);
    if (!finite(w)) return extents;
    const long long n = ys.count;
    auto x_of = [&](long long i) { return values_form ? static_cast<double>(i) + shift : xs[static_cast<int>(i)]; };
    if (job.need_extents) {
        for (long long i = 0; i < n; ++i) {
            const double x = x_of(i), y = ys[static_cast<int>(i)];
            if (!finite(x) || !finite(y)) continue;
            include(extents, x - w * 0.5, 0.0);
            include(extents, x + w * 0.5, y);
        }
    }
    const FastMap m(job.map);
    const Box& box = job.box;
    ImDrawList* dl = job.draw_list;
    auto left = [&](long long i) { return m.px(x_of(i) - w * 0.5); };
    auto right = [&](long long i) { return m.px(x_of(i) + w * 0.5); };
    // Bar i in pixels, cut to the box; false when it is not drawn.
    auto bar = [&](long long i, double& a, double& b, double& top, double& bottom) {
        const double x = x_of(i), y = ys[static_cast<int>(i)];
        if (!finite(x) || !finite(y)) return false;
        a = m.px(x - w * 0.5);
        b = m.px(x + w * 0.5);
        top = m.py(y);
        bottom = m.py(0.0);
        return cut_rect(box, a, b, top, bottom);
    };
    auto draw = [&](long long i) {
        double a, b, top, bottom;
        if (bar(i, a, b, top, bottom)) add_rect(dl, a, b, top, bottom, job.color);
    };
    const bool ordered = values_form ? finite(shift) : sorted_finite(xs);
    if (!ordered) {
        for (long long i = 0; i < n; ++i)
            if (holds_centre(left(i), right(i))) draw(i);
        return extents;
    }
    // Against the index, the first bar reaching centre c is about where i + shift + w / 2 reaches its x.
    auto near = [&](double c, long long i) {
        return values_form ? index_near(m.x_at(c) - shift - w * 0.5, i, n) : i;
    };
    long long drawn = 0;  // bars before this one are drawn whole
    at_centres(n, left, right, near, box.x0, box.x1, [&](long long first, long long last, double c) {
        if (last - first <= MANY_AT_ONE_CENTRE) {
            for (long long i = std::max(first, drawn); i < last; ++i) draw(i);
            drawn = std::max(drawn, last);
            return;
        }
        // Bars on top of each other: each reaches from the base line, so at
        // this centre they show as one span from the lowest to the highest of
        // those that hold it, as the renderer sees their edges.
        double top = INF, bottom = -INF;
        for (long long i = first; i < last; ++i) {
            double a, b, t, u;
            if (!bar(i, a, b, t, u) || !(static_cast<float>(a) <= c && c <= static_cast<float>(b))) continue;
            top = std::min(top, t);
            bottom = std::max(bottom, u);
        }
        if (top < bottom) add_rect(dl, c - 0.5, c + 0.5, top, bottom, job.color);
    });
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
    const FastMap m(job.map);
    const Box& box = job.box;
    // An infinite reference reaches the plot edge it points to.
    const double ref_px = yref == INF ? box.y0 + 1.0 : yref == -INF ? box.y1 - 1.0 : m.py(yref);
    auto lower = [&](long long i, double& out) {
        if (!ys2) {
            out = ref_px;
            return true;
        }
        const double v = (*ys2)[static_cast<int>(i)];
        out = m.py(v);
        return finite(v);
    };
    // Segment i, from point i to point i + 1.
    auto draw = [&](long long i) {
        const double xa = x_of(i), xb = x_of(i + 1);
        const double ya = ys[static_cast<int>(i)], yb = ys[static_cast<int>(i + 1)];
        if (!finite(xa) || !finite(xb) || !finite(ya) || !finite(yb)) return;
        double la, lb;
        if (!lower(i, la) || !lower(i + 1, lb)) return;
        const double pa = m.px(xa), pb = m.px(xb);
        if (pa == pb) return;  // no width: it covers nothing
        shade_segment(job.draw_list, box, job.color, pa, m.py(ya), la, pb, m.py(yb), lb);
    };
    const long long segments = std::max(0LL, n - 1);
    auto left = [&](long long i) { return m.px(x_of(i)); };
    auto right = [&](long long i) { return m.px(x_of(i + 1)); };
    const bool ordered = values_form ? xscale > 0 && finite(xscale) && finite(xstart) : sorted_finite(xs);
    if (!ordered) {
        for (long long i = 0; i < segments; ++i) {
            const double a = left(i), b = right(i);
            if (holds_centre(std::min(a, b), std::max(a, b))) draw(i);
        }
        return extents;
    }
    // Against the index, the first segment reaching centre c ends about where point i + 1 reaches its x.
    auto near = [&](double c, long long i) {
        return values_form ? index_near((m.x_at(c) - xstart) / xscale - 1.0, i, segments) : i;
    };
    long long drawn = 0;  // segments before this one are drawn
    at_centres(segments, left, right, near, box.x0, box.x1, [&](long long first, long long last, double) {
        for (long long i = std::max(first, drawn); i < last; ++i) draw(i);
        drawn = std::max(drawn, last);
    });
    return extents;
}

}  // namespace mosaro::plot_canvas::internal
