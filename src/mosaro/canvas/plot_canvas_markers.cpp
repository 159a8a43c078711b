// Scatter markers: every point's marker, drawn once per place.
//
// A scatter of a million points lands most of its markers where others of
// the same item already are. Two rules leave those out for the same picture:
// - a marker whose centre rounds to the same quarter pixel as one before it
//   in the item is left out: it would lie within 1/8 px of that one;
// - when fill and outline are one opaque colour, the picture is the union of
//   the markers, whatever their order. The pixels that some marker surely
//   paints solid are then painted directly, row by row, and a marker whose
//   every pixel is one of those is left out: drawing the colour over itself
//   changes nothing. Only the markers at the edge of what the item covers
//   are drawn, so a dense cloud costs what its outline costs.
#include "mosaro/canvas/plot_canvas_items.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace mosaro::plot_canvas::internal {

namespace {

// Quarter-pixel cells a grid may hold (32 MB of bits): a plot of 4,000 x
// 4,000 pixels on screen. Beyond that every marker is drawn.
constexpr long long MAX_QUARTER_CELLS = 1LL << 28;
// Past this share of a grid's words set, clearing it whole is cheaper than word by word.
constexpr std::size_t CLEAR_ALL_SHARE = 8;
// Items with fewer points than one per this many pixels shown draw every marker.
constexpr double PIXELS_PER_POINT = 16;
// Markers reaching further than this (pixels) are drawn without the solid rule.
constexpr double MAX_SOLID_REACH = 32;
// How far a point of a pixel square lies from its centre, at most.
constexpr double HALF_DIAGONAL = 0.7072;

using Bits = MarkerGrid::Bits;

// 64 bits of a row of `words` words from bit b on (b may lie outside the
// row; bits from outside are `fill`).
std::uint64_t bits_at(const std::uint64_t* row, std::size_t words, long long b, std::uint64_t fill) {
    const long long w = b >= 0 ? b / 64 : -((-b + 63) / 64);
    const int off = static_cast<int>(b - w * 64);
    auto word = [&](long long i) { return i >= 0 && i < static_cast<long long>(words) ? row[i] : fill; };
    const std::uint64_t lo = word(w);
    return off == 0 ? lo : (lo >> off) | (word(w + 1) << (64 - off));
}

// out[w] = prev[w] op (in moved s bits towards higher x) op (in moved s bits
// towards lower x), for s >= 1; bits from beyond the row are `fill`.
template <bool Narrow>
void take_both_ways(const std::uint64_t* prev, const std::uint64_t* in, std::uint64_t* out, std::size_t words, int s,
                    std::uint64_t fill) {
    auto op = [](std::uint64_t a, std::uint64_t b) { return Narrow ? a & b : a | b; };
    if (s >= 64) {
        for (std::size_t w = 0; w < words; ++w) {
            const long long at = static_cast<long long>(w) * 64;
            out[w] = op(prev[w], op(bits_at(in, words, at - s, fill), bits_at(in, words, at + s, fill)));
        }
        return;
    }
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t before = w > 0 ? in[w - 1] : fill;
        const std::uint64_t after = w + 1 < words ? in[w + 1] : fill;
        const std::uint64_t up = (in[w] << s) | (before >> (64 - s));
        const std::uint64_t down = (in[w] >> s) | (after << (64 - s));
        out[w] = op(prev[w], op(up, down));
    }
}

// Half-widths, by row offset 0..r, of the pixel centres within r of a pixel centre.
void disc_half_widths(double r, std::vector<int>& half) {
    half.clear();
    for (int dy = 0; dy <= static_cast<int>(std::floor(r)); ++dy)
        half.push_back(static_cast<int>(std::floor(std::sqrt(r * r - static_cast<double>(dy) * dy))));
}

}  // namespace

bool MarkerGrid::begin(int x0, int y0, int w, int h, int vx0, int vy0, int vx1, int vy1) {
    const long long qw = 4LL * w + 1, qh = 4LL * h + 1;
    if (w <= 0 || h <= 0 || qw * qh > MAX_QUARTER_CELLS) return false;
    _x0 = x0;
    _y0 = y0;
    _w = w;
    _h = h;
    _qw = static_cast<int>(qw);
    _qh = static_cast<int>(qh);
    _vx0 = std::clamp(vx0, 0, w);
    _vx1 = std::clamp(vx1, _vx0, w);
    _vy0 = std::clamp(vy0, 0, h);
    _vy1 = std::clamp(vy1, _vy0, h);
    _qstride = static_cast<std::size_t>(_qw + 63) / 64;
    _stride = static_cast<std::size_t>(_w + 63) / 64;
    // Both stay all zero between items: growing adds zeros.
    const std::size_t qwords = _qstride * static_cast<std::size_t>(_qh);
    const std::size_t words = _stride * static_cast<std::size_t>(_h);
    if (_quarters.size() < qwords) _quarters.resize(qwords, 0);
    if (_centres.size() < words) _centres.resize(words, 0);
    return true;
}

