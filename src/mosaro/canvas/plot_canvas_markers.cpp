// Scatter markers: every point's marker as Dear ImGui draws one.
//
// A marker is Dear ImGui's filled circle and then its outline. Their
// triangles are made once per item about (0, 0) and copied to every centre,
// into one block reserved for the item: nothing is worked out per marker
// but where it goes.
//
// A scatter of a million points lands most of its markers under others, and
// what it draws is bounded by the plot's pixels, not by its points, for the
// picture of every marker drawn:
// - markers of one opaque colour make one picture in any order: a pixel
//   that some marker paints solid ends in that colour. A marker whose every
//   pixel is such a pixel changes nothing; its pixels are painted directly,
//   and only the markers at the edge of what the item covers are drawn (see
//   MarkerGrid);
// - see-through markers, and markers whose outline has another colour, too
//   many to draw one by one, are laid pixel by pixel from the top down, and
//   what they add up to is painted (see MarkerLayers); where they are few,
//   or cannot be laid, they are drawn, taken from the last to the first and
//   left out where enough markers drawn after them hide them.
// The markers drawn are drawn in the points' order, so that they layer as
// every marker drawn layers them. What the draw list cannot take is cut
// evenly, and the plot says so.
#include "mosaro/canvas/plot_canvas_items.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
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
// Vertices an item's markers drawn one by one may take, where they are
// see-through or of two colours: this many a pixel that shows the item, at
// least MIN_MARKER_VERTICES, at most MAX_MARKER_VERTICES. Past that they
// are laid pixel by pixel, whose paint takes about a vertex a pixel.
constexpr long long MARKER_VERTICES_A_PIXEL = 8;
constexpr long long MIN_MARKER_VERTICES = 1LL << 16;
// Vertices an item's markers may take at most (168 MB): past that they are
// cut evenly, and the plot says so.
constexpr long long MAX_MARKER_VERTICES = 1LL << 23;
// Vertices kept for the plot's note that says so (4 a character), drawn
// over the items.
constexpr int NOTE_ROOM = 256;
// Below one marker per this many pixels, working out first what they surely
// cover costs more than it saves.
constexpr std::size_t FEW_PER_PIXEL = 16;
// Opaque markers in the quarter pixel of one of the last few are left out as
// they come while at least one in eight is (a dense curve): tried on this
// many markers, and again after this many.
constexpr int RECENT_TRIAL = 4096, RECENT_RETRY = 65536;
// Counting pays where the markers may cover what shows this many times over
// (per layer needed): fewer markers are drawn as they come.
constexpr double COVER_SHARE = 1.0;
// Points looked at to tell how many markers are in view.
constexpr int IN_VIEW_SAMPLE = 4096;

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

