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
//   MarkerGrid), or laid where even those are too many. Counting them costs
//   about what drawing a quarter of them does: it is done where a sample
//   of rows shows it leaving out more (small markers reach past what their
//   neighbours cover, and a noisy cloud of them hides next to none);
// - other markers too many to draw one by one are laid pixel by pixel (two
//   colours from the top down), and what they add up to is painted (see
//   MarkerLayers): from tables (of finer places where their edges are
//   hard), or one by one from their triangles where their edges are hard
//   and they are few enough to lay so in the time a frame has
//   (MAX_EXACT_MARKERS); where they are few they are drawn, taken from the
//   last to the first and left out where enough markers drawn after them
//   hide them (where their edges are soft: a hard one shows pixel centres
//   that a marker drawn after it may leave).
// The way is chosen once per item (draw_markers), and each way keeps to the
// budget of vertices; markers are drawn past it only where the layers cannot
// have their memory, where they take no more drawn than the layers would
// (soft-edged ones of two colours, see soft_drawn_whole), or where their
// edges are hard and they are too many to lay one by one (see layers_take):
// then the first of them, as far as a budget of bytes goes, and the rest
// laid over them (draw_ahead_of_laid).
// The markers drawn are drawn in the points' order, so that they layer as
// every marker drawn layers them. What the draw list cannot take (its
// 16-bit indices, MAX_DRAWN_VERTICES, the memory to grow it) is cut evenly,
// and the plot says so.
#include "mosaro/canvas/plot_canvas_markers.hpp"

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
// See-through fills needing more layers than this to hide what lies under
// them are drawn marker by marker.
constexpr int MAX_LAYERS = 64;
// Vertices an item's markers drawn one by one may take: this many a pixel
// that shows the item, at least MIN_MARKER_VERTICES, at most
// MAX_MARKER_VERTICES (168 MB). Past that they are laid pixel by pixel,
// whose paint takes about a vertex a pixel.
constexpr long long MARKER_VERTICES_A_PIXEL = 8;
constexpr long long MIN_MARKER_VERTICES = 1LL << 16;
constexpr long long MAX_MARKER_VERTICES = 1LL << 23;
// Markers whose edges are hard are laid triangle by triangle, a microsecond
// or more each, where they are no more than this many: an item of more
// draws them (their fine tables lay them several times slower than they
// are drawn) while their vertices and indices take at most
// MAX_DRAWN_AHEAD_BYTES less DRAWN_AHEAD_LESS_A_PIXEL a pixel that shows
// the item (what the layers and their paint take, a mesh of the plot's
// pixels at worst), so that the frame of a million markers in a full-size
// plot stays within 300 MB at scales 1 and 2; and lays the rest from the
// tables over them. Those that take no more than MAX_DRAWN_WHOLE_BYTES
// (about what a full-size plot at scale 1 draws ahead) are drawn whole
// however many pixels show the item: no layers are then held. Where it has
// no tables for them, it draws them in as many vertices as
// MAX_DRAWN_VERTICES (about 700 MB with their indices, so that ten million
// points stay within a gigabyte), past that one in so many.
constexpr int MAX_EXACT_MARKERS = 1 << 15;
constexpr long long MAX_DRAWN_VERTICES = 30LL << 20;
constexpr long long MAX_DRAWN_AHEAD_BYTES = 240LL << 20, MIN_DRAWN_AHEAD_BYTES = 32LL << 20;
constexpr long long DRAWN_AHEAD_LESS_A_PIXEL = 40;
constexpr long long MAX_DRAWN_WHOLE_BYTES = 192LL << 20;
// Soft-edged markers of two colours past the budget are drawn whole, none
// laid, while their vertices and indices take no more than
// SOFT_DRAWN_WHOLE_A_PIXEL a pixel that shows the item (what the layers and
// their paint may take for those pixels), at most MAX_SOFT_DRAWN_WHOLE_BYTES:
// laid from the top down, they take several times as long as drawn.
constexpr long long SOFT_DRAWN_WHOLE_A_PIXEL = 64;
constexpr long long MAX_SOFT_DRAWN_WHOLE_BYTES = 256LL << 20;
// See-through hard-edged markers of one colour that the grid would count
// are laid from their fine tables once their vertices and indices drawn
// would pass this: counting and drawing them takes longer than laying
// them, and their draw list several hundred megabytes.
constexpr long long MAX_HARD_DRAWN_BYTES = 300LL << 20;
// Opaque markers in the quarter pixel of one of the last few are left out as
// they come while at least one in eight is (a dense curve): tried on this
// many markers, and again after this many.
constexpr int RECENT_TRIAL = 4096, RECENT_RETRY = 65536;
// Markers ahead whose quarter pixels are fetched while one is looked at.
constexpr std::size_t QUARTERS_AHEAD = 16;
// Counting pays where the markers may cover what shows this many times over
// (per layer needed): fewer markers are drawn as they come.
constexpr double COVER_SHARE = 1.0;
// Points looked at to tell how many markers are in view.
constexpr int IN_VIEW_SAMPLE = 4096;
// Counting opaque markers pays where it hides at least this share of them
// (told from a sample): it takes about as long as drawing or laying so
// many. Small markers cover too little of their neighbours' reach for
// that, however many cover what shows.
constexpr double HIDDEN_TO_COUNT = 0.25;
// Markers of two colours laid from the top down are held, this many at a
// time, and laid band by band of the pixels' rows where consecutive ones
// land far apart: SCATTERED_SHARE of them more than FAR_PIXELS from the one
// before both across and down, in SCATTER_RUNS runs of SCATTER_RUN points
// spread over the item.
constexpr std::size_t BANDED_MARKERS = std::size_t{1} << 16;
constexpr double FAR_PIXELS = 64;
constexpr double SCATTERED_SHARE = 0.25;
constexpr int SCATTER_RUNS = 8, SCATTER_RUN = 256;
// Markers of an opaque fill that hide at least this share of the pixels
// they cover alone are laid in turn however they land: most of those laid
// under many are found hidden from bits the processor's caches keep, and
// bands would cost more than they save. Smaller ones (a soft rim about a
// few pixels hidden) show at their rims under many, and lay what shows
// through pixels all over the layers as see-through ones do.
constexpr double HIDDEN_AT_ONCE_IN_TURN = 0.5;
// Held markers in more than one run in this many that may not be laid
// alone (see MarkerLayers::begin_bands) are laid in turn.
constexpr std::size_t MOST_UNSURE_IN_BANDS = 256;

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

}  // namespace