void MarkerGrid::end() {
    auto clear = [](Bits& bits, std::vector<std::uint32_t>& set, bool& all) {
        if (all)
            std::fill(bits.begin(), bits.end(), 0);
        else
            for (const std::uint32_t word : set) bits[word] = 0;
        set.clear();
        all = false;
    };
    clear(_quarters, _quarters_set, _quarters_all);
    clear(_centres, _centres_set, _centres_all);
}

void MarkerGrid::_touch(Bits& bits, std::vector<std::uint32_t>& touched, bool& all, std::size_t word) {
    if (touched.size() * CLEAR_ALL_SHARE >= bits.size())
        all = true;
    else
        touched.push_back(static_cast<std::uint32_t>(word));
}

template <bool Narrow>
void MarkerGrid::_morph(const Bits& in, Bits& out, double r) {
    const std::size_t words = _stride * static_cast<std::size_t>(_h);
    const std::size_t stride = _stride;
    const int reach = static_cast<int>(std::floor(r));
    // Widening keeps a bit set where any of its neighbours is, narrowing
    // where all are; beyond the grid, nothing is set (widening) or everything
    // is (narrowing: what lies there does not show).
    const std::uint64_t beyond = Narrow ? ~0ULL : 0ULL;
    if (out.size() < words) out.resize(words);
    if (reach < 0) {  // an empty disc
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(words), beyond);
        return;
    }
    const std::size_t levels = static_cast<std::size_t>(reach) + 1;
    if (_levels.size() < levels * words) _levels.resize(levels * words);
    auto level = [&](int h, int y) {
        return _levels.data() + static_cast<std::size_t>(h) * words + static_cast<std::size_t>(y) * stride;
    };
    // Level h: each row taken over h pixels either way.
    for (int y = 0; y < _h; ++y) {
        const std::uint64_t* row = _row(in, y);
        std::copy(row, row + stride, level(0, y));
        for (int h = 1; h <= reach; ++h) take_both_ways<Narrow>(level(h - 1, y), row, level(h, y), stride, h, beyond);
    }
    // Then over the disc's rows, each at its half-width.
    disc_half_widths(r, _half);
    for (int y = 0; y < _h; ++y) {
        std::uint64_t* row = _row(out, y);
        std::fill(row, row + stride, beyond);
        for (int dy = -reach; dy <= reach; ++dy) {
            const int from = y + dy;
            if (from < 0 || from >= _h) continue;
            const std::uint64_t* taken = level(_half[static_cast<std::size_t>(std::abs(dy))], from);
            for (std::size_t w = 0; w < stride; ++w) row[w] = Narrow ? row[w] & taken[w] : row[w] | taken[w];
        }
    }
}

void MarkerGrid::solidify(double cover, double reach) {
    const std::size_t stride = _stride;
    // Solid: within `cover` of a centre.
    _morph<false>(_centres, _solid, cover);
    // What does not show counts as solid: nothing there can be seen to differ.
    for (int y = 0; y < _h; ++y) {
        std::uint64_t* row = _row(_solid, y);
        for (std::size_t w = 0; w < stride; ++w) {
            const long long lo = static_cast<long long>(w) * 64;
            std::uint64_t shown = 0;
            if (y >= _vy0 && y < _vy1 && _vx0 < lo + 64 && _vx1 > lo) {
                shown = ~0ULL;
                if (_vx0 > lo) shown &= ~0ULL << (_vx0 - lo);
                if (_vx1 < lo + 64) shown &= ~0ULL >> (64 - (_vx1 - lo));
            }
            row[w] |= ~shown;
        }
    }
    // Inside: every pixel within `reach` is solid.
    _morph<true>(_solid, _inside, reach);
    // What the markers left out would paint: within `reach` of the centres inside.
    const std::size_t words = stride * static_cast<std::size_t>(_h);
    if (_painted.size() < words) _painted.resize(words);
    for (std::size_t w = 0; w < words; ++w) _painted[w] = _inside[w] & _centres[w];
    _morph<false>(_painted, _painted, reach);
}

template <class F>
void MarkerGrid::solid_runs(F&& f) const {
    // The first bit from x on (before end) that is `set`; end when there is none.
    auto next = [](const std::uint64_t* row, int x, int end, bool set) {
        while (x < end) {
            const std::uint64_t v = (set ? row[x >> 6] : ~row[x >> 6]) >> (x & 63);
            if (v) return std::min(x + std::countr_zero(v), end);
            x = ((x >> 6) + 1) << 6;
        }
        return end;
    };
    for (int y = _vy0; y < _vy1; ++y) {
        const std::uint64_t* row = _row(_painted, y);
        for (int x = next(row, _vx0, _vx1, true); x < _vx1; x = next(row, x, _vx1, true)) {
            const int b = next(row, x, _vx1, false);
            f(x, b - 1, y);
            x = b;
        }
    }
}