// Clears bits [from, from + count) of a row of words.
void clear_bits(std::uint64_t* row, std::size_t from, int count) {
    while (count > 0) {
        const int at = static_cast<int>(from & 63);
        const int take = std::min(count, 64 - at);
        row[from >> 6] &= ~((take == 64 ? ~0ULL : ((1ULL << take) - 1)) << at);
        from += static_cast<std::size_t>(take);
        count -= take;
    }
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

// Grows a vector of the draw list to hold `capacity` elements, as
// ImVector::reserve does, but says so when the memory cannot be had (Dear
// ImGui's vectors take what malloc gives, null included).
template <class T>
bool grow(ImVector<T>& v, long long capacity) {
    if (capacity <= v.Capacity) return true;
    if (capacity > INT_MAX) return false;
    void* data = ImGui::MemAlloc(static_cast<std::size_t>(capacity) * sizeof(T));
    if (!data) return false;
    if (v.Data) {
        std::memcpy(data, v.Data, static_cast<std::size_t>(v.Size) * sizeof(T));
        ImGui::MemFree(v.Data);
    }
    v.Data = static_cast<T*>(data);
    v.Capacity = static_cast<int>(capacity);
    return true;
}

// Whether the draw list has room for `vtx` more vertices and `idx` more
// indices, growing it (by half again, as Dear ImGui grows) where it must.
bool room_for(ImDrawList* dl, long long vtx, long long idx) {
    auto enough = [](auto& v, long long more) {
        const long long need = v.Size + more;
        return need <= v.Capacity || grow(v, std::max(need, v.Capacity + v.Capacity / 2LL)) || grow(v, need);
    };
    return enough(dl->VtxBuffer, vtx) && enough(dl->IdxBuffer, idx);
}

// Copies the shape to the markers `drawn`, in that order, into the room
// reserved for them; in batches whose indices fit the draw list's.
void copy_markers(ImDrawList* dl, const MarkerShape& shape, const std::vector<int>& drawn, const FastMap& m,
                  const Series& xs, const Series& ys) {
    const int tv = static_cast<int>(shape.vtx.size()), ti = static_cast<int>(shape.idx.size());
    const int count = static_cast<int>(drawn.size());
    const int per_batch = sizeof(ImDrawIdx) == 2 ? 65535 / tv : count;
    const ImDrawVert* tvtx = shape.vtx.data();
    const ImDrawIdx* tidx = shape.idx.data();
    for (int k = 0; k < count;) {
        const int batch = std::min(per_batch, count - k);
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

// Draws the markers `drawn` (in the points' order) as copies of the shape.
// What the draw list cannot take (past its 16-bit indices without vertex
// offsets, its sizes, the memory to grow it) is cut evenly, the first
// marker kept; `one_in` tells the plot what was left out, for its note
// (`cut`: something else of the item was).
Rect finish_markers(const MarkerJob& job, const MarkerShape& shape, std::vector<int>& drawn, const FastMap& m,
                    const Series& xs, const Series& ys, const Rect& extents, bool cut, long long& one_in) {
    one_in = cut ? 0 : 1;
    ImDrawList* dl = job.draw_list;
    const long long tv = static_cast<long long>(shape.vtx.size()), ti = static_cast<long long>(shape.idx.size());
    const long long count = static_cast<long long>(drawn.size());
    if (count == 0 || tv == 0) return extents;
    long long fits = MAX_MARKER_VERTICES / tv;
    if (const int room = item_room(dl); room != INT_MAX) fits = std::min(fits, std::max(0, room - NOTE_ROOM) / tv);
    fits = std::min({fits, (INT_MAX / 2 - dl->VtxBuffer.Size) / tv, (INT_MAX / 2 - dl->IdxBuffer.Size) / ti});
    // Every step-th marker is drawn; with the room for what is drawn on top
    // of the items, so that the block is not moved (and held twice) by the
    // next shape.
    long long step = fits >= count ? 1 : fits > 0 ? (count + fits - 1) / fits : 0;
    while (step > 0) {
        const long long keep = (count + step - 1) / step;
        if (room_for(dl, keep * tv + TOP_LAYER_ROOM + NOTE_ROOM, keep * ti + 3 * (TOP_LAYER_ROOM + NOTE_ROOM))) break;
        step = keep > 1 ? step * 2 : 0;
    }
    if (step != 1) {
        std::size_t kept = 0;
        if (step > 1)
            for (std::size_t k = 0; k < drawn.size(); k += static_cast<std::size_t>(step)) drawn[kept++] = drawn[k];
        drawn.resize(kept);
    }
    copy_markers(dl, shape, drawn, m, xs, ys);
    if (step != 1) one_in = step > 1 && !cut ? step : 0;
    return extents;
}

// Half-widths, by row offset 0..r, of the pixel centres within r of a pixel centre.
void disc_half_widths(double r, std::vector<int>& half) {
    half.clear();
    for (int dy = 0; dy <= static_cast<int>(std::floor(r)); ++dy)
        half.push_back(static_cast<int>(std::floor(std::sqrt(r * r - static_cast<double>(dy) * dy))));
}

}  // namespace

// ---------- MarkerLayers --------------------------------------------------------------------------

bool MarkerLayers::tables(const ImDrawList& like, float radius, float weight, double sx, double sy) {
    const bool outlined = finite(weight) && weight > 0;
    const ImDrawListFlags needed =
        ImDrawListFlags_AntiAliasedFill | (outlined ? ImDrawListFlags_AntiAliasedLines : ImDrawListFlags_None);
    _tables = nullptr;
    if ((like.Flags & needed) != needed) return false;
    const Key key{radius, outlined ? weight : 0.0f, sx, sy, like.Flags, like._FringeScale, like._Data->TexUvLines};
    Tables* t = nullptr;
    for (Tables& kept : _kept)
        if (kept.key == key) t = &kept;
    if (!t) {
        // Made in the place of those asked for longest ago.
        _kept.reserve(KEPT_TABLES);
        if (_kept.size() < KEPT_TABLES)
            t = &_kept.emplace_back();
        else
            t = &*std::min_element(_kept.begin(), _kept.end(),
                                   [](const Tables& a, const Tables& b) { return a.used < b.used; });
        t->key = key;
        _make(*t, like, outlined);
    }
    t->used = ++_asked;
    if (!t->usable) return false;
    _tables = t;
    return true;
}

void MarkerLayers::_make(Tables& t, const ImDrawList& like, bool outlined) {
    t.usable = false;
    t.fill_alpha = t.line_alpha = -1;
    // The marker in opaque white: its vertices' alpha is what its triangles cover.
    ImDrawList& d = _scratch;
    d._Data = like._Data;
    d._ResetForNewFrame();
    d.Flags = like.Flags;
    d._FringeScale = like._FringeScale;
    d.AddCircleFilled(ImVec2(0, 0), t.key.radius, IM_COL32_WHITE);
    const int fill_idx = d.IdxBuffer.Size;
    if (outlined) d.AddCircle(ImVec2(0, 0), t.key.radius, IM_COL32_WHITE, 0, t.key.weight);
    double reach = 0;
    for (const ImDrawVert& v : d.VtxBuffer)
        reach = std::max({reach, std::fabs(v.pos.x * t.key.sx), std::fabs(v.pos.y * t.key.sy)});
    if (!(reach <= MAX_REACH)) return;
    t.r = static_cast<int>(std::ceil(reach)) + 1;
    t.side = 2 * t.r + 1;
    const std::size_t pixels = static_cast<std::size_t>(t.side) * static_cast<std::size_t>(t.side);
    // Places as fine as the tables' size allows.
    t.steps = MAX_STEPS;
    while (t.steps > 8 && static_cast<long long>(t.steps * t.steps) * static_cast<long long>(pixels) > MAX_TABLE_PIXELS)
        t.steps /= 2;
    if (static_cast<long long>(t.steps * t.steps) * static_cast<long long>(pixels) > MAX_TABLE_PIXELS) return;
    t.place_bits = 2 * std::countr_zero(static_cast<unsigned>(t.steps));
    const int places = t.steps * t.steps;
    const int line_width = std::max(1, static_cast<int>(std::max(t.key.weight, 1.0f)));
    t.spans.assign(static_cast<std::size_t>(places * t.side), Span{0, 0, 0});
    t.rows.assign(static_cast<std::size_t>(places), Rows{0, 0});
    t.fill_cover.clear();
    t.line_cover.clear();
    _tris.clear();
    _triangles(d, 0, fill_idx, line_width, t);
    const std::size_t fill_tris = _tris.size();
    _triangles(d, fill_idx, d.IdxBuffer.Size, line_width, t);
    // The last steps + 1 places' coverage, to compare each place with the
    // one before it across and down.
    _recent.assign(static_cast<std::size_t>(t.steps + 1) * 2 * pixels, 0);
    const auto slot = [&](int p) {
        return _recent.data() + static_cast<std::size_t>(p % (t.steps + 1)) * 2 * pixels;
    };
    const auto cover = [](float through) {
        return static_cast<std::uint16_t>(std::clamp(1.0f - through, 0.0f, 1.0f) * 65535.0f + 0.5f);
    };
    for (int place = 0; place < places; ++place) {
        // The centre in the middle of its place; the window's pixel (i, j)
        // has its centre at (i + 0.5, j + 0.5), the centre's pixel is (r, r).
        const double cx = t.r + (place % t.steps + 0.5) / t.steps, cy = t.r + (place / t.steps + 0.5) / t.steps;
        _through_fill.assign(pixels, 1.0f);
        _through_line.assign(pixels, 1.0f);
        _rasterize(0, fill_tris, cx, cy, t.side, _through_fill);
        _rasterize(fill_tris, _tris.size(), cx, cy, t.side, _through_line);
        // A marker whose coverage jumps where its centre moves by a place
        // has a hard edge (a small circle's outline folds over its middle,
        // its triangles ending where they cover): where such an edge lies
        // within a place is not known from the place, so such markers are
        // drawn.
        std::uint16_t* here = slot(place);
        for (std::size_t p = 0; p < pixels; ++p) {
            here[p] = cover(_through_fill[p]);
            here[pixels + p] = cover(_through_line[p]);
        }
        for (const int before : {place % t.steps ? place - 1 : -1, place - t.steps}) {
            if (before < 0) continue;
            const std::uint16_t* there = slot(before);
            for (std::size_t p = 0; p < 2 * pixels; ++p)
                if (std::abs(static_cast<int>(here[p]) - static_cast<int>(there[p])) > HARD_EDGE) return;
        }
        Rows& rows = t.rows[static_cast<std::size_t>(place)];
        rows = Rows{t.side, 0};
        for (int j = 0; j < t.side; ++j) {
            int first = t.side, last = -1;
            for (int i = 0; i < t.side; ++i) {
                const std::size_t p = static_cast<std::size_t>(j * t.side + i);
                if (here[p] || here[pixels + p]) first = std::min(first, i), last = i;
            }
            if (last < first) continue;
            t.spans[static_cast<std::size_t>(place * t.side + j)] =
                Span{static_cast<std::int16_t>(first - t.r), static_cast<std::int16_t>(last - first + 1),
                     static_cast<std::uint32_t>(t.fill_cover.size())};
            for (int i = first; i <= last; ++i) {
                const std::size_t p = static_cast<std::size_t>(j * t.side + i);
                t.fill_cover.push_back(here[p]);
                t.line_cover.push_back(here[pixels + p]);
            }
            t.fill_cover.resize((t.fill_cover.size() + LANES - 1) / LANES * LANES, 0);
            t.line_cover.resize(t.fill_cover.size(), 0);
            rows.first = std::min(rows.first, j);
            rows.count = j - rows.first + 1;
        }
        if (rows.count == 0) rows.first = 0;
    }
    t.usable = true;
}

void MarkerLayers::_triangles(const ImDrawList& shape, int first_idx, int end_idx, int line_width, const Tables& t) {
    const ImVec2 white = shape._Data->TexUvWhitePixel;
    const ImVec4 line_uv = shape._Data->TexUvLines[std::min(line_width, IM_DRAWLIST_TEX_LINES_WIDTH_MAX)];
    const double texels = line_width + 2;  // the line's row: a clear texel, line_width solid ones, a clear one
    for (int k = first_idx; k + 2 < end_idx; k += 3) {
        const ImDrawVert* v[3];
        double x[3], y[3];
        for (int j = 0; j < 3; ++j) {
            v[j] = &shape.VtxBuffer[shape.IdxBuffer[k + j]];
            x[j] = v[j]->pos.x * t.key.sx;
            y[j] = v[j]->pos.y * t.key.sy;
        }
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (area == 0) continue;
        Triangle tri{};
        tri.textured = v[0]->uv.x != white.x || v[0]->uv.y != white.y;
        // Barycentric weights as planes over the pixel centres (x, y):
        // w_j = dx_j x + dy_j y + at_j; alpha and the texel across the
        // line's row are planes too.
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3;
            tri.dx[j] = -(y[b] - y[a]) / area;
            tri.dy[j] = (x[b] - x[a]) / area;
            tri.at[j] = ((x[b] - x[a]) * -y[a] - (y[b] - y[a]) * -x[a]) / area;
            const double alpha = ((v[j]->col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0;
            const double texel = (v[j]->uv.x - line_uv.x) / (line_uv.z - line_uv.x) * texels;
            for (int q = 0; q < 3; ++q) {
                const double w = q == 0 ? tri.dx[j] : q == 1 ? tri.dy[j] : tri.at[j];
                tri.alpha[q] += alpha * w;
                tri.texel[q] += texel * w;
            }
        }
        tri.texels = texels;
        tri.x0 = std::min({x[0], x[1], x[2]});
        tri.x1 = std::max({x[0], x[1], x[2]});
        tri.y0 = std::min({y[0], y[1], y[2]});
        tri.y1 = std::max({y[0], y[1], y[2]});
        _tris.push_back(tri);
    }
}

void MarkerLayers::_rasterize(std::size_t first, std::size_t end, double cx, double cy, int side,
                              std::vector<float>& through) const {
    for (std::size_t k = first; k < end; ++k) {
        const Triangle& tri = _tris[k];
        // The pixel centres (i + 0.5, j + 0.5) of the window in its box, about the centre.
        const int i0 = std::max(0, static_cast<int>(std::floor(cx + tri.x0 - 0.5)));
        const int i1 = std::min(side - 1, static_cast<int>(std::ceil(cx + tri.x1 - 0.5)));
        const int j0 = std::max(0, static_cast<int>(std::floor(cy + tri.y0 - 0.5)));
        const int j1 = std::min(side - 1, static_cast<int>(std::ceil(cy + tri.y1 - 0.5)));
        for (int j = j0; j <= j1; ++j) {
            const double y = j + 0.5 - cy;
            for (int i = i0; i <= i1; ++i) {
                const double x = i + 0.5 - cx;
                const double w0 = tri.dx[0] * x + tri.dy[0] * y + tri.at[0];
                const double w1 = tri.dx[1] * x + tri.dy[1] * y + tri.at[1];
                const double w2 = tri.dx[2] * x + tri.dy[2] * y + tri.at[2];
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double alpha = tri.alpha[0] * x + tri.alpha[1] * y + tri.alpha[2];
                if (tri.textured) {
                    // The texture, filtered between its texels' centres.
                    const double s = tri.texel[0] * x + tri.texel[1] * y + tri.texel[2];
                    alpha *= std::clamp(std::min(s - 0.5, tri.texels - 0.5 - s), 0.0, 1.0);
                }
                float& th = through[static_cast<std::size_t>(j * side + i)];
                th *= static_cast<float>(1.0 - std::clamp(alpha, 0.0, 1.0));
            }
        }
    }
}

bool MarkerLayers::begin(int x0, int y0, int w, int h, ImU32 fill, ImU32 outline, bool ordered) {
    if (!_tables || w <= 0 || h <= 0) return false;
    _r = _tables->r;
    _steps = _tables->steps;
    // Room for the marker's pixels about any centre that can show, and for
    // a span's padding.
    const int margin = 2 * _r + 2 + LANES;
    const long long pw = w + 2LL * margin, ph = h + 2LL * margin;
    if (pw * ph > MAX_PIXELS) return false;
    const std::size_t pixels = static_cast<std::size_t>(pw * ph);
    if (pw == _width && ph == _height && _through.size() == pixels && _line_share.size() == pixels) {
        // Only what the last item laid is cleared (every other pixel is).
        for (int y = 0; y < _height; ++y) {
            const std::uint64_t* row = _touched.data() + static_cast<std::size_t>(y) * _touched_words;
            for (std::size_t w = 0; w < _touched_words; ++w) {
                for (std::uint64_t bits = row[w]; bits; bits &= bits - 1) {
                    const int x = static_cast<int>((w * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * BLOCK);
                    const int count = std::min(BLOCK, _width - x);
                    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) +
                                           static_cast<std::size_t>(x);
                    std::fill_n(_through.data() + at, count, CLEAR);
                    std::fill_n(_line_share.data() + at, count, 0);
                    clear_bits(_hidden.data(), at, count);
                }
            }
        }
    } else {
        _through.assign(pixels, CLEAR);
        _line_share.assign(pixels, 0);
        _hidden.assign((pixels + 63) / 64, 0);
    }
    _x0 = x0 - margin;
    _y0 = y0 - margin;
    _width = static_cast<int>(pw);
    _height = static_cast<int>(ph);
    _margin = margin;
    _ordered = ordered;
    _touched_words = static_cast<std::size_t>((_width + BLOCK * 64 - 1) / (BLOCK * 64));
    _touched.assign(_touched_words * static_cast<std::size_t>(_height), 0);
    _all_hidden.assign(ALL_HIDDEN_KEPT, NOWHERE);
    auto rgb = [](ImU32 c, float* out) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<float>((c >> (8 * k)) & 0xFF);
    };
    rgb(fill, _fill_rgb);
    rgb(outline, _line_rgb);
    const int fill_alpha = static_cast<int>((fill >> IM_COL32_A_SHIFT) & 0xFF);
    const int line_alpha = static_cast<int>((outline >> IM_COL32_A_SHIFT) & 0xFF);
    // The tables' parts for these alphas, kept with them for the next frame.
    Tables& t = _kept[static_cast<std::size_t>(_tables - _kept.data())];
    if (t.fill_alpha != fill_alpha || t.line_alpha != line_alpha || t.ordered != ordered) {
        t.fill_alpha = fill_alpha;
        t.line_alpha = line_alpha;
        t.ordered = ordered;
        // A triangle's alpha reaches the blending as a level of 255, as the
        // framebuffer holds it: what a faint fringe takes is that level's.
        auto level = [](int alpha, std::uint16_t cover) {
            return std::round(alpha * (cover / 65535.0)) / 255.0;
        };
        auto part = [](double taken) {
            return static_cast<std::uint16_t>(std::clamp(std::lround(taken * 65536.0), 0L, 65535L));
        };
        t.taken.resize(t.fill_cover.size());
        t.line_of_taken.resize(ordered ? t.line_cover.size() : 0);
        for (std::size_t k = 0; k < t.fill_cover.size(); ++k) {
            // The outline laid over the fill takes l, and f of the rest; of
            // that, l is the outline's.
            const double f = level(fill_alpha, t.fill_cover[k]), l = level(line_alpha, t.line_cover[k]);
            const double taken = 1.0 - (1.0 - f) * (1.0 - l);
            t.taken[k] = part(taken);
            if (ordered) t.line_of_taken[k] = part(taken > 0 ? l / taken : 0.0);
        }
    }
    return true;
}

void MarkerLayers::fetch(std::uint64_t where) const {
    if (where == NOWHERE) return;
    const Tables& tab = *_tables;
    const int place = static_cast<int>(where & ((1u << tab.place_bits) - 1));
    const Rows rows = tab.rows[static_cast<std::size_t>(place)];
    const Span* spans = tab.spans.data() + static_cast<std::size_t>(place * tab.side + rows.first);
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(where >> tab.place_bits) + (rows.first - _r) * _width;
    for (int row = 0; row < rows.count; ++row) {
        const std::ptrdiff_t from = at + row * _width + spans[row].from;
        __builtin_prefetch(_through.data() + from, 1);
        if (_ordered) __builtin_prefetch(_line_share.data() + from, 1);
    }
}

bool MarkerLayers::lay(std::uint64_t where, int count) {
    if (where == NOWHERE) return true;
    if (known_hidden(where)) return false;
    const Tables& tab = *_tables;
    const int place = static_cast<int>(where & ((1u << tab.place_bits) - 1));
    const Rows rows = tab.rows[static_cast<std::size_t>(place)];
    const Span* spans = tab.spans.data() + static_cast<std::size_t>(place * tab.side + rows.first);
    const std::ptrdiff_t pixel = static_cast<std::ptrdiff_t>(where >> tab.place_bits);
    const std::ptrdiff_t at = pixel + (rows.first - _r) * _width;
    const std::ptrdiff_t top = pixel / _width + rows.first - _r, column = pixel % _width;
    std::uint64_t* hidden = _hidden.data();
    bool shows = false;
    for (int row = 0; row < rows.count; ++row) {
        const Span& s = spans[row];
        const std::ptrdiff_t from = at + row * _width + s.from;
        std::uint16_t* through = _through.data() + from;
        const std::uint16_t* taken_part = tab.taken.data() + s.at;
        const std::uint16_t* line_share = _ordered ? tab.line_of_taken.data() + s.at : nullptr;
        for (int k = 0; k < s.count; k += 64) {
            // The hidden bits of 64 pixels from here on; those past the span
            // count as hidden.
            const int n = std::min(64, s.count - k);
            const std::uint64_t span = n == 64 ? ~0ULL : (1ULL << n) - 1;
            // (The grid's margin keeps every span and the word after it inside.)
            const std::size_t word = static_cast<std::size_t>(from + k) >> 6;
            const int off = static_cast<int>((from + k) & 63);
            const std::uint64_t seen =
                ((hidden[word] >> off) | (off ? hidden[word + 1] << (64 - off) : 0)) | ~span;
            if (seen == ~0ULL) continue;
            shows = true;
            // The blocks of pixels this changes, to paint and clear them alone.
            const std::ptrdiff_t x = column + s.from + k;
            std::uint64_t* touched = _touched.data() + static_cast<std::size_t>(top + row) * _touched_words;
            for (std::ptrdiff_t block = x / BLOCK; block <= (x + n - 1) / BLOCK; ++block)
                touched[block >> 6] |= 1ULL << (block & 63);
            for (int c = k; c < k + n; c += LANES) {
                if (((seen >> (c - k)) & 0xFF) == 0xFF) continue;  // all hidden: nothing of them changes
                // The pixels' bits, those of the padding included (their
                // through stays, and so does whether it is hidden).
                const std::ptrdiff_t b = from + c;
                unsigned bits = 0;
#if defined(__SSE2__)
                // What `count` layers of the marker take of what shows: one
                // layer's part p, laid again, takes p + q - p q of it.
                const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taken_part + c));
                __m128i part = one;
                if (count > 1) {
                    auto both = [](__m128i p, __m128i q) {
                        return _mm_subs_epu16(_mm_adds_epu16(p, q), _mm_mulhi_epu16(p, q));
                    };
                    __m128i base = one;
                    part = _mm_setzero_si128();
                    for (int e = count; e; e >>= 1) {
                        if (e & 1) part = both(part, base);
                        base = both(base, base);
                    }
                }
                __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(through + c));
                const __m128i taken = _mm_mulhi_epu16(t, part);
                if (line_share) {  // of what is taken, the outlines' share
                    std::uint16_t* share = _line_share.data() + b;
                    const __m128i by_line =
                        _mm_mulhi_epu16(taken, _mm_loadu_si128(reinterpret_cast<const __m128i*>(line_share + c)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(share),
                                     _mm_adds_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(share)), by_line));
                }
                t = _mm_sub_epi16(t, taken);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(through + c), t);
                const __m128i below = _mm_cmpeq_epi16(_mm_srli_epi16(t, 7), _mm_setzero_si128());
                bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(below, _mm_setzero_si128()))) & 0xFF;
