// Scatter markers: every point's marker as Dear ImGui draws one, copied.
//
// A marker is Dear ImGui's filled circle and then its outline. Their
// triangles are made once per item about (0, 0) and copied to every centre,
// into one block reserved for the item: nothing is worked out per marker
// but where it goes.
//
// A scatter of a million points lands most of its markers under others, and
// those that cannot show are left out, by what they would paint in the
// framebuffer's pixels (see MarkerGrid):
// - markers of one colour make one picture in any order: a pixel that some
//   marker paints solid (or, see-through, enough markers paint at their
//   fill's alpha) ends in that colour. A marker whose every pixel is such a
//   pixel changes nothing; its pixels are painted directly, and only the
//   markers at the edge of what the item covers are drawn;
// - markers whose outline has another colour are taken from the last to the
//   first, and one whose every pixel lies under enough markers drawn after
//   it is left out.
// The markers left are drawn in the points' order, so that see-through
// markers layer as every marker drawn layers them.
#include "mosaro/canvas/plot_canvas_items.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace mosaro::plot_canvas::internal {

namespace {

// GPUs move vertices by up to 1/256 pixel, and an edge through a pixel
// centre may fall either way: what a marker covers and reaches is taken
// this much (in pixels) smaller and larger.
constexpr double SNAP = 1.0 / 32;
// How far a point of a pixel square lies from its centre, at most.
constexpr double HALF_DIAGONAL = 0.7072;
// See-through fills needing more layers than this to hide what lies under
// them are drawn marker by marker.
constexpr int MAX_LAYERS = 64;
// Pixels a grid may count (8 MB a bit map, 64 MB of counts for see-through
// markers). Beyond that every marker is drawn.
constexpr long long MAX_GRID_PIXELS = 1LL << 26;
// Markers reaching further than this (pixels) are drawn marker by marker.
constexpr double MAX_REACH = 64;
// Below one marker per this many pixels, working out first what they surely
// cover costs more than it saves.
constexpr std::size_t FEW_PER_PIXEL = 16;
// Counting pays where the markers may cover what shows this many times over
// (per layer needed): fewer markers are drawn as they come.
constexpr double COVER_SHARE = 1.0;

using Bits = MarkerGrid::Bits;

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

// The layers of a fill of alpha a (0..255) that hide what lies under them to
// less than a level; more than MAX_LAYERS when they would be too many.
int layers_to_hide(unsigned a) {
    if (a >= 255) return 1;
    if (a == 0) return MAX_LAYERS + 1;
    const double k = std::ceil(std::log(1.0 / 255.0) / std::log(1.0 - a / 255.0));
    return k > MAX_LAYERS ? MAX_LAYERS + 1 : static_cast<int>(k);
}

// How far apart (units) the outline's fade and the fill's fringe may lie for
// the one to stand for the other: the picture then differs by less than a
// sixteenth of the colour.
constexpr double FRINGE_MATCH = 1.0 / 16;

double distance(ImVec2 a, ImVec2 b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// Whether q lies inside the convex polygon pts[0, n), every `step`-th of them.
bool inside_convex(const ImDrawVert* pts, int n, int step, ImVec2 q) {
    int sign = 0;
    for (int k = 0; k < n; ++k) {
        const ImVec2 a = pts[k * step].pos, b = pts[((k + 1) % n) * step].pos;
        const double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(q.y) - a.y) -
                             (static_cast<double>(b.y) - a.y) * (static_cast<double>(q.x) - a.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign) return false;
        if (s != 0) sign = s;
    }
    return true;
}

// Whether an anti-aliased outline no more than a unit wide, drawn over an
// anti-aliased fill of the same opaque colour (the fill's `corners` pairs of
// vertices, inner then outer, from d's first vertex; the outline's after
// them), changes nothing but the fill's fringe, which it lays again.
//
// Such an outline is a ramp of its colour about its path: full at the path,
// nothing a fringe to either side (its vertices lie there; with the line
// texture, whose outermost texels are clear, further out). Where the path
// runs along the fill's inner edge, its outer half is the fill's fringe
// again, and its inner half lies on the fill's solid part, where it changes
// nothing. Small circles are polygons of a few points whose outline runs
// inside the fill's edge, its inner half across the middle, over the fringe
// of the far side: they take the two shapes.
bool outline_lays_fringe_again(const ImDrawList& d, int fill_vtx, int corners, float weight) {
    const int outline_vtx = d.VtxBuffer.Size - fill_vtx;
    if (outline_vtx <= 0 || corners < 3) return false;
    const ImVec2 white = d._Data->TexUvWhitePixel;
    const ImDrawVert* fill = d.VtxBuffer.Data;
    const ImDrawVert* line = fill + fill_vtx;
    const bool textured = line[0].uv.x != white.x || line[0].uv.y != white.y;
    // A point's vertices: with the texture, one either side of the path,
    // whose texels fade out over the unit next to the path (of the line's
    // n + 2, for n the width in whole units); without, the path's own and
    // one a fringe to either side.
    const int per_point = textured ? 2 : 3;
    if (outline_vtx != corners * per_point) return false;
    const double n = std::max(1, static_cast<int>(std::max(weight, 1.0f)));
    const double fade = textured ? (n + 1) / (n + 2) : 1.0;
    for (int k = 0; k < corners; ++k) {
        const ImDrawVert* v = line + k * per_point;
        const ImVec2 a = textured ? v[0].pos : v[1].pos, b = textured ? v[1].pos : v[2].pos;
        const ImVec2 path((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        // The side of a and b that lies outward.
        const bool a_out = distance(a, ImVec2(0, 0)) >= distance(b, ImVec2(0, 0));
        const ImVec2 out = a_out ? a : b, in = a_out ? b : a;
        const auto towards = [&](ImVec2 end) {
            return ImVec2(static_cast<float>(path.x + (end.x - path.x) * fade),
                          static_cast<float>(path.y + (end.y - path.y) * fade));
        };
        const ImVec2 inner = fill[2 * k].pos, outer = fill[2 * k + 1].pos;
        if (distance(path, inner) > FRINGE_MATCH || distance(towards(out), outer) > FRINGE_MATCH) return false;
        if (!inside_convex(fill, corners, 2, towards(in))) return false;
    }
    return true;
}

// The item's marker, as Dear ImGui draws it at (0, 0) into a draw list of
// the same settings, and how far it covers and reaches. In one opaque
// colour, an outline that only lays the fill's fringe again leaves the fill
// with its fringe laid twice: the same picture from half the vertices.
void make_shape(const MarkerJob& job, bool outlined, bool opaque_one_colour, MarkerGrid& grid) {
    ImDrawList& d = grid.scratch;
    d._Data = job.draw_list->_Data;
    d._ResetForNewFrame();
    d.Flags = job.draw_list->Flags;
    d._FringeScale = job.draw_list->_FringeScale;
    const ImVec2 origin(0, 0);
    d.AddCircleFilled(origin, job.radius, job.fill);
    const int fill_vtx = d.VtxBuffer.Size, fill_idx = d.IdxBuffer.Size;
    if (outlined) d.AddCircle(origin, job.radius, job.outline, 0, job.weight);
    const bool aa_fill = (d.Flags & ImDrawListFlags_AntiAliasedFill) != 0;
    const int corners = aa_fill ? fill_vtx / 2 : fill_vtx;
    const bool twice = opaque_one_colour && outlined && aa_fill && (d.Flags & ImDrawListFlags_AntiAliasedLines) &&
                       job.weight <= 1.0f && outline_lays_fringe_again(d, fill_vtx, corners, job.weight);
    MarkerShape& s = grid.shape;
    s.vtx.assign(d.VtxBuffer.begin(), twice ? d.VtxBuffer.begin() + fill_vtx : d.VtxBuffer.end());
    s.idx.assign(d.IdxBuffer.begin(), twice ? d.IdxBuffer.begin() + fill_idx : d.IdxBuffer.end());
    if (twice) {  // the fringe's quads follow the fill's fan
        const std::size_t fan = static_cast<std::size_t>(corners - 2) * 3;
        s.idx.insert(s.idx.end(), d.IdxBuffer.begin() + static_cast<int>(fan), d.IdxBuffer.begin() + fill_idx);
    }
    s.reach = 0;
    for (const ImDrawVert& v : s.vtx)
        s.reach = std::max(s.reach, std::hypot(static_cast<double>(v.pos.x), static_cast<double>(v.pos.y)));
    // The fill's polygon at full alpha (with anti-aliasing, the inner one of
    // each pair of vertices): pixel centres inside it take the fill alone.
    const int step = aa_fill ? 2 : 1;
    s.cover = corners >= 3 ? INF : -1.0;
    for (int k = 0; k < corners; ++k) {
        const ImVec2 a = d.VtxBuffer[k * step].pos;
        const ImVec2 b = d.VtxBuffer[((k + 1) % corners) * step].pos;
        const double len = std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y);
        if (len > 0)
            s.cover = std::min(s.cover, std::fabs(static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x) / len);
    }
    if (!finite(s.cover)) s.cover = -1.0;
}

// Copies the shape to the markers drawn[first...], in that order, into one
// block; in batches whose indices fit the draw list's.
void copy_markers(ImDrawList* dl, const MarkerShape& shape, const std::vector<int>& drawn, int first,
                  const FastMap& m, const Series& xs, const Series& ys) {
    const int tv = static_cast<int>(shape.vtx.size()), ti = static_cast<int>(shape.idx.size());
    const int count = static_cast<int>(drawn.size()) - first;
    // With room for what is drawn on top of the items, so that the block is
    // not moved (and held twice) by the next shape.
    dl->VtxBuffer.reserve(dl->VtxBuffer.Size + count * tv + TOP_LAYER_ROOM);
    dl->IdxBuffer.reserve(dl->IdxBuffer.Size + count * ti + 3 * TOP_LAYER_ROOM);
    const int per_batch = sizeof(ImDrawIdx) == 2 ? 65535 / tv : count;
    const ImDrawVert* tvtx = shape.vtx.data();
    const ImDrawIdx* tidx = shape.idx.data();
    for (int k = first; k < first + count;) {
        const int batch = std::min(per_batch, first + count - k);
        dl->PrimReserve(batch * ti, batch * tv);
        ImDrawVert* vw = dl->_VtxWritePtr;
        ImDrawIdx* iw = dl->_IdxWritePtr;
        unsigned base = dl->_VtxCurrentIdx;
        for (const int end = k + batch; k < end; ++k) {
            const int i = drawn[static_cast<std::size_t>(k)];
            const float cx = static_cast<float>(m.px(xs[i])), cy = static_cast<float>(m.py(ys[i]));
#if defined(__SSE__)
            // Position and texture coordinates in one register, the centre added to the position.
            static_assert(offsetof(ImDrawVert, uv) == offsetof(ImDrawVert, pos) + sizeof(ImVec2));
            const __m128 at = _mm_setr_ps(cx, cy, 0.0f, 0.0f);
            for (int v = 0; v < tv; ++v) {
                _mm_storeu_ps(&vw[v].pos.x, _mm_add_ps(_mm_loadu_ps(&tvtx[v].pos.x), at));
                vw[v].col = tvtx[v].col;
            }
#else
            for (int v = 0; v < tv; ++v) {
                vw[v] = tvtx[v];
                vw[v].pos.x += cx;
                vw[v].pos.y += cy;
            }
#endif
            for (int j = 0; j < ti; ++j) iw[j] = static_cast<ImDrawIdx>(base + tidx[j]);
            vw += tv;
            iw += ti;
            base += static_cast<unsigned>(tv);
        }
        dl->_VtxWritePtr = vw;
        dl->_IdxWritePtr = iw;
        dl->_VtxCurrentIdx = base;
    }
}

// Half-widths, by row offset 0..r, of the pixel centres within r of a pixel centre.
void disc_half_widths(double r, std::vector<int>& half) {
    half.clear();
    for (int dy = 0; dy <= static_cast<int>(std::floor(r)); ++dy)
        half.push_back(static_cast<int>(std::floor(std::sqrt(r * r - static_cast<double>(dy) * dy))));
}

}  // namespace

bool MarkerGrid::begin(int x0, int y0, int w, int h, double cover, double reach, int layers, bool one_colour) {
    if (w <= 0 || h <= 0 || !(reach >= 0 && reach <= MAX_REACH)) return false;
    const int margin = 2 * static_cast<int>(std::ceil(reach + HALF_DIAGONAL)) + 4;
    const long long pw = w + 2LL * margin, ph = h + 2LL * margin;
    const long long words = (pw + 63) / 64;
    if (words * 64 * ph > MAX_GRID_PIXELS || pw > AXIS_MASK || ph > AXIS_MASK) return false;
    _x0 = x0 - margin;
    _y0 = y0 - margin;
    _width = static_cast<int>(pw);
    _height = static_cast<int>(ph);
    _margin = margin;
    _layers = layers;
    _cover_px = cover;
    _reach_px = reach;
    _words = static_cast<std::size_t>(words);
    _stride = static_cast<std::ptrdiff_t>(words * 64);
    // The margin counts as covered: nothing there shows.
    _full.assign(_words * static_cast<std::size_t>(_height), ~0ULL);
    for (int y = margin; y < margin + h; ++y) {
        std::uint64_t* row = _row(_full, y);
        std::fill(row, row + _words, 0);
        span_bits<true>(row, 0, margin);
        span_bits<true>(row, margin + w, static_cast<int>(_stride) - margin - w);
    }
    if (one_colour) {
        _paint.assign(_full.size(), 0);
        _inside.assign(_full.size(), 0);
        // Zero between items: only what an item marked is cleared, so growing adds zeros.
        for (const std::uint32_t at : _quartered) _quarters[at] = 0;
        _quartered.clear();
        if (_quarters.size() < static_cast<std::size_t>(pw * ph)) _quarters.resize(static_cast<std::size_t>(pw * ph), 0);
    }
    if (layers > 1) _count.assign(_full.size() * 64, 0);
    if (cover != _spans_cover || reach != _spans_reach) _spans(cover, reach);
    return true;
}

void MarkerGrid::_spans(double cover, double reach) {
    _spans_cover = cover;
    _spans_reach = reach;
    const int r = static_cast<int>(std::ceil(reach)) + 1;
    _rows_each = 2 * r + 1;
    _reach.assign(static_cast<std::size_t>(STEPS * STEPS * _rows_each), Span{0, 0});
    _covered.assign(_reach.size(), Span{0, 0});
    _reach_rows.assign(STEPS * STEPS, Rows{0, 0});
    _covered_rows.assign(STEPS * STEPS, Rows{0, 0});
    // The pixel centres in [a, b] of a row, from the centre's pixel.
    auto span = [](double a, double b) {
        const double from = std::ceil(a - 0.5), to = std::floor(b - 0.5);
        return to >= from ? Span{static_cast<std::int16_t>(from), static_cast<std::int16_t>(to - from + 1)}
                          : Span{0, 0};
    };
    // The rows of a placement's spans from the first to the last that is not empty.
    auto rows = [&](const Span* spans) {
        int first = 0, last = _rows_each - 1;
        while (first <= last && spans[first].count == 0) ++first;
        while (last >= first && spans[last].count == 0) --last;
        return Rows{first, last - first + 1};
    };
    for (int qy = 0; qy < STEPS; ++qy) {
        const double fy0 = static_cast<double>(qy) / STEPS, fy1 = static_cast<double>(qy + 1) / STEPS;
        for (int qx = 0; qx < STEPS; ++qx) {
            const double fx0 = static_cast<double>(qx) / STEPS, fx1 = static_cast<double>(qx + 1) / STEPS;
            const int place = qy * STEPS + qx;
            const std::size_t at = static_cast<std::size_t>(place * _rows_each);
            for (int row = 0; row < _rows_each; ++row) {
                const double yc = row - r + 0.5;  // the row's pixel centres, from the centre's pixel
                // Reached: from some centre in the place; covered: from every one.
                const double near = std::max({0.0, fy0 - yc, yc - fy1});
                if (near <= reach) {
                    const double half = std::sqrt(reach * reach - near * near);
                    _reach[at + static_cast<std::size_t>(row)] = span(fx0 - half, fx1 + half);
                }
                const double far = std::max(std::fabs(yc - fy0), std::fabs(yc - fy1));
                if (cover > 0 && far <= cover) {
                    const double half = std::sqrt(cover * cover - far * far);
                    _covered[at + static_cast<std::size_t>(row)] = span(fx1 - half, fx0 + half);
                }
            }
            _reach_rows[static_cast<std::size_t>(place)] = rows(_reach.data() + at);
            _covered_rows[static_cast<std::size_t>(place)] = rows(_covered.data() + at);
        }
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

[[gnu::always_inline]] inline void MarkerGrid::_cover(std::uint32_t where) {
    const int place = _place(where);
    const Rows rows = _covered_rows[static_cast<std::size_t>(place)];
    const Span* spans = _covered.data() + static_cast<std::size_t>(place * _rows_each) + rows.first;
    auto at = static_cast<std::ptrdiff_t>(_pixel(where)) + (rows.first - _rows_each / 2) * _stride;
    std::uint64_t* bits = _full.data();
    if (_layers == 1) {
        for (int row = 0; row < rows.count; ++row, at += _stride)
            span_bits<true>(bits, static_cast<int>(at + spans[row].from), spans[row].count);
        return;
    }
    for (int row = 0; row < rows.count; ++row, at += _stride) {
        const auto from = static_cast<int>(at + spans[row].from);
        std::uint8_t* c = _count.data() + from;
        for (int k = 0; k < spans[row].count; ++k) {
            if (c[k] >= _layers) continue;
            if (++c[k] == _layers) _set(_full, static_cast<std::size_t>(from + k));
        }
    }
}

bool MarkerGrid::take(std::uint32_t where) {
    if (where == NOWHERE) return true;
    if (!_reaches_uncovered(where)) return false;
    _cover(where);
    return true;
}

void MarkerGrid::solidify(const std::vector<Placed>& placed) {
    // Where markers are many: what they surely cover wherever in their
    // pixels they lie; then the markers whose pixels are not well inside that
    // add what they cover from where they lie.
    const double loose = _cover_px - HALF_DIAGONAL;
    const bool many = _layers == 1 && placed.size() * FEW_PER_PIXEL >= _full.size() * 64;
    if (loose >= 0 && many) {
        for (const Placed& p : placed)
            if (p.where != NOWHERE) _set(_inside, _pixel(p.where));
        _morph<false>(_inside, _paint, loose);
        for (std::size_t w = 0; w < _full.size(); ++w) _full[w] |= _paint[w];
        std::fill(_paint.begin(), _paint.end(), 0);
        _morph<true>(_full, _inside, _cover_px + HALF_DIAGONAL);
    } else {
        std::fill(_inside.begin(), _inside.end(), 0);
    }
    for (const Placed& p : placed)
        if (p.where != NOWHERE && !_bit(_inside, _pixel(p.where))) _cover(p.where);
    _morph<true>(_full, _inside, _reach_px + HALF_DIAGONAL);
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
    const auto at = static_cast<std::uint32_t>(_column(where) * _height + _line(where));
    const auto bit = static_cast<std::uint16_t>(1u << ((place / STEPS) / (STEPS / 4) * 4 + (place % STEPS) / (STEPS / 4)));
    std::uint16_t& q = _quarters[at];
    if (q & bit) return false;
    if (q == 0) _quartered.push_back(at);
    q |= bit;
    return true;
}

void MarkerGrid::_paintable() {
    // What the hidden markers reach, wherever in their pixels they lie, and
    // no more than is painted solid.
    _morph<false>(_paint, _paint, _reach_px + HALF_DIAGONAL);
    for (std::size_t w = 0; w < _paint.size(); ++w) _paint[w] &= _full[w];
}

template <bool Narrow>
void MarkerGrid::_morph(const Bits& in, Bits& out, double r) {
    const std::size_t words = _words * static_cast<std::size_t>(_height);
    const std::size_t stride = _words;
    const int reach = static_cast<int>(std::floor(r));
    // Widening keeps a bit set where any of its neighbours is, narrowing
    // where all are; beyond the grid, nothing is set (widening) or everything
    // is (narrowing: what lies there does not show).
    const std::uint64_t beyond = Narrow ? ~0ULL : 0ULL;
    if (out.size() < words) out.resize(words);
    const std::size_t levels = static_cast<std::size_t>(reach) + 1;
    if (_levels.size() < levels * words) _levels.resize(levels * words);
    auto level = [&](int h, int y) {
        return _levels.data() + static_cast<std::size_t>(h) * words + static_cast<std::size_t>(y) * stride;
    };
    // Level h: each row taken over h pixels either way.
    for (int y = 0; y < _height; ++y) {
        const std::uint64_t* row = _row(in, y);
        std::copy(row, row + stride, level(0, y));
        for (int h = 1; h <= reach; ++h) take_both_ways<Narrow>(level(h - 1, y), row, level(h, y), stride, h, beyond);
    }
    // Then over the disc's rows, each at its half-width.
    disc_half_widths(r, _half);
    for (int y = 0; y < _height; ++y) {
        std::uint64_t* row = _row(out, y);
        std::fill(row, row + stride, beyond);
        for (int dy = -reach; dy <= reach; ++dy) {
            const int from = y + dy;
            if (from < 0 || from >= _height) continue;
            const std::uint64_t* taken = level(_half[static_cast<std::size_t>(std::abs(dy))], from);
            for (std::size_t w = 0; w < stride; ++w) row[w] = Narrow ? row[w] & taken[w] : row[w] | taken[w];
        }
    }
}

Rect draw_markers(const MarkerJob& job, const Series& xs, const Series& ys, MarkerGrid& grid) {
    Rect extents = empty_rect();
    ImDrawList* dl = job.draw_list;
    const FastMap m(job.map);
    const int n = ys.count;
    auto bounds_only = [&] {
        for (int i = 0; i < n; ++i) {
            const double x = xs[i], y = ys[i];
            if (finite(x) && finite(y)) include(extents, x, y);
        }
        return extents;
    };
    if (!(finite(job.radius) && job.radius > 0)) return bounds_only();
    const bool outlined = finite(job.weight) && job.weight > 0;
    const unsigned fill_alpha = (job.fill >> IM_COL32_A_SHIFT) & 0xFF;
    const int layers = layers_to_hide(fill_alpha);
    const bool one_colour = !outlined || job.outline == job.fill;
    const bool opaque = layers == 1;
    make_shape(job, outlined, one_colour && opaque, grid);
    const MarkerShape& shape = grid.shape;
    // A marker shows within its reach of the clip rectangle; beyond, it is not drawn.
    const double reach = shape.reach;
    const Box box{job.clip.Min.x - reach, job.clip.Min.y - reach, job.clip.Max.x + reach, job.clip.Max.y + reach};
    if (shape.vtx.empty() || !(box.x1 >= box.x0 && box.y1 >= box.y0)) return bounds_only();
    auto in_box = [&](double px, double py) { return px >= box.x0 && px <= box.x1 && py >= box.y0 && py <= box.y1; };

    // The framebuffer pixels that show the item (and one about them), and
    // whether counting what the markers cover may leave out enough of them
    // to pay.
    const FillGrid fb = FillGrid::current();
    const double cover_px = shape.cover * std::min(fb.x.scale, fb.y.scale) - SNAP;
    const double reach_px = reach * std::max(fb.x.scale, fb.y.scale) + SNAP;
    const Box clip_px = fb.in_pixels(job.clip);
    const int px0 = static_cast<int>(std::floor(clip_px.x0)) - 1;
    const int py0 = static_cast<int>(std::floor(clip_px.y0)) - 1;
    const int px1 = static_cast<int>(std::ceil(clip_px.x1)) + 1;
    const int py1 = static_cast<int>(std::ceil(clip_px.y1)) + 1;
    const double shown = static_cast<double>(px1 - px0) * static_cast<double>(py1 - py0);
    const bool counting = cover_px > 0 && layers <= MAX_LAYERS &&
                          n * std::numbers::pi * cover_px * cover_px >= COVER_SHARE * layers * shown &&
                          grid.begin(px0, py0, px1 - px0, py1 - py0, cover_px, reach_px, layers, one_colour);

    std::vector<int>& drawn = grid.drawn;
    drawn.clear();
    if (counting && one_colour) {
        std::vector<MarkerGrid::Placed>& placed = grid.placed;
        placed.clear();
        for (int i = 0; i < n; ++i) {
            const double x = xs[i], y = ys[i];
            if (!(finite(x) && finite(y))) continue;
            include(extents, x, y);
            const double px = m.px(x), py = m.py(y);
            if (!in_box(px, py)) continue;
            placed.push_back({grid.spot(fb.x.px(px), fb.y.px(py)), i});
        }
        grid.solidify(placed);
        // Opaque markers within 1/8 pixel of one another paint alike; a
        // see-through one adds its layer.
        for (const MarkerGrid::Placed& p : placed)
            if (!grid.hidden(p.where) &&
                (!opaque || p.where == MarkerGrid::NOWHERE || grid.first_in_quarter(p.where)))
                drawn.push_back(p.index);
        // What the markers left out would paint, painted pixel by pixel in
        // what shows there: the colour itself, under enough layers.
        const ImU32 solid = job.fill | IM_COL32_A_MASK;
        grid.painted_runs([&](int x0, int y0, int x1, int y1) {
            if (item_room(dl) < 4) return;
            dl->AddRectFilled(fb.units(x0, y0), fb.units(x1, y1), solid);
        });
    } else {
        for (int i = n - 1; i >= 0; --i) {
            const double x = xs[i], y = ys[i];
            if (!(finite(x) && finite(y))) continue;
            include(extents, x, y);
            const double px = m.px(x), py = m.py(y);
            if (in_box(px, py) && (!counting || grid.take(grid.spot(fb.x.px(px), fb.y.px(py))))) drawn.push_back(i);
        }
        std::reverse(drawn.begin(), drawn.end());
    }

    // Where the draw list cannot offset its vertices, the markers on top are
    // kept as far as its indices go.
    const long long tv = static_cast<long long>(shape.vtx.size()), ti = static_cast<long long>(shape.idx.size());
    long long count = static_cast<long long>(drawn.size());
    if (const int room = item_room(dl); room != INT_MAX) count = std::min(count, room / tv);
    count = std::min({count, (INT_MAX / 2 - dl->VtxBuffer.Size) / tv, (INT_MAX / 2 - dl->IdxBuffer.Size) / ti});
    if (count > 0) copy_markers(dl, shape, drawn, static_cast<int>(static_cast<long long>(drawn.size()) - count), m, xs, ys);
    return extents;
}

}  // namespace mosaro::plot_canvas::internal