Rect draw_markers(const MarkerJob& job, const Series& xs, const Series& ys, MarkerGrid& grid) {
    Rect extents = empty_rect();
    ImDrawList* dl = job.draw_list;
    const float radius = job.radius;
    const float weight = job.weight;
    const bool draw = finite(radius) && radius > 0;
    const bool outlined = finite(weight) && weight > 0;
    // A marker shows within its radius of the clip rectangle; beyond, it is not drawn.
    const double reach = draw ? radius : 0.0;
    const Box box{job.clip.Min.x - reach, job.clip.Min.y - reach, job.clip.Max.x + reach, job.clip.Max.y + reach};
    const FastMap m(job.map);
    // f(x, y, px, py) for every finite point, its pixel position in the box or not.
    auto each_point = [&](auto&& f) {
        for (int i = 0; i < ys.count; ++i) {
            const double x = xs[i];
            const double y = ys[i];
            if (finite(x) && finite(y)) f(x, y, m.px(x), m.py(y));
        }
    };
    auto in_box = [&](double px, double py) { return px >= box.x0 && px <= box.x1 && py >= box.y0 && py <= box.y1; };
    if (!draw || !(box.x1 >= box.x0 && box.y1 >= box.y0)) {
        each_point([&](double x, double y, double, double) { include(extents, x, y); });
        return extents;
    }
    // Keeping track of where markers are costs a pass over the plot's pixels
    // (and a miss in memory per point): it pays where the markers could cover
    // the plot a few times over. Fewer markers than that are drawn as they
    // come: at most one per 16 pixels of the plot.
    const double shown = std::max(0.0, static_cast<double>(job.clip.GetWidth())) *
                         std::max(0.0, static_cast<double>(job.clip.GetHeight()));
    const bool dense = static_cast<double>(ys.count) * PIXELS_PER_POINT >= shown;
    const int gx = static_cast<int>(std::floor(box.x0)), gy = static_cast<int>(std::floor(box.y0));
    const bool dedup = dense && grid.begin(gx, gy, static_cast<int>(std::ceil(box.x1)) - gx + 1,
                                           static_cast<int>(std::ceil(box.y1)) - gy + 1,
                                           static_cast<int>(std::floor(job.clip.Min.x)) - gx,
                                           static_cast<int>(std::floor(job.clip.Min.y)) - gy,
                                           static_cast<int>(std::ceil(job.clip.Max.x)) - gx,
                                           static_cast<int>(std::ceil(job.clip.Max.y)) - gy);

    // The pixels a marker surely paints at full alpha (within `cover` of its
    // centre), and those it may touch at all (within `touch`): margins for
    // the polygon that stands for the circle, the anti-aliasing fringe and
    // the outline's reach, then for where in its pixel the centre lies.
    const float fringe = dl->_FringeScale;
    const int sides = std::clamp(dl->_CalcCircleAutoSegmentCount(radius), 3, IM_DRAWLIST_ARCFAST_SAMPLE_MAX);
    const double inscribed = std::cos(std::numbers::pi / sides);
    const double cover = radius * inscribed - 0.5 * fringe - 0.05 - HALF_DIAGONAL;
    const double touch = (radius + (outlined ? weight * 0.5 : 0.0) + 1.0 + fringe) / inscribed + 0.05 + HALF_DIAGONAL;
    const bool opaque = (job.fill & IM_COL32_A_MASK) == IM_COL32_A_MASK;
    const bool solid = dedup && opaque && (!outlined || job.outline == job.fill) && cover >= 0 &&
                       touch <= MAX_SOLID_REACH;
    if (solid) {
        each_point([&](double x, double y, double px, double py) {
            include(extents, x, y);
            if (in_box(px, py)) grid.place(px, py);
        });
        grid.solidify(cover, touch);
        grid.solid_runs([&](int a, int b, int y) {
            if (item_room(dl) < 4) return;
            const float left = static_cast<float>(grid.x0() + a), top = static_cast<float>(grid.y0() + y);
            dl->AddRectFilled(ImVec2(left, top), ImVec2(static_cast<float>(grid.x0() + b + 1), top + 1.0f), job.fill);
        });
    }
    // A filled circle and its outline: two vertices per point of the circle
    // for the fill, up to four for the outline.
    const int circle_points = std::max(IM_DRAWLIST_ARCFAST_SAMPLE_MAX, dl->_CalcCircleAutoSegmentCount(radius));
    const int marker_vtx = 6 * circle_points + 8;
    bool room = true;
    each_point([&](double x, double y, double px, double py) {
        if (!solid) include(extents, x, y);
        if (!room || !in_box(px, py)) return;
        if (solid && grid.inside(px, py)) return;
        if (dedup && !grid.mark(px, py)) return;
        room = item_room(dl) >= marker_vtx;
        if (!room) return;  // no more markers; the bounds still count every point
        const ImVec2 center(static_cast<float>(px), static_cast<float>(py));
        dl->AddCircleFilled(center, radius, job.fill);
        if (outlined) dl->AddCircle(center, radius, job.outline, 0, weight);
    });
    if (dedup) grid.end();
    return extents;
}

}  // namespace mosaro::plot_canvas::internal