#else
                for (int j = 0; j < LANES; ++j) {
                    unsigned part = 0;
                    for (int e = 0; e < count; ++e) part = part + taken_part[c + j] - ((part * taken_part[c + j]) >> 16);
                    unsigned t = through[c + j];
                    const unsigned taken = (t * std::min(part, 65535u)) >> 16;
                    if (line_share) {
                        std::uint16_t& share = _line_share[static_cast<std::size_t>(b + j)];
                        share = static_cast<std::uint16_t>(std::min(65535u, share + ((taken * line_share[c + j]) >> 16)));
                    }
                    t -= taken;
                    through[c + j] = static_cast<std::uint16_t>(t);
                    bits |= static_cast<unsigned>(t < HIDDEN) << j;
                }
#endif
                const std::size_t word = static_cast<std::size_t>(b) >> 6;
                const int off = static_cast<int>(b & 63);
                hidden[word] |= static_cast<std::uint64_t>(bits) << off;
                if (off > 64 - LANES) hidden[word + 1] |= static_cast<std::uint64_t>(bits) >> (64 - off);
            }
        }
    }
    if (!shows) _all_hidden[_hash(where)] = where;
    return shows;
}

void MarkerLayers::_row_colours(std::size_t at, int count, ImU32* out) const {
    // What is painted, of 1, at its alpha; of that, the outlines' share
    // (the rest is the fills'); the colour that, blended at that alpha, adds
    // what they add. Without branches, for the compiler to vectorise.
    const std::uint16_t* through = _through.data() + at;
    const std::uint16_t* share = _ordered ? _line_share.data() + at : nullptr;
    for (int x = 0; x < count; ++x) {
        const float painted = 1.0f - static_cast<float>(through[x]) * (1.0f / 65536.0f);
        const int alpha = static_cast<int>(painted * 255.0f + 0.5f);
        const float line =
            share ? std::min(1.0f, static_cast<float>(share[x]) * (1.0f / 65536.0f) / std::max(painted, 1e-6f)) : 0.0f;
        ImU32 c = static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT;
        for (int k = 0; k < 3; ++k)
            c |= static_cast<ImU32>(static_cast<int>(_fill_rgb[k] + line * (_line_rgb[k] - _fill_rgb[k]) + 0.5f))
                 << (8 * k);
        out[x] = alpha > 0 ? c : 0;
    }
}