bool room_for(ImDrawList* dl, long long vtx, long long idx) {
    auto enough = [](auto& v, long long more) {
        const long long need = v.Size + more;
        return need <= v.Capacity || grow(v, std::max(need, v.Capacity + v.Capacity / 2LL)) || grow(v, need);
    };
    return enough(dl->VtxBuffer, vtx) && enough(dl->IdxBuffer, idx);
}

namespace {

#if defined(__SSE2__)
// Indices in a register, and `in` moved by `first` into `out`, a register of them.
constexpr int INDEX_LANES = 16 / static_cast<int>(sizeof(ImDrawIdx));
[[gnu::always_inline]] inline void add_indices(ImDrawIdx* out, const ImDrawIdx* in, ImDrawIdx first) {
    static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i sum;
    if constexpr (sizeof(ImDrawIdx) == 2)
        sum = _mm_add_epi16(v, _mm_set1_epi16(static_cast<short>(first)));
    else
        sum = _mm_add_epi32(v, _mm_set1_epi32(static_cast<int>(first)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
}
#endif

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
            // In the indices' own width, which wraps as the cast would and
            // lets the sum be taken several at a time.
            const auto first = static_cast<ImDrawIdx>(base);
#if defined(__SSE2__)
            if (ti >= INDEX_LANES) {
                // The last few again with those before them, where they are
                // not a whole number of registers.
                for (int j = 0; j + INDEX_LANES <= ti; j += INDEX_LANES) add_indices(iw + j, tidx + j, first);
                if (ti % INDEX_LANES != 0) add_indices(iw + ti - INDEX_LANES, tidx + ti - INDEX_LANES, first);
            } else
#endif
            {
                for (int j = 0; j < ti; ++j) iw[j] = static_cast<ImDrawIdx>(first + tidx[j]);
            }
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
    long long fits = std::min<long long>(INT_MAX / 2 - dl->VtxBuffer.Size, MAX_DRAWN_VERTICES) / tv;
    if (const int room = item_room(dl); room != INT_MAX) fits = std::min(fits, std::max(0, room - NOTE_ROOM) / tv);
    fits = std::min(fits, (INT_MAX / 2 - dl->IdxBuffer.Size) / ti);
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

}  // namespace

namespace {

// A bound below the budget and MAX_DRAWN_VERTICES on the vertices of
// markers drawn one by one: none, save under tests (MarkersDrawnUpTo).
long long drawn_up_to = LLONG_MAX;
// Where the markers the grid counts are added up: nowhere, save under tests
// (MarkersCounted).
long long* counted_into = nullptr;
void add_counted(std::size_t markers) {
    if (counted_into) *counted_into += static_cast<long long>(markers);
}

// An item's markers, and what every way of drawing them works with.
struct Item {
    const MarkerJob& job;
    const Series &xs, &ys;
    MarkerGrid& grid;
    const MarkerShape& shape;
    FastMap m;
    FillGrid fb;
    Box box;                     // where a marker's centre lies (units) for it to show
    int px0, py0, px1, py1;      // the framebuffer pixels that show the item, and one about them
    double cover_px, reach_px;   // how far a marker surely covers and may reach, in pixels
    long long tv, budget;        // vertices a marker; vertices markers drawn one by one may take
    bool outlined, one_colour, opaque;
    bool soft;  // anti-aliased: no edge of a marker is hard
    int layers_needed;
    Rect extents = empty_rect();
    bool cut = false;  // something was left out for want of memory

    int n() const { return ys.count; }
    double shown() const { return static_cast<double>(px1 - px0) * static_cast<double>(py1 - py0); }
    bool in_box(double px, double py) const { return px >= box.x0 && px <= box.x1 && py >= box.y0 && py <= box.y1; }
    // Point i's marker centre (units), its point counted in the extents:
    // false where the point is not finite or its marker cannot show.
    bool centre(int i, double& px, double& py) {
        const double x = xs[i], y = ys[i];
        if (!(finite(x) && finite(y))) return false;
        include(extents, x, y);
        px = m.px(x);
        py = m.py(y);
        return in_box(px, py);
    }
    // Whether a marker's vertices times `count` pass the budget.
    bool over_budget(std::size_t count) const { return static_cast<long long>(count) * tv > budget; }
};

// Whether `count` markers may cover what shows enough times over for
// counting to pay.
bool may_cover(const Item& it, double count) {
    const double covering = std::numbers::pi * it.cover_px * it.cover_px;
    return count * covering >= COVER_SHARE * it.layers_needed * it.shown();
}

// Whether counting what the markers cover may leave out enough of them to
// pay: by the markers in view, of which a zoomed plot shows few of many,
// told from a sample so as not to walk the points twice. Then the grid is
// begun.
bool counting_may_pay(const Item& it) {
    if (!(it.cover_px > 0 && it.layers_needed <= MAX_LAYERS)) return false;
    if (!may_cover(it, it.n())) return false;
    const int step = std::max(1, it.n() / IN_VIEW_SAMPLE);
    int tried = 0, hit = 0;
    for (int i = 0; i < it.n(); i += step, ++tried) {
        const double x = it.xs[i], y = it.ys[i];
        hit += finite(x) && finite(y) && it.in_box(it.m.px(x), it.m.py(y));
    }
    const double in_view = tried > 0 ? static_cast<double>(it.n()) * hit / tried : 0.0;
    return may_cover(it, in_view);
}
bool begin_grid(Item& it) {
    return it.grid.begin(it.px0, it.py0, it.px1 - it.px0, it.py1 - it.py0, it.cover_px, it.reach_px,
                         it.layers_needed, it.one_colour);
}
bool counting_pays(Item& it) { return counting_may_pay(it) && begin_grid(it); }

// Centres one of the grid's sample bands on the first marker in view from
// the middle of the points on.
void sample_about_middle(Item& it) {
    const int n = it.n();
    for (int k = 0; k < n; ++k) {
        const int i = (n / 2 + k) % n;
        const double px = it.m.px(it.xs[i]), py = it.m.py(it.ys[i]);
        if (it.in_box(px, py)) {
            it.grid.sample_about(it.fb.y.px(py));
            return;
        }
    }
}

// Whether counting opaque markers hides enough of them to pay, told from
// the grid's sample of them (see MarkerGrid::hidden_share); where the
// sample cannot tell or would cost too much, and for see-through markers,
// it counts. So do markers that cover half their reach or more: where they
// cover what shows a few times over, their neighbours cover the rest.
bool sampled(const Item& it) {
    return it.layers_needed == 1 && 2 * it.cover_px < it.reach_px && it.grid.samples();
}
// A sample's hidden share that may pay for counting (negative: too few to tell).
bool enough_hidden(double share) { return share < 0 || share >= HIDDEN_TO_COUNT; }

bool hides_enough(Item& it) { return !sampled(it) || enough_hidden(it.grid.hidden_share()); }

bool scattered(const Item& it);

// Begins the grid's sample about the middle of the points and calls
// f(where) for the spot of every marker in view in its rows: from the last
// point to the first where `top_down`.
template <class F>
void each_in_sample(Item& it, bool top_down, F&& f) {
    sample_about_middle(it);
    it.grid.sample_begin();
    const int n = it.n();
    for (int k = 0; k < n; ++k) {
        const int i = top_down ? n - 1 - k : k;
        // The row first, which leaves out most points.
        const double py = it.m.py(it.ys[i]);
        if (!(py >= it.box.y0 && py <= it.box.y1) || !it.grid.in_sample_row(it.fb.y.px(py))) continue;
        const double px = it.m.px(it.xs[i]);
        if (px >= it.box.x0 && px <= it.box.x1) f(it.grid.spot(it.fb.x.px(px), it.fb.y.px(py)));
    }
}

// Markers of two colours counted from the top down hide no more than in
// any order: whether that may be enough, from the markers in view that lie
// in the grid's sample. Far-flung ones, as a shuffled cloud's, have the
// markers drawn after them all about them. Those that come near the one
// before, as a time series' do, each reach past those after them on the
// side they come from, and may hide next to none however many cover what
// shows: whether enough are hidden, from the markers in the sample taken
// from the top down. The grid begun again, to count them all.
bool two_colours_hide_enough(Item& it) {
    MarkerGrid& grid = it.grid;
    if (sampled(it)) {
        each_in_sample(it, false, [&](std::uint32_t where) { grid.sample_add(where); });
        if (!(hides_enough(it) && begin_grid(it))) return false;
    }
    if (it.layers_needed != 1 || !grid.samples() || scattered(it)) return true;
    each_in_sample(it, true, [&](std::uint32_t where) { grid.sample_take(where); });
    return enough_hidden(grid.hidden_in_order_share()) && begin_grid(it);
}

// How markers are laid in bands (as ever, save under tests: MarkersInBands),
// and the items laid so.
MarkersInBands::Way bands_way = MarkersInBands::Way::WherePays;
int items_in_bands = 0;

// The item's marker's tables in the layers: false where there are none.
bool has_tables(const Item& it) {
    return it.grid.layers.tables(*it.job.draw_list, it.job.radius, it.outlined ? it.job.weight : 0.0f,
                                 it.fb.x.scale, it.fb.y.scale);
}

// What a marker drawn takes of the draw list (bytes).
long long drawn_bytes_a_marker(const Item& it) {
    return it.tv * static_cast<long long>(sizeof(ImDrawVert)) +
           static_cast<long long>(it.shape.idx.size() * sizeof(ImDrawIdx));
}

// Whether the item's markers, soft-edged and of two colours, are drawn
// whole rather than laid (SOFT_DRAWN_WHOLE_A_PIXEL); counting which of them
// others hide would cost more than it saves.
bool soft_drawn_whole(const Item& it) {
    const long long bytes = it.n() * drawn_bytes_a_marker(it);
    return it.soft && !it.one_colour &&
           bytes <= std::min(MAX_SOFT_DRAWN_WHOLE_BYTES, SOFT_DRAWN_WHOLE_A_PIXEL * static_cast<long long>(it.shown()));
}

// Whether the layers can take the item's markers in the time a frame has:
// not where they have no tables for them, nor where the markers' edges are
// hard, they are too big for tables and too many to lay one by one. Hard-
// edged markers too many to lay one by one are drawn, the first of them
// (see draw_ahead_of_laid): their fine tables lay them several times slower
// than they are drawn. See-through ones of one colour that the grid would
// count are laid past MAX_HARD_DRAWN_BYTES drawn: those the tables lay
// faster than the grid counts and the draw list takes them.
bool layers_take(const Item& it) {
    MarkerLayers& layers = it.grid.layers;
    if (!has_tables(it)) return false;
    if (it.n() <= MAX_EXACT_MARKERS || !layers.hard()) return true;
    if (layers.exact()) return false;
    return it.n() * drawn_bytes_a_marker(it) > MAX_HARD_DRAWN_BYTES && it.one_colour && !it.opaque &&
           counting_may_pay(it);
}

// Whether consecutive markers in view land far apart, both across and
// down, so that laying them in turn reads pixels all over the layers, far
// from the processor's caches: told from runs of points spread over the
// item.
[[gnu::noinline]] bool scattered(const Item& it) {
    const int n = it.n(), run = std::min(n, SCATTER_RUN);
    int pairs = 0, far = 0;
    for (int r = 0; r < SCATTER_RUNS && run > 1; ++r) {
        const auto from = static_cast<int>(static_cast<long long>(n - run) * r / (SCATTER_RUNS - 1));
        bool have = false;
        double last_x = 0, last_y = 0;
        for (int i = from; i < from + run; ++i) {
            const double x = it.xs[i], y = it.ys[i];
            if (!(finite(x) && finite(y))) continue;
            const double px = it.m.px(x), py = it.m.py(y);
            if (!it.in_box(px, py)) continue;
            const double fx = it.fb.x.px(px), fy = it.fb.y.px(py);
            if (have) {
                ++pairs;
                far += std::abs(fx - last_x) > FAR_PIXELS && std::abs(fy - last_y) > FAR_PIXELS;
            }
            have = true;
            last_x = fx, last_y = fy;
        }
    }
    return pairs > 0 && far > SCATTERED_SHARE * pairs;
}

// Whether markers of two colours, their layers begun, may be laid in bands
// (see HIDDEN_AT_ONCE_IN_TURN): where they land far apart.
bool bands_may_pay(const Item& it) {
    return !(it.opaque && it.grid.layers.hidden_at_once() >= HIDDEN_AT_ONCE_IN_TURN) && scattered(it);
}

// Markers laid pixel by pixel (see MarkerLayers), those that show kept in
// the grid's `drawn`. Markers at one place in a row (a dense curve has
// many) are laid at once.
class Laying {
public:
    explicit Laying(Item& it) : _it(it), _layers(it.grid.layers) { it.grid.run.clear(); }

    // Whether the layers can take the item's markers: false, laying nothing,
    // when there is no memory for them. `part`: the last of them, over the
    // first drawn, from the tables the layers hold for them.
    bool begin(bool part = false) {
        const MarkerJob& job = _it.job;
        _exact = false;
        if (!part && !layers_take(_it)) return false;
        // Markers whose edges are hard are laid from their tables where they
        // are too many to lay one by one in the time a frame has, else one
        // by one, exactly. Those laid exactly keep what shows through each
        // pixel, as markers of two colours do (in one colour, in any order
        // alike).
        _exact = _layers.exact() || (!part && _layers.hard() && _it.n() <= MAX_EXACT_MARKERS);
        // Those laid over the first drawn are painted, whichever show: in
        // one colour only their count at each spot is kept.
        _keep = !(part && _it.one_colour);
        _run_count = 0;
        return _layers.begin(_it.px0, _it.py0, _it.px1 - _it.px0, _it.py1 - _it.py0, job.fill, job.outline,
                             !_it.one_colour || _exact);
    }
    void lay(int i, double px, double py) {
        std::vector<int>& drawn = _it.grid.drawn;
        if (_exact) {
            if (_layers.lay_exact(static_cast<float>(px), static_cast<float>(py), _it.fb)) drawn.push_back(i);
            return;
        }
        const std::uint64_t where = _layers.spot(_it.fb.x.px(px), _it.fb.y.px(py));
        if (_in_bands) [[unlikely]] {
            _hold(i, where);
            return;
        }
        _lay_at(i, px, py, where);
    }
    // Whether the markers (two colours, from the top down) are held, so
    // many at a time, and laid band by band of rows: where consecutive ones
    // land far apart. Set before the first is laid.
    [[gnu::noinline]] void lay_in_bands(bool in_bands) {
        using Way = MarkersInBands::Way;
        _in_bands = !_exact && (bands_way == Way::Always ? _layers.bands_can()
                                                          : in_bands && bands_way == Way::WherePays && _layers.bands_pay());
        if (!_in_bands) return;
        ++items_in_bands;
        MarkerLayers::Banded& held = _layers.banded();
        held.points.clear();
        held.spots.clear();
    }
    // Lays the markers still held back.
    void finish() {
        if (_in_bands) _lay_held(true);
        _lay_run();
    }
    // What the markers laid add up to painted, where those that show would
    // take more than the budget drawn; else, or where the paint cannot have
    // the memory, they are left to be drawn (as far as memory goes).
    void paint() {
        finish();
        if (_it.over_budget(_it.grid.drawn.size()) && _layers.paint(_it.job.draw_list, _it.fb))
            _it.grid.drawn.clear();
    }
    // Paints what the markers laid add up to, whatever they take: false,
    // painting nothing, where the draw list cannot have the room.
    bool paint_all() {
        finish();
        return _layers.paint(_it.job.draw_list, _it.fb);
    }

private:
    // (Kept out of lay(), which stays as small as without bands.)
    [[gnu::noinline]] void _hold(int i, std::uint64_t where) {
        MarkerLayers::Banded& held = _layers.banded();
        held.points.push_back(i);
        held.spots.push_back(where);
        if (held.points.size() >= BANDED_MARKERS) _lay_held(false);
    }
    [[gnu::always_inline]] void _lay_at(int i, double px, double py, std::uint64_t where) {
        if (where != _run || where == MarkerLayers::NOWHERE) {
            if (_layers.known_hidden(where)) return;
            _lay_run();
            _run = where;
        }
        if (!_settled(i, px, py, where)) return;
        if (_keep)
            _it.grid.run.push_back(i);
        else
            ++_run_count;
    }
    // Lays the run held back.
    void _lay_run() {
        if (!_keep) {
            if (_run_count > 0) _layers.lay(_run, _run_count);
            _run_count = 0;
            return;
        }
        std::vector<int>& in_run = _it.grid.run;
        if (!in_run.empty() && _layers.lay(_run, static_cast<int>(in_run.size())))
            _it.grid.drawn.insert(_it.grid.drawn.end(), in_run.begin(), in_run.end());
        in_run.clear();
    }
    // Lays the markers held as _lay_at() lays them in turn: in runs at one
    // spot, those the layers are sure of band by band, the others (and the
    // run before each, held back to be laid with what comes after it) in
    // turn; the last run is held back in turn, but at the end.
    void _lay_held(bool end) {
        MarkerLayers::Banded& held = _layers.banded();
        // Runs: first the one held back (its spot, for those that come again), then the points'.
        held.run_spots.assign(1, _it.grid.run.empty() ? MarkerLayers::NOWHERE : _run);
        held.run_counts.assign(1, 0);
        for (std::size_t k = 0; k < held.spots.size(); ++k) {
            if (k > 0 && held.spots[k] == held.spots[k - 1]) {
                ++held.run_counts.back();
            } else {
                held.run_spots.push_back(held.spots[k]);
                held.run_counts.push_back(1);
            }
        }
        const std::size_t runs = held.run_spots.size();
        held.unsure.resize(runs);
        held.shows.resize(runs);
        _layers.begin_bands(held.run_spots.data(), held.run_counts.data(), runs, held.unsure.data());
        std::size_t point = 0;  // the first of run r
        const auto in_turn = [&](std::size_t r) {
            // (The layers settle no marker held about its own centre: see bands_can.)
            for (int c = 0; c < held.run_counts[r]; ++c, ++point) _lay_at(held.points[point], 0, 0, held.spots[point]);
        };
        // Where many are unsure (points that come again and again), all are
        // laid in turn: the bands would take a few runs at a time.
        const auto unsure_runs = static_cast<std::size_t>(std::count(held.unsure.begin() + 1, held.unsure.end(), 1));
        if (unsure_runs * MOST_UNSURE_IN_BANDS > runs) {
            for (std::size_t r = 1; r < runs; ++r) in_turn(r);
            held.points.clear();
            held.spots.clear();
            return;
        }
        std::vector<int>& drawn = _it.grid.drawn;
        for (std::size_t r = 1;;) {
            std::size_t unsure = r;
            while (unsure < runs && !held.unsure[unsure]) ++unsure;
            const std::size_t banded = unsure < runs ? unsure - 1 : end ? runs : runs - 1;
            if (banded > r) {
                _lay_run();
                _layers.lay_bands(r, banded, held.shows.data());
                for (; r < banded; ++r) {
                    const auto count = static_cast<std::size_t>(held.run_counts[r]);
                    const auto first = held.points.begin() + static_cast<std::ptrdiff_t>(point);
                    if (held.shows[r]) drawn.insert(drawn.end(), first, first + static_cast<std::ptrdiff_t>(count));
                    point += count;
                }
            }
            for (; r < std::min(unsure + 1, runs); ++r) in_turn(r);
            if (r >= runs) break;
        }
        held.points.clear();
        held.spots.clear();
    }
    // Whether marker i at `where` is laid with the markers there; else its
    // hard edges fill a pixel otherwise about its own centre than about its
    // place's, and it is laid alone, after those held back above it.
    bool _settled(int i, double px, double py, std::uint64_t where) {
        if (!_layers.hard() || _layers.settles(where, px, py, _it.fb)) return true;
        _lay_run();
        if (_layers.lay_settled(where)) _it.grid.drawn.push_back(i);
        return false;
    }

    Item& _it;
    MarkerLayers& _layers;
    bool _exact = false;
    bool _keep = true;  // whether the markers that show are kept in `drawn`...
    int _run_count = 0;  // ...else the run's count
    std::uint64_t _run = MarkerLayers::NOWHERE;
    bool _in_bands = false;
};

// Every marker in view, from the last to the first, those that markers
// drawn after them hide left out where the grid counts them. Bounded by the
// budget where the item is chosen for it.
void draw_each(Item& it, bool counting) {
    std::vector<int>& drawn = it.grid.drawn;
    drawn.clear();
    double px = 0, py = 0;
    std::size_t taken = 0;
    for (int i = it.n() - 1; i >= 0; --i)
        if (it.centre(i, px, py) &&
            (!counting || (++taken, it.grid.take(it.grid.spot(it.fb.x.px(px), it.fb.y.px(py))))))
            drawn.push_back(i);
    add_counted(taken);
    std::reverse(drawn.begin(), drawn.end());
}

// See-through markers and markers of two colours, or markers in view that
// would take more than the budget drawn: laid pixel by pixel once those in
// view pass it (till then they are kept, to be drawn as they are); those
// that show are drawn when they fit the budget, else what they add up to
// is painted. Two colours are laid from the top down, the last first; one
// colour, whose layers blend alike in any order, as the points come. False,
// having laid nothing, when the layers cannot have the memory.
bool lay_each(Item& it) {
    std::vector<int>& drawn = it.grid.drawn;
    drawn.clear();
    Laying laying(it);
    bool laying_now = false;
    double px = 0, py = 0;
    auto take = [&](int i) {
        if (!it.centre(i, px, py)) return true;
        if (laying_now) {
            laying.lay(i, px, py);
            return true;
        }
        drawn.push_back(i);
        if (!it.over_budget(drawn.size())) return true;
        // Too many to draw: those kept so far are laid, as they came.
        if (!laying.begin()) return false;
        if (!it.one_colour) laying.lay_in_bands(bands_may_pay(it));
        laying_now = true;
        std::swap(drawn, it.grid.kept);
        drawn.clear();
        for (const int k : it.grid.kept) laying.lay(k, it.m.px(it.xs[k]), it.m.py(it.ys[k]));
        return true;
    };
    bool can = true;
    if (it.one_colour) {
        for (int i = 0; i < it.n() && can; ++i) can = take(i);
    } else {
        for (int i = it.n() - 1; i >= 0 && can; --i) can = take(i);
    }
    if (!can) return false;
    if (laying_now) laying.paint();
    if (!it.one_colour) std::reverse(drawn.begin(), drawn.end());
    return true;
}

// Markers of one colour that many cover: what the markers hidden under
// others would paint is painted pixel by pixel in what shows there (the
// colour itself, under enough layers), and of the rest, those that show are
// drawn; of opaque ones, the first in a quarter pixel. Where those would
// take more than the budget, they are laid pixel by pixel instead (in one
// colour, over the painted pixels, in any order).
void draw_one_colour_counted(Item& it) {
    MarkerGrid& grid = it.grid;
    std::vector<int>& drawn = grid.drawn;
    drawn.clear();
    std::vector<MarkerGrid::Placed>& placed = grid.placed;
    placed.clear();
    // Opaque markers within 1/8 pixel of one another paint alike, where
    // their edges are soft: the first in a quarter pixel stands for the
    // others. Those in the quarter of one of the last few placed (a dense
    // curve has hundreds there in a row) are left out as they come, while
    // that leaves out enough of them to pay: looked at again every so many
    // markers. (A hard edge 1/8 pixel away holds other pixel centres.)
    std::uint32_t recent[16];  // a pixel at scale 2 has 16 quarters: all on one pixel keep hitting them
    std::fill(std::begin(recent), std::end(recent), MarkerGrid::NOWHERE);
    unsigned next_recent = 0;
    int looked = 0, seen_count = 0;  // in the current trial
    const bool opaque = it.opaque && it.soft;
    bool looking = opaque;
    // What counting would hide is told from the markers placed in the
    // grid's sample bands.
    const bool sampling = sampled(it);
    if (sampling) {
        sample_about_middle(it);
        grid.sample_begin();
    }
    double px = 0, py = 0;
    for (int i = 0; i < it.n(); ++i) {
        if (!it.centre(i, px, py)) continue;
        const std::uint32_t where = grid.spot(it.fb.x.px(px), it.fb.y.px(py));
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
        if (sampling) grid.sample_add(where);
    }
    // Where those left in their quarters are too few to pay for counting
    // (a dense curve), or hide too few of one another, none is left out
    // under others.
    const bool counting = may_cover(it, static_cast<double>(placed.size())) && hides_enough(it);
    if (counting) {
        add_counted(placed.size());
        grid.solidify(placed);
        std::size_t showing = 0;
        for (const MarkerGrid::Placed& p : placed)
            if (!grid.hidden(p.where)) placed[showing++] = p;
        placed.resize(showing);
    }
    // Of opaque markers that show, the first in a quarter pixel is drawn; a
    // see-through one adds its layer. The quarters of those that show lie
    // all over a grid too big for the caches: they are fetched a few
    // markers ahead.
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const MarkerGrid::Placed& p = placed[k];
        if (opaque && k + QUARTERS_AHEAD < placed.size()) grid.fetch_quarter(placed[k + QUARTERS_AHEAD].where);
        if (!opaque || p.where == MarkerGrid::NOWHERE || grid.first_in_quarter(p.where)) drawn.push_back(p.index);
    }
    // What the markers left out would paint, painted pixel by pixel in
    // what shows there: the colour itself, under enough layers.
    ImDrawList* dl = it.job.draw_list;
    const ImU32 solid = it.job.fill | IM_COL32_A_MASK;
    if (counting) {
        grid.painted_runs([&](int x0, int y0, int x1, int y1) {
            if (it.cut || item_room(dl) < 4 + NOTE_ROOM || !room_for(dl, 4, 6)) {
                it.cut = true;
                return;
            }
            dl->AddRectFilled(it.fb.units(x0, y0), it.fb.units(x1, y1), solid);
        });
    }
    if (!it.over_budget(drawn.size()) || vertex_room(dl) != INT_MAX) return;
    Laying laying(it);
    if (!laying.begin()) return;
    std::swap(drawn, grid.kept);
    drawn.clear();
    for (const int k : grid.kept) laying.lay(k, it.m.px(it.xs[k]), it.m.py(it.ys[k]));
    laying.paint();
}

// Hard-edged markers to draw (the grid's `drawn`) whose vertices and indices
// would take more than MAX_DRAWN_AHEAD_BYTES: the first of them, in the
// points' order, are drawn as far as the bytes go, and the rest are laid
// from the fine tables and painted over them. Blending over is
// associative: what the later markers add up to (in a colour and alpha
// for the pixel, as over any background), painted over the earlier ones
// drawn, is every marker drawn in order, in one colour or two. The room for
// both is taken at once, so that the draw list is not grown (and held
// twice) between them. False, having drawn nothing and `drawn` as it was,
// where they fit, the layers have no tables for them or no memory.
bool draw_ahead_of_laid(Item& it, long long& one_in) {
    std::vector<int>& drawn = it.grid.drawn;
    const std::size_t count = drawn.size();
    ImDrawList* dl = it.job.draw_list;
    const long long a_marker = drawn_bytes_a_marker(it);
    const long long bytes =
        static_cast<long long>(count) * a_marker <= MAX_DRAWN_WHOLE_BYTES
            ? MAX_DRAWN_WHOLE_BYTES
            : std::max(MIN_DRAWN_AHEAD_BYTES,
                       MAX_DRAWN_AHEAD_BYTES - DRAWN_AHEAD_LESS_A_PIXEL * static_cast<long long>(it.shown()));
    const std::size_t first = static_cast<std::size_t>(std::min(bytes / a_marker, drawn_up_to / std::max(1LL, it.tv)));
    if (count <= first || vertex_room(dl) != INT_MAX || !has_tables(it) || !it.grid.layers.hard() ||
        it.grid.layers.exact())
        return false;
    Laying laying(it);
    if (!laying.begin(true)) return false;
    // The markers laid push those that show onto `drawn`: the item's are
    // kept aside.
    std::vector<int>& all = it.grid.kept;
    all.swap(drawn);
    drawn.clear();
    auto lay = [&](std::size_t k) {
        const int i = all[k];
        laying.lay(i, it.m.px(it.xs[i]), it.m.py(it.ys[i]));
    };
    if (it.one_colour) {
        for (std::size_t k = first; k < count; ++k) lay(k);
    } else {  // from the top down
        laying.lay_in_bands(bands_may_pay(it));
        for (std::size_t k = count; k-- > first;) lay(k);
    }
    laying.finish();
    // Room for the markers drawn and for the paint, which the plot's pixels
    // bound: in a mesh, a vertex and six indices a pixel, and a row more
    // each band, of rows of one pixel at worst (the room untouched, past
    // what is painted, takes no memory).
    const long long pixels = static_cast<long long>(it.shown());
    const long long tv = it.tv, ti = static_cast<long long>(it.shape.idx.size());
    const long long top = TOP_LAYER_ROOM + NOTE_ROOM;
    const long long keep = static_cast<long long>(first);
    if (!room_for(dl, keep * tv + 3 * pixels + top, keep * ti + 8 * pixels + 3 * top)) {
        all.swap(drawn);
        return false;
    }
    drawn.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
    finish_markers(it.job, it.shape, drawn, it.m, it.xs, it.ys, it.extents, it.cut, one_in);
    if (laying.paint_all()) return true;
    // No room for the paint after all: the rest drawn, as far as the draw
    // list takes them.
    drawn.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    long long rest_one_in = 1;
    finish_markers(it.job, it.shape, drawn, it.m, it.xs, it.ys, it.extents, it.cut, rest_one_in);
    if (rest_one_in != 1) one_in = 0;
    return true;
}

}  // namespace

MarkersDrawnUpTo::MarkersDrawnUpTo(long long vertices) : _before(drawn_up_to) { drawn_up_to = vertices; }
MarkersDrawnUpTo::~MarkersDrawnUpTo() { drawn_up_to = _before; }
MarkersCounted::MarkersCounted() { counted_into = &_count; }
MarkersCounted::~MarkersCounted() { counted_into = nullptr; }

MarkersInBands::MarkersInBands(Way way) : _before(bands_way), _items_before(items_in_bands) { bands_way = way; }
MarkersInBands::~MarkersInBands() { bands_way = _before; }
int MarkersInBands::items() const { return items_in_bands - _items_before; }

Rect draw_markers(const MarkerJob& job, const Series& xs, const Series& ys, MarkerGrid& grid) {
    grid.drawn_one_in = 1;
    const int n = ys.count;
    auto bounds_only = [&] {
        Rect extents = empty_rect();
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

    // The framebuffer pixels that show the item (and one about them).
    const FillGrid fb = FillGrid::current();
    const Box clip_px = fb.in_pixels(job.clip);
    Item it{job,
            xs,
            ys,
            grid,
            shape,
            FastMap(job.map),
            fb,
            box,
            static_cast<int>(std::floor(clip_px.x0)) - 1,
            static_cast<int>(std::floor(clip_px.y0)) - 1,
            static_cast<int>(std::ceil(clip_px.x1)) + 1,
            static_cast<int>(std::ceil(clip_px.y1)) + 1,
            shape.cover * std::min(fb.x.scale, fb.y.scale) - SNAP,
            reach * std::max(fb.x.scale, fb.y.scale) + SNAP,
            static_cast<long long>(shape.vtx.size()),
            0,
            outlined,
            one_colour,
            opaque,
            (job.draw_list->Flags & ImDrawListFlags_AntiAliasedFill) &&
                (!outlined || (job.draw_list->Flags & ImDrawListFlags_AntiAliasedLines)),
            layers_needed};
    it.budget = std::min(drawn_up_to, std::clamp(MARKER_VERTICES_A_PIXEL * static_cast<long long>(it.shown()),
                                                 MIN_MARKER_VERTICES, MAX_MARKER_VERTICES));

    // The way is chosen once, from what the item is: markers of one opaque
    // colour that many cover are counted; other markers too many to draw
    // are laid pixel by pixel; markers that fit the budget are drawn, left
    // out where the markers about them hide them. Markers are drawn past the
    // budget only where the layers cannot take them (see layers_take) or
    // cannot have their memory, or where they take no more memory drawn
    // than laid (soft_drawn_whole).
    const bool many =
        it.over_budget(static_cast<std::size_t>(n)) && vertex_room(job.draw_list) == INT_MAX && layers_take(it);
    const bool whole = many && soft_drawn_whole(it);
    const bool lay_first = many && !(one_colour && opaque) && !whole;
    if (whole) {
        draw_each(it, false);
    } else if (!(lay_first && lay_each(it))) {
        // Counted, two colours take a marker's hidden pixels from its cover
        // alone, which a hard edge beside it may still show.
        if ((it.soft || one_colour) && counting_pays(it)) {
            if (one_colour)
                draw_one_colour_counted(it);
            else
                draw_each(it, two_colours_hide_enough(it));
        } else if (!(many && !lay_first && lay_each(it))) {
            draw_each(it, false);
        }
    }
    if (draw_ahead_of_laid(it, grid.drawn_one_in)) return it.extents;
    return finish_markers(job, shape, grid.drawn, it.m, xs, ys, it.extents, it.cut, grid.drawn_one_in);
}

}  // namespace mosaro::plot_canvas::internal