bool MarkerLayers::paint(ImDrawList* dl, const FillGrid& grid) {
    const int cols = _width - 2 * _margin, rows = _height - 2 * _margin;
    _colours.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    _row_paint.resize(static_cast<std::size_t>(rows));
    // Each row's colours and runs. A row whose colours change more often
    // than every third pixel takes fewer vertices as a mesh: one vertex a
    // pixel, against four a run.
    long long vtx = 0, idx = 0;
    for (int r = 0; r < rows; ++r) {
        ImU32* c = _colours.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        const std::size_t at = static_cast<std::size_t>(r + _margin) * static_cast<std::size_t>(_width);
        RowPaint& p = _row_paint[static_cast<std::size_t>(r)];
        p = RowPaint{0, cols, 0, false};
        // Only the blocks markers changed have colours; the rest are clear.
        const std::uint64_t* touched = _touched.data() + static_cast<std::size_t>(r + _margin) * _touched_words;
        int first = cols, last = 0;  // of the columns with colours
        for (std::size_t w = 0; w < _touched_words; ++w) {
            for (std::uint64_t bits = touched[w]; bits; bits &= bits - 1) {
                const int x = static_cast<int>((w * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * BLOCK);
                const int a = std::max(x, _margin) - _margin, b = std::min(x + BLOCK, _margin + cols) - _margin;
                if (a >= b) continue;
                if (first > last) std::fill_n(c, cols, 0);  // the first block of the row
                _row_colours(at + static_cast<std::size_t>(_margin + a), b - a, c + a);
                first = std::min(first, a);
                last = std::max(last, b);
            }
        }
        ImU32 before = 0;
        for (int x = first; x < last; ++x) {
            const ImU32 colour = c[x];
            if (colour) {
                p.from = std::min(p.from, x);
                p.to = x + 1;
                p.runs += colour != before;
            }
            before = colour;
        }
        p.mesh = p.runs > 0 && p.runs * 3 > p.to - p.from && p.to - p.from + 2 < 32768;
        if (!p.mesh) vtx += 4LL * p.runs, idx += 6LL * p.runs;
    }
    // Bands of mesh rows, each a mesh over the columns its rows paint: a
    // vertex at every pixel centre in the pixel's colour, and one on the
    // band's edges in the colour of the pixel inside, so that every centre
    // takes its own colour exactly. In pieces whose vertices 16-bit indices reach.
    std::vector<Band>& bands = _bands;
    bands.clear();
    for (int r = 0; r < rows;) {
        if (!_row_paint[static_cast<std::size_t>(r)].mesh) {
            ++r;
            continue;
        }
        Band b{r, r, cols, 0};
        for (; r < rows && _row_paint[static_cast<std::size_t>(r)].mesh; ++r) {
            b.from = std::min(b.from, _row_paint[static_cast<std::size_t>(r)].from);
            b.to = std::max(b.to, _row_paint[static_cast<std::size_t>(r)].to);
        }
        b.r1 = r;
        bands.push_back(b);
    }
    auto per_piece = [](int across) { return std::max(1, 65535 / across - 1); };  // rows of quads a piece
    for (const Band& b : bands) {
        const long long across = b.to - b.from + 2, quads = b.r1 - b.r0 + 1;
        const long long pieces = (quads + per_piece(static_cast<int>(across)) - 1) / per_piece(static_cast<int>(across));
        vtx += across * (quads + pieces);
        idx += 6 * (across - 1) * quads;
    }
    if (!room_for(dl, vtx + TOP_LAYER_ROOM + NOTE_ROOM, idx + 3 * (TOP_LAYER_ROOM + NOTE_ROOM))) return false;

    // Runs of a row that match one of the row above extend its rectangle.
    auto rect = [&](int x0, int y0, int x1, int y1, ImU32 colour) {
        dl->AddRectFilled(grid.units(_x0 + x0, _y0 + y0), grid.units(_x0 + x1, _y0 + y1), colour);
    };
    _open.clear();
    for (int r = 0; r <= rows; ++r) {
        _next.clear();
        std::size_t p = 0;
        const RowPaint* paint = r < rows ? &_row_paint[static_cast<std::size_t>(r)] : nullptr;
        const bool runs = paint && !paint->mesh && paint->runs > 0;
        const ImU32* c = _colours.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        const int y = _margin + r;
        for (int x = runs ? paint->from : 0; runs && x < paint->to;) {
            const ImU32 colour = c[x];
            int end = x + 1;
            while (end < paint->to && c[end] == colour) ++end;
            const int a = _margin + x, b = _margin + end;
            x = end;
            if (!colour) continue;
            while (p < _open.size() &&
                   (_open[p].a < a || (_open[p].a == a && (_open[p].b != b || _open[p].colour != colour)))) {
                rect(_open[p].a, _open[p].y, _open[p].b, y, _open[p].colour);
                ++p;
            }
            if (p < _open.size() && _open[p].a == a && _open[p].b == b && _open[p].colour == colour)
                _next.push_back(_open[p++]);
            else
                _next.push_back({a, b, y, colour});
        }
        for (; p < _open.size(); ++p) rect(_open[p].a, _open[p].y, _open[p].b, y, _open[p].colour);
        std::swap(_open, _next);
    }

    const ImVec2 white = dl->_Data->TexUvWhitePixel;
    for (const Band& b : bands) {
        const int across = b.to - b.from + 2, pixel_rows = b.r1 - b.r0;
        // The vertices' columns and rows: the band's edges, and the pixel centres between.
        _mesh_x.resize(static_cast<std::size_t>(across));
        for (int i = 0; i < across; ++i) {
            const double x = i == 0 ? b.from : i == across - 1 ? b.to : b.from + i - 0.5;
            _mesh_x[static_cast<std::size_t>(i)] = static_cast<float>(grid.x.units(_x0 + _margin + x));
        }
        const int piece = per_piece(across);
        for (int j0 = 0; j0 <= pixel_rows; j0 += piece) {
            const int j1 = std::min(pixel_rows + 1, j0 + piece);  // vertex rows [j0, j1]
            dl->PrimReserve(6 * (across - 1) * (j1 - j0), across * (j1 - j0 + 1));
            ImDrawVert* vw = dl->_VtxWritePtr;
            ImDrawIdx* iw = dl->_IdxWritePtr;
            const unsigned base = dl->_VtxCurrentIdx;
            for (int j = j0; j <= j1; ++j) {
                const double yc = j == 0 ? b.r0 : j == pixel_rows + 1 ? b.r1 : b.r0 + j - 0.5;
                const float y = static_cast<float>(grid.y.units(_y0 + _margin + yc));
                const ImU32* c = _colours.data() +
                                 static_cast<std::size_t>(b.r0 + std::clamp(j - 1, 0, pixel_rows - 1)) *
                                     static_cast<std::size_t>(cols) +
                                 static_cast<std::size_t>(b.from);
                for (int i = 0; i < across; ++i) {
                    vw->pos = ImVec2(_mesh_x[static_cast<std::size_t>(i)], y);
                    vw->uv = white;
                    vw->col = c[std::clamp(i - 1, 0, across - 3)];
                    ++vw;
                }
            }
            for (int j = 0; j < j1 - j0; ++j) {
                for (int i = 0; i + 1 < across; ++i) {
                    const auto a = static_cast<ImDrawIdx>(base + static_cast<unsigned>(j * across + i));
                    const auto d = static_cast<ImDrawIdx>(a + across + 1);
                    iw[0] = a;
                    iw[1] = static_cast<ImDrawIdx>(a + 1);
                    iw[2] = d;
                    iw[3] = a;
                    iw[4] = d;
                    iw[5] = static_cast<ImDrawIdx>(a + across);
                    iw += 6;
                }
            }
            dl->_VtxWritePtr = vw;
            dl->_IdxWritePtr = iw;
            dl->_VtxCurrentIdx = base + static_cast<unsigned>(across * (j1 - j0 + 1));
        }
    }
    return true;
}

// ---------- MarkerGrid ----------------------------------------------------------------------------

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
    grid.drawn_one_in = 1;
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
    const int layers_needed = layers_to_hide(fill_alpha);
    const bool one_colour = !outlined || job.outline == job.fill;
    const bool opaque = layers_needed == 1;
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
    const long long tv = static_cast<long long>(shape.vtx.size());
    // Markers drawn one by one take no more vertices than this.
    const long long budget = std::clamp(MARKER_VERTICES_A_PIXEL * static_cast<long long>(shown), MIN_MARKER_VERTICES,
                                        MAX_MARKER_VERTICES);
    std::vector<int>& drawn = grid.drawn;
    drawn.clear();
    bool cut = false;  // something was left out for want of room

    // See-through markers and markers of two colours that would take more
    // than the budget are laid pixel by pixel once those in view pass it
    // (till then they are kept, to be drawn as they are); those that show
    // are drawn when they fit the budget, else their pixels are painted.
    if (!(one_colour && opaque) && static_cast<long long>(n) * tv > budget && vertex_room(dl) == INT_MAX) {
        MarkerLayers& layers = grid.layers;
        const auto most = static_cast<std::size_t>(budget / tv);
        enum { KEEPING, LAYING, CANNOT } mode = KEEPING;
        // Markers at one place in a row (a dense curve has many) are laid
        // at once, while the pixels of the next place are fetched.
        std::uint64_t run = MarkerLayers::NOWHERE;
        std::vector<int>& in_run = grid.run;
        in_run.clear();
        auto lay_run = [&] {
            if (!in_run.empty() && layers.lay(run, static_cast<int>(in_run.size())))
                drawn.insert(drawn.end(), in_run.begin(), in_run.end());
            in_run.clear();
        };
        auto lay = [&](int i, double px, double py) {
            const std::uint64_t where = layers.spot(fb.x.px(px), fb.y.px(py));
            if (where != run || where == MarkerLayers::NOWHERE) {
                if (layers.known_hidden(where)) return;
                layers.fetch(where);
                lay_run();
                run = where;
            }
            in_run.push_back(i);
        };
        auto take = [&](int i) {
            const double x = xs[i], y = ys[i];
            if (!(finite(x) && finite(y))) return;
            include(extents, x, y);
            const double px = m.px(x), py = m.py(y);
            if (!in_box(px, py)) return;
            if (mode == LAYING) return lay(i, px, py);
            drawn.push_back(i);
            if (drawn.size() <= most) return;
            // Too many to draw: those kept so far are laid, as they came.
            if (!layers.tables(*dl, job.radius, outlined ? job.weight : 0.0f, fb.x.scale, fb.y.scale) ||
                !layers.begin(px0, py0, px1 - px0, py1 - py0, job.fill, job.outline, !one_colour)) {
                mode = CANNOT;
                return;
            }
            mode = LAYING;
            std::swap(drawn, grid.kept);
            drawn.clear();
            for (const int k : grid.kept) lay(k, m.px(xs[k]), m.py(ys[k]));
        };
        if (one_colour) {  // its layers blend alike in any order
            for (int i = 0; i < n && mode != CANNOT; ++i) take(i);
        } else {
            for (int i = n - 1; i >= 0 && mode != CANNOT; --i) take(i);
        }
        if (mode != CANNOT) {
            lay_run();
            if (!one_colour) std::reverse(drawn.begin(), drawn.end());
            if (mode == LAYING && static_cast<long long>(drawn.size()) * tv > budget) {
                drawn.clear();
                cut = !layers.paint(dl, fb);
            }
            return finish_markers(job, shape, drawn, m, xs, ys, extents, cut, grid.drawn_one_in);
        }
        // They cannot be laid (see MarkerLayers::tables): they are drawn,
        // as far as the markers about them do not hide them.
        drawn.clear();
    }

    // Whether counting what the markers cover may leave out enough of them
    // to pay: by the markers in view, of which a zoomed plot shows few of
    // many, told from a sample so as not to walk the points twice.
    auto in_view = [&] {
        const int step = std::max(1, n / IN_VIEW_SAMPLE);
        int tried = 0, hit = 0;
        for (int i = 0; i < n; i += step, ++tried) {
            const double x = xs[i], y = ys[i];
            hit += finite(x) && finite(y) && in_box(m.px(x), m.py(y));
        }
        return tried > 0 ? static_cast<double>(n) * hit / tried : 0.0;
    };
    const double covering = std::numbers::pi * cover_px * cover_px;
    const bool counting = cover_px > 0 && layers_needed <= MAX_LAYERS &&
                          n * covering >= COVER_SHARE * layers_needed * shown &&
                          in_view() * covering >= COVER_SHARE * layers_needed * shown &&
                          grid.begin(px0, py0, px1 - px0, py1 - py0, cover_px, reach_px, layers_needed, one_colour);
    if (counting && one_colour) {
        std::vector<MarkerGrid::Placed>& placed = grid.placed;
        placed.clear();
        // Opaque markers within 1/8 pixel of one another paint alike: the
        // first in a quarter pixel stands for the others. Those in the
        // quarter of one of the last few placed (a dense curve has hundreds
        // there in a row) are left out as they come, while that leaves out
        // enough of them to pay: looked at again every so many markers.
        std::uint32_t recent[16];  // a pixel at scale 2 has 16 quarters: all on one pixel keep hitting them
        std::fill(std::begin(recent), std::end(recent), MarkerGrid::NOWHERE);
        unsigned next_recent = 0;
        int looked = 0, seen_count = 0;  // in the current trial
        bool looking = opaque;
        for (int i = 0; i < n; ++i) {
            const double x = xs[i], y = ys[i];
            if (!(finite(x) && finite(y))) continue;
            include(extents, x, y);
            const double px = m.px(x), py = m.py(y);
            if (!in_box(px, py)) continue;
            const std::uint32_t where = grid.spot(fb.x.px(px), fb.y.px(py));
            if (opaque && (looking || ++looked >= RECENT_RETRY)) {
                if (!looking) looking = true, looked = 0, seen_count = 0;
                const std::uint32_t quarter = MarkerGrid::quarter(where);
                bool seen = false;  // without early exits, whose branches such data cannot foretell
                for (const std::uint32_t r : recent) seen |= r == quarter;
                if (++looked == RECENT_TRIAL && seen_count * 8 < looked) looking = false, looked = 0;
                if (seen && where != MarkerGrid::NOWHERE) {
                    ++seen_count;
                    continue;
                }
                recent[next_recent++ % std::size(recent)] = quarter;
            }
            placed.push_back({where, i});
        }
        grid.solidify(placed);
        // Of opaque markers that show, the first in a quarter pixel is
        // drawn; a see-through one adds its layer.
        for (const MarkerGrid::Placed& p : placed)
            if (!grid.hidden(p.where) &&
                (!opaque || p.where == MarkerGrid::NOWHERE || grid.first_in_quarter(p.where)))
                drawn.push_back(p.index);
        // What the markers left out would paint, painted pixel by pixel in
        // what shows there: the colour itself, under enough layers.
        const ImU32 solid = job.fill | IM_COL32_A_MASK;
        grid.painted_runs([&](int x0, int y0, int x1, int y1) {
            if (cut || item_room(dl) < 4 + NOTE_ROOM || !room_for(dl, 4, 6)) {
                cut = true;
                return;
            }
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
    return finish_markers(job, shape, drawn, m, xs, ys, extents, cut, grid.drawn_one_in);
}

}  // namespace mosaro::plot_canvas::internal
