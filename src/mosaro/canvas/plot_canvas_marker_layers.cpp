// The compositor of scatter markers too many to draw one by one: their
// pixels laid from the top down, what they add up to painted (see
// MarkerLayers in plot_canvas_marker_layers.hpp).
#include "mosaro/canvas/plot_canvas_markers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mosaro::plot_canvas::internal {

namespace {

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

// What a marker covers of a pixel, of 65535, from what shows through its
// triangles there.
std::uint16_t cover_of(float through) {
    return static_cast<std::uint16_t>(std::clamp(1.0f - through, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

// A triangle's alpha reaches the blending as a level of 255, as the
// framebuffer holds it: what a faint fringe takes is that level's.
double level(int alpha, std::uint16_t cover) { return std::round(alpha * (cover / 65535.0)) / 255.0; }

// A share of 1 in 1/65536, as the layers keep it.
std::uint16_t part(double taken) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(taken * 65536.0), 0L, 65535L));
}

// std::round, without the library call it is otherwise (placing a marker's
// vertices on the 1/256 pixel, many a marker).
double round_half_away(double v) {
    if (!(std::fabs(v) < 0x1p52)) return std::round(v);
    const auto whole = static_cast<double>(static_cast<long long>(v));  // v - whole is exact
    return v - whole >= 0.5 ? whole + 1 : v - whole <= -0.5 ? whole - 1 : whole;
}

// std::floor, as plainly, of a value far inside long long's range.
double floor_of(double v) {
    const auto whole = static_cast<double>(static_cast<long long>(v));
    return whole > v ? whole - 1 : whole;
}

// Places of a marker's centre in its pixel, a side at least: the tables
// place a centre within half a place of where it lies, an eighth of a
// pixel at most, which moves an anti-aliased edge's coverage by that much.
constexpr int MIN_STEPS = 4;

}  // namespace

bool MarkerLayers::tables(const ImDrawList& like, float radius, float weight, double sx, double sy) {
    const bool outlined = finite(weight) && weight > 0;
    _tables = nullptr;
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
    t.exact = t.fine = false;
    t.fill_alpha = t.line_alpha = -1;
    t.alike.clear();
    t.alike_stride = 1;
    t.unsure.clear();
    // The marker in opaque white: its vertices' alpha is what its triangles cover.
    ImDrawList& d = _scratch;
    d._Data = like._Data;
    d._ResetForNewFrame();
    d.Flags = like.Flags;
    d._FringeScale = like._FringeScale;
    d.AddCircleFilled(ImVec2(0, 0), t.key.radius, IM_COL32_WHITE);
    const int fill_idx = d.IdxBuffer.Size;
    if (outlined) d.AddCircle(ImVec2(0, 0), t.key.radius, IM_COL32_WHITE, 0, t.key.weight);
    const int line_width = std::max(1, static_cast<int>(std::max(t.key.weight, 1.0f)));
    _keep_exact(t, fill_idx, line_width);
    // Markers whose edges are hard have tables of fine places, or where
    // those are too big are laid exactly, as are those too big for tables.
    const ImDrawListFlags anti_aliased =
        ImDrawListFlags_AntiAliasedFill | (outlined ? ImDrawListFlags_AntiAliasedLines : ImDrawListFlags_None);
    const bool smooth = (like.Flags & anti_aliased) == anti_aliased;
    const auto exact = [&] {
        if (_make_fine(t, smooth ? FOLD_STEPS : FINE_STEPS, !smooth)) return;
        t.exact = t.usable = true;
        t.r = 1;  // laying exactly needs no room about the pixels shown
        t.side = 3;
        t.steps = 1;
        t.place_bits = 0;
        t.spans.clear();
        t.rows.clear();
        t.fill_cover.clear();
        t.line_cover.clear();
    };
    if (!smooth) return exact();
    double reach = 0;
    for (const ImDrawVert& v : d.VtxBuffer)
        reach = std::max({reach, std::fabs(v.pos.x * t.key.sx), std::fabs(v.pos.y * t.key.sy)});
    if (!(reach <= 1e4)) return exact();
    t.r = static_cast<int>(std::ceil(reach)) + 1;
    t.side = 2 * t.r + 1;
    const std::size_t pixels = static_cast<std::size_t>(t.side) * static_cast<std::size_t>(t.side);
    // Places as fine as the tables' size allows.
    int sized_steps = MAX_STEPS;
    while (sized_steps > MIN_STEPS &&
           static_cast<long long>(sized_steps * sized_steps) * static_cast<long long>(pixels) > MAX_TABLE_PIXELS)
        sized_steps /= 2;
    if (static_cast<long long>(sized_steps * sized_steps) * static_cast<long long>(pixels) > MAX_TABLE_PIXELS)
        return exact();
    // At two pixels a unit and more, half as many places a pixel are as fine
    // a part of a unit, and tables four times smaller stay in the
    // processor's cache. Edges are judged hard as at the places the size
    // allows: a hard edge jumps as far between coarser places.
    t.steps = std::min(sized_steps, std::min(t.key.sx, t.key.sy) >= 2 ? MAX_STEPS / 2 : MAX_STEPS);
    t.place_bits = 2 * std::countr_zero(static_cast<unsigned>(t.steps));
    const int places = t.steps * t.steps;
    t.spans.assign(static_cast<std::size_t>(places * t.side), Span{0, 0, 0});
    t.rows.assign(static_cast<std::size_t>(places), Rows{0, 0});
    t.fill_cover.clear();
    _rows_seen.assign(ROWS_SEEN, SeenRow{0, 0});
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
        // laid exactly.
        std::uint16_t* here = slot(place);
        for (std::size_t p = 0; p < pixels; ++p) {
            here[p] = cover_of(_through_fill[p]);
            here[pixels + p] = cover_of(_through_line[p]);
        }
        // A change counts by how steep it is: coarser places (big markers)
        // see an anti-aliased ramp change more between them.
        const int hard = HARD_EDGE * (MAX_STEPS / sized_steps);
        for (const int before : {place % t.steps ? place - 1 : -1, place - t.steps}) {
            if (before < 0) continue;
            const std::uint16_t* there = slot(before);
            for (std::size_t p = 0; p < 2 * pixels; ++p)
                if (std::abs(static_cast<int>(here[p]) - static_cast<int>(there[p])) > hard) return exact();
        }
        _add_place(t, place, here, pixels);
    }
    t.usable = true;
}

bool MarkerLayers::_make_fine(Tables& t, int steps, bool settled) {
    // A marker with a hard edge, laid from a place, misplaces only the pixel
    // centres within half a place of that edge (and of the 1/256 pixel its
    // vertices snap to): at 64 or 128 a side, next to none. Its tables are
    // made as lay_exact lays it, the centre in the middle of each place, on
    // the 1/256 pixel, so that its vertices snap as they do about any centre
    // there.
    static_assert(128 % FINE_STEPS == 0 && 128 % FOLD_STEPS == 0, "a place's middle lies on the 1/256 pixel");
    const double reach = t.shape_reach * std::max(t.key.sx, t.key.sy);
    if (!(reach <= 1e4)) return false;
    const int r = static_cast<int>(std::ceil(reach)) + 1, side = 2 * r + 1;
    const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    const int places = steps * steps;
    // Too big, they are not made: told at once by the pixels of their
    // places, which making them walks, else as their coverage grows.
    if (static_cast<long long>(places) * static_cast<long long>(pixels) > MAX_FINE_TABLE_WALK) return false;
    const std::size_t nv = t.shape.size();
    _exact_x.resize(nv);
    _exact_y.resize(nv);
    for (std::size_t k = 0; k < nv; ++k) {
        _exact_x[k] = std::llround(t.shape[k].at.x * t.key.sx * 256.0);
        _exact_y[k] = std::llround(t.shape[k].at.y * t.key.sy * 256.0);
    }
    std::vector<std::uint16_t>& here = _recent;
    here.resize(2 * pixels);
    t.r = r;
    t.side = side;
    t.steps = steps;
    t.spans.assign(static_cast<std::size_t>(places) * static_cast<std::size_t>(side), Span{0, 0, 0});
    t.rows.assign(static_cast<std::size_t>(places), Rows{0, 0});
    // With unsure pixels, a place's record holds them too (see PLACE_WORDS).
    t.alike_stride = settled ? PLACE_WORDS : 1;
    t.alike.assign(static_cast<std::size_t>(places) * t.alike_stride, 0);
    t.unsure.clear();
    t.fill_cover.clear();
    _rows_seen.assign(ROWS_SEEN, SeenRow{0, 0});
    _places_seen.assign(2 * static_cast<std::size_t>(places), 0);
    t.line_cover.clear();
    // Without anti-aliasing, where every edge shows in full, the pixels a
    // place cannot decide are kept, to be settled by each marker's centre.
    if (settled) {
        _unsure_seen.assign(pixels, 0);
        _find_unsure_edges(t);
    }
    int kept = 0;
    // A row of places at once: the marker about (0, 0) filled at the
    // pixel centres as each centre of the row sees them, 256 / steps apart
    // across; pixel i as the place qx sees it is column i steps + steps - 1 - qx.
    const long long apart = 256 / steps, across = static_cast<long long>(side) * steps;
    for (int place = 0; place < places; ++place) {
        const int qx = place % steps, qy = place / steps;
        if (qx == 0) {
            const Samples at{-r * 256LL - 128 + apart / 2, apart, -r * 256LL + 128 - (2 * qy + 1) * (128 / steps), 256};
            _fill_exact(t, 0, across - 1, 0, side - 1, at, false);
        }
        for (int j = 0; j < side; ++j) {
            const std::size_t row = static_cast<std::size_t>(j) * static_cast<std::size_t>(across);
            for (int i = 0; i < side; ++i) {
                const std::size_t u = row + static_cast<std::size_t>(i * steps + steps - 1 - qx);
                const std::size_t p = static_cast<std::size_t>(j * side + i);
                here[p] = cover_of(_through_fill[u]);
                here[pixels + p] = cover_of(_through_line[u]);
            }
        }
        if (settled) _add_unsure(t, qx, qy, here.data(), pixels);
        // Places whose spans are alike (a hard edge passes no pixel centre
        // between them) are kept once.
        _add_place(t, kept, here.data(), pixels);
        const Rows rows = t.rows[static_cast<std::size_t>(kept)];
        const Span* spans = t.spans.data() + static_cast<std::size_t>(kept) * static_cast<std::size_t>(side);
        std::uint64_t hash = static_cast<std::uint64_t>(rows.first) << 32 | static_cast<std::uint32_t>(rows.count);
        for (int j = 0; j < side; ++j)
            hash = (hash ^ (static_cast<std::uint64_t>(static_cast<std::uint16_t>(spans[j].from)) << 48 |
                            static_cast<std::uint64_t>(static_cast<std::uint16_t>(spans[j].count)) << 32 | spans[j].at)) *
                   0x100000001B3ULL;
        std::uint32_t& seen = _places_seen[(hash ^ (hash >> 29)) & (_places_seen.size() - 1)];
        if (seen != 0 && t.rows[seen - 1].first == rows.first && t.rows[seen - 1].count == rows.count &&
            std::equal(spans, spans + side, t.spans.data() + static_cast<std::size_t>(seen - 1) * static_cast<std::size_t>(side))) {
            t.alike[static_cast<std::size_t>(place) * t.alike_stride] = seen - 1;
            std::fill_n(t.spans.data() + static_cast<std::size_t>(kept) * static_cast<std::size_t>(side), side, Span{0, 0, 0});
            continue;
        }
        seen = static_cast<std::uint32_t>(kept) + 1;
        t.alike[static_cast<std::size_t>(place) * t.alike_stride] = static_cast<std::uint32_t>(kept++);
        const long long made = static_cast<long long>(t.fill_cover.size());
        if (made > MAX_FINE_TABLE_PIXELS) {
            t.spans = {};
            t.rows = {};
            t.alike = {};
            t.fill_cover = {};
            t.line_cover = {};
            t.unsure = {};
            return false;
        }
    }
    if (kept == places && !settled) t.alike = {};  // no two alike (anti-aliased fringes): a place is its own number
    t.rows.resize(static_cast<std::size_t>(kept));
    t.spans.resize(static_cast<std::size_t>(kept) * static_cast<std::size_t>(side));
    t.place_bits = std::bit_width(static_cast<unsigned>(kept - 1));
    t.usable = t.fine = true;
    return true;
}

void MarkerLayers::_find_unsure_edges(const Tables& t) {
    _unsure_edges.clear();
    // The triangles' boxes, UNSURE_REACH wider each way (see _add_unsure).
    _unsure_boxes.clear();
    for (std::size_t k = 0; k + 2 < t.shape_idx.size(); k += 3) {
        const auto a = static_cast<std::size_t>(t.shape_idx[k]), b = static_cast<std::size_t>(t.shape_idx[k + 1]),
                   c = static_cast<std::size_t>(t.shape_idx[k + 2]);
        _unsure_boxes.push_back({static_cast<double>(std::min({_exact_x[a], _exact_x[b], _exact_x[c]})) - UNSURE_REACH,
                                 static_cast<double>(std::max({_exact_x[a], _exact_x[b], _exact_x[c]})) + UNSURE_REACH,
                                 static_cast<double>(std::min({_exact_y[a], _exact_y[b], _exact_y[c]})) - UNSURE_REACH,
                                 static_cast<double>(std::max({_exact_y[a], _exact_y[b], _exact_y[c]})) + UNSURE_REACH});
    }
    // An edge two triangles of one part share, each on its side, whose
    // vertices are alike (no fringe, no texture), moves a pixel centre
    // from the one to the other alone: their cover stays.
    const std::vector<int>& idx = t.shape_idx;
    std::vector<std::array<int, 3>> edges;  // vertex, vertex, triangle
    for (std::size_t k = 0; k + 2 < idx.size(); k += 3)
        for (std::size_t e = 0; e < 3; ++e)
            edges.push_back({idx[k + e], idx[k + (e + 1) % 3], static_cast<int>(k)});
    std::vector<std::array<int, 3>> sorted = edges;
    for (auto& e : sorted)
        if (e[0] > e[1]) std::swap(e[0], e[1]);
    std::sort(sorted.begin(), sorted.end());
    const auto alike = [&](int k) {
        const ExactVertex& v = t.shape[static_cast<std::size_t>(idx[static_cast<std::size_t>(k)])];
        for (int e = 0; e < 3; ++e) {
            const ExactVertex& w = t.shape[static_cast<std::size_t>(idx[static_cast<std::size_t>(k + e)])];
            if (w.textured || v.textured || w.alpha != v.alpha) return false;
        }
        return true;
    };
    for (const auto& e : edges) {
        const int lo = std::min(e[0], e[1]), hi = std::max(e[0], e[1]);
        const auto first = std::lower_bound(sorted.begin(), sorted.end(), std::array<int, 3>{lo, hi, -1});
        const auto end = std::lower_bound(first, sorted.end(), std::array<int, 3>{lo, hi + 1, -1});
        bool shared = false;
        if (end - first == 2) {
            const int a = (*first)[2], b = (*(first + 1))[2];
            const bool same_part = (static_cast<std::size_t>(a) < t.fill_idx) == (static_cast<std::size_t>(b) < t.fill_idx);
            // Each on its side: the edge runs one way in the one, the other way in the other.
            const int other = a == e[2] ? b : a;
            bool reversed = false;
            for (std::size_t q = 0; q < 3; ++q)
                reversed |= idx[static_cast<std::size_t>(other) + q] == e[1] &&
                            idx[static_cast<std::size_t>(other) + (q + 1) % 3] == e[0];
            const ExactVertex& va = t.shape[static_cast<std::size_t>(idx[static_cast<std::size_t>(a)])];
            const ExactVertex& vb = t.shape[static_cast<std::size_t>(idx[static_cast<std::size_t>(b)])];
            shared = same_part && reversed && alike(a) && alike(b) && va.alpha == vb.alpha;
        }
        if (!shared) _unsure_edges.push_back({e[0], e[1]});
    }
}

void MarkerLayers::_add_unsure(Tables& t, int qx, int qy, const std::uint16_t* here, std::size_t pixels) {
    // A centre elsewhere in its place snaps each vertex at most two steps of
    // 1/256 pixel across and down from where the place's middle snaps it
    // (half a place, half a step of rounding, and single precision's error
    // each way): no farther than REACH steps. An edge moves no farther than
    // its ends, so a pixel centre farther than that from every edge of the
    // triangles is filled alike by every centre of the place; the others
    // are kept, with every triangle that may come to cover them. In 1/256
    // pixel about the place's middle, as _make_fine places the vertices.
    constexpr double REACH = UNSURE_REACH;
    const double cx = (2 * qx + 1) * (128.0 / t.steps), cy = (2 * qy + 1) * (128.0 / t.steps);
    const int r = t.r, side = t.side;
    const auto centre_x = [&](int i) { return (i - r) * 256.0 + 128.0 - cx; };
    const auto centre_y = [&](int j) { return (j - r) * 256.0 + 128.0 - cy; };
    // The pixels whose centres lie in [lo, hi], about the place's middle.
    const auto first = [&](double lo, double c) { return std::max(0, static_cast<int>(-floor_of(-(lo - 128.0 + c) / 256.0)) + r); };
    const auto last = [&](double hi, double c) {
        return std::min(side - 1, static_cast<int>(floor_of((hi - 128.0 + c) / 256.0)) + r);
    };
    const auto near = [&](double x, double y, int a, int b) {
        const double ax = static_cast<double>(_exact_x[static_cast<std::size_t>(a)]),
                     ay = static_cast<double>(_exact_y[static_cast<std::size_t>(a)]);
        const double dx = static_cast<double>(_exact_x[static_cast<std::size_t>(b)]) - ax,
                     dy = static_cast<double>(_exact_y[static_cast<std::size_t>(b)]) - ay;
        const double length2 = dx * dx + dy * dy;
        const double u = length2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / length2, 0.0, 1.0) : 0.0;
        const double ex = ax + u * dx - x, ey = ay + u * dy - y;
        return ex * ex + ey * ey <= REACH * REACH;
    };
    const std::vector<int>& idx = t.shape_idx;
    std::vector<int>& found = _unsure_found;
    found.clear();
    for (const auto& [a, b] : _unsure_edges) {
        const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
        const double x0 = static_cast<double>(std::min(_exact_x[ua], _exact_x[ub])) - REACH,
                     x1 = static_cast<double>(std::max(_exact_x[ua], _exact_x[ub])) + REACH;
        const double y0 = static_cast<double>(std::min(_exact_y[ua], _exact_y[ub])) - REACH,
                     y1 = static_cast<double>(std::max(_exact_y[ua], _exact_y[ub])) + REACH;
        const int i0 = first(x0, cx), i1 = last(x1, cx), j1 = last(y1, cy);
        for (int j = first(y0, cy); j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                const std::size_t p = static_cast<std::size_t>(j * side + i);
                if (!_unsure_seen[p] && near(centre_x(i), centre_y(j), a, b)) {
                    _unsure_seen[p] = 1;
                    found.push_back(static_cast<int>(p));
                }
            }
        }
    }
    std::sort(found.begin(), found.end());
    // The place's record: where its pixels start, and the first NEAR of them.
    std::uint32_t* record = t.alike.data() + static_cast<std::size_t>(qy * t.steps + qx) * PLACE_WORDS;
    record[1] = static_cast<std::uint32_t>(t.unsure.size());
    std::uint64_t codes = std::min<std::uint64_t>(found.size(), NEAR_COUNT) << (NEAR_BITS * NEAR);
    for (std::size_t k = 0; k < std::min(found.size(), NEAR); ++k) {
        const int i = found[k] % side, j = found[k] / side;
        codes |= static_cast<std::uint64_t>((i - r + NEAR_ZERO) | (j - r + NEAR_ZERO) << (NEAR_BITS / 2)) << (NEAR_BITS * k);
    }
    std::memcpy(record + 2, &codes, sizeof codes);
    t.unsure.push_back(static_cast<std::uint32_t>(found.size()));
    for (const int p : found) {
        _unsure_seen[static_cast<std::size_t>(p)] = 0;
        const int i = p % side, j = p / side;
        const double x = centre_x(i), y = centre_y(j);
        const std::size_t head = t.unsure.size();
        t.unsure.push_back(static_cast<std::uint32_t>(static_cast<std::uint8_t>(i - r)) |
                           static_cast<std::uint32_t>(static_cast<std::uint8_t>(j - r)) << 8);
        t.unsure.push_back(static_cast<std::uint32_t>(here[p]) | static_cast<std::uint32_t>(here[pixels + static_cast<std::size_t>(p)]) << 16);
        for (std::size_t k = 0; k + 2 < idx.size(); k += 3) {
            const std::array<double, 4>& box = _unsure_boxes[k / 3];
            if (x < box[0] || x > box[1] || y < box[2] || y > box[3]) continue;
            const int a = idx[k], b = idx[k + 1], c = idx[k + 2];
            // Within REACH of the triangle: inside it, or near an edge.
            double side_of[3];
            for (int e = 0; e < 3; ++e) {
                const auto p0 = static_cast<std::size_t>(idx[k + static_cast<std::size_t>(e)]);
                const auto p1 = static_cast<std::size_t>(idx[k + static_cast<std::size_t>((e + 1) % 3)]);
                side_of[e] = static_cast<double>(_exact_x[p1] - _exact_x[p0]) * (y - static_cast<double>(_exact_y[p0])) -
                             static_cast<double>(_exact_y[p1] - _exact_y[p0]) * (x - static_cast<double>(_exact_x[p0]));
            }
            const bool inside = (side_of[0] >= 0 && side_of[1] >= 0 && side_of[2] >= 0) ||
                                (side_of[0] <= 0 && side_of[1] <= 0 && side_of[2] <= 0);
            if (inside || near(x, y, a, b) || near(x, y, b, c) || near(x, y, c, a))
                t.unsure.push_back(static_cast<std::uint32_t>(k));
        }
        t.unsure[head] |= static_cast<std::uint32_t>(t.unsure.size() - head - 2) << 16;
    }
}

void MarkerLayers::_add_place(Tables& t, int place, const std::uint16_t* here, std::size_t pixels) {
    Rows& rows = t.rows[static_cast<std::size_t>(place)];
    rows = Rows{t.side, 0};
    for (int j = 0; j < t.side; ++j) {
        int first = t.side, last = -1;
        for (int i = 0; i < t.side; ++i) {
            const std::size_t p = static_cast<std::size_t>(j * t.side + i);
            if (here[p] || here[pixels + p]) first = std::min(first, i), last = i;
        }
        if (last < first) continue;
        // Rows alike in many places (all of a hard edge's, between the places
        // where it passes a pixel centre) keep one coverage: the tables stay
        // small enough for the processor's cache.
        const int count = last - first + 1;
        const std::uint16_t* fill = here + j * t.side + first;
        const std::uint16_t* line = fill + pixels;
        std::uint64_t hash = static_cast<std::uint64_t>(count);
        for (int i = 0; i < count; ++i)
            hash = (hash ^ (static_cast<std::uint64_t>(fill[i]) << 16 | line[i])) * 0x100000001B3ULL;
        SeenRow& seen = _rows_seen[hash & (_rows_seen.size() - 1)];
        const bool alike = seen.count == count && std::equal(fill, fill + count, t.fill_cover.begin() + seen.at) &&
                           std::equal(line, line + count, t.line_cover.begin() + seen.at);
        if (!alike) {
            seen = SeenRow{static_cast<std::uint32_t>(t.fill_cover.size()), count};
            t.fill_cover.insert(t.fill_cover.end(), fill, fill + count);
            t.line_cover.insert(t.line_cover.end(), line, line + count);
            t.fill_cover.resize((t.fill_cover.size() + LANES - 1) / LANES * LANES, 0);
            t.line_cover.resize(t.fill_cover.size(), 0);
        }
        t.spans[static_cast<std::size_t>(place * t.side + j)] =
            Span{static_cast<std::int16_t>(first - t.r), static_cast<std::int16_t>(count), seen.at};
        rows.first = std::min(rows.first, j);
        rows.count = j - rows.first + 1;
    }
    if (rows.count == 0) rows.first = 0;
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
    // A barycentric weight this near 0 puts a centre on the edge: rounding
    // leaves it on either side.
    constexpr double ON_EDGE = 1e-9;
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
                // A centre on an edge that two triangles share is the one's
                // or the other's, never both (as a GPU fills them): on the
                // side its weight grows towards, by the edge's direction.
                bool in = true;
                for (int e = 0; e < 3; ++e) {
                    const double w = tri.dx[e] * x + tri.dy[e] * y + tri.at[e];
                    in &= w > ON_EDGE || (w >= -ON_EDGE && (tri.dx[e] > 0 || (tri.dx[e] == 0 && tri.dy[e] > 0)));
                }
                if (!in) continue;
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

void MarkerLayers::_keep_exact(Tables& t, int fill_idx, int line_width) {
    const ImDrawList& d = _scratch;
    const ImVec2 white = d._Data->TexUvWhitePixel;
    const ImVec4 line_uv = d._Data->TexUvLines[std::min(line_width, IM_DRAWLIST_TEX_LINES_WIDTH_MAX)];
    t.texels = line_width + 2;  // the line's row: a clear texel, line_width solid ones, a clear one
    t.shape.clear();
    t.shape_reach = 0;
    for (const ImDrawVert& v : d.VtxBuffer) {
        t.shape_reach = std::max({t.shape_reach, std::fabs(static_cast<double>(v.pos.x)),
                                  std::fabs(static_cast<double>(v.pos.y))});
        const bool textured = v.uv.x != white.x || v.uv.y != white.y;
        t.shape.push_back(ExactVertex{v.pos, ((v.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0,
                                      textured ? (v.uv.x - line_uv.x) / (line_uv.z - line_uv.x) * t.texels : 0.0,
                                      textured});
    }
    t.shape_idx.assign(d.IdxBuffer.begin(), d.IdxBuffer.end());
    t.fill_idx = static_cast<std::size_t>(fill_idx);
}

// A triangle of a marker's shape, its vertices on the 1/256 pixel (at
// X and Y): which samples it holds, as the GPU fills them, and how much it
// covers there.
struct MarkerLayers::ExactTriangle {
    // Edge p -> q, positive on the triangle's side; a centre on it counts
    // where the triangle lies to its right or above it (the bottom edge,
    // rows counting down: OpenGL's top edge).
    struct Edge {
        long long dx, dy, ox, oy, bias;
        long long at(long long px, long long py) const { return dx * (py - oy) - dy * (px - ox) - bias; }
    };
    int a, b, c;
    Edge ea, eb, ec;  // each the weight of the vertex facing it
    double inv;
    const ExactVertex *va, *vb, *vc;
    bool textured, of_fill;

    // The triangle at t.shape_idx[k]; false where it has no area.
    bool make(const Tables& t, const long long* X, const long long* Y, std::size_t k) {
        const std::vector<int>& idx = t.shape_idx;
        a = idx[k], b = idx[k + 1], c = idx[k + 2];
        long long area = (X[b] - X[a]) * (Y[c] - Y[a]) - (Y[b] - Y[a]) * (X[c] - X[a]);
        if (area == 0) return false;
        if (area < 0) std::swap(b, c), area = -area;
        const auto edge = [&](int p, int q) {
            const long long dx = X[q] - X[p], dy = Y[q] - Y[p];
            return Edge{dx, dy, X[p], Y[p], (-dy > 0 || (dy == 0 && dx < 0)) ? 0 : 1};
        };
        ea = edge(b, c), eb = edge(c, a), ec = edge(a, b);
        inv = 1.0 / static_cast<double>(area);
        va = &t.shape[static_cast<std::size_t>(a)], vb = &t.shape[static_cast<std::size_t>(b)];
        vc = &t.shape[static_cast<std::size_t>(c)];
        textured = t.shape[static_cast<std::size_t>(idx[k])].textured;
        of_fill = k < t.fill_idx;
        return true;
    }
    // Whether it holds the sample at (px, py); if so, what it leaves showing
    // there is multiplied into through.
    bool fill(const Tables& t, long long px, long long py, float& through) const {
        const long long wa = ea.at(px, py), wb = eb.at(px, py), wc = ec.at(px, py);
        if (wa < 0 || wb < 0 || wc < 0) return false;
        // Weights of the vertices, the bias given back.
        const double la = (wa + ea.bias) * inv, lb = (wb + eb.bias) * inv, lc = (wc + ec.bias) * inv;
        double alpha = la * va->alpha + lb * vb->alpha + lc * vc->alpha;
        if (textured) {
            // The texture, filtered between its texels' centres.
            const double s = la * va->texel + lb * vb->texel + lc * vc->texel;
            alpha *= std::clamp(std::min(s - 0.5, t.texels - 0.5 - s), 0.0, 1.0);
        }
        through *= static_cast<float>(1.0 - std::clamp(alpha, 0.0, 1.0));
        return true;
    }
};

bool MarkerLayers::lay_exact(float cx, float cy, const FillGrid& grid) {
    const Tables& t = *_tables;
    constexpr double SUB = 256;
    // A marker whose pixels are all hidden is left out before its vertices
    // are placed: those whose centres lie within its reach (and a pixel) of
    // its centre, row by row.
    {
        const double px = grid.x.px(cx) - _x0, py = grid.y.px(cy) - _y0;
        const double rx = t.shape_reach * grid.x.scale + 1, ry = t.shape_reach * grid.y.scale + 1;
        if (!(std::fabs(px) < 1e9 && std::fabs(py) < 1e9)) return false;
        const int b0 = std::max(_margin, static_cast<int>(std::floor(py - ry))),
                  b1 = std::min(_height - _margin - 1, static_cast<int>(std::ceil(py + ry)));
        bool all_hidden = true;
        for (int j = b0; j <= b1 && all_hidden; ++j) {
            const double dy = std::max(0.0, std::fabs(j + 0.5 - py) - 0.5) / ry;
            const double half = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy)) + 0.5;
            const int a0 = std::max(_margin, static_cast<int>(std::floor(px - half - 0.5)));
            const int a1 = std::min(_width - _margin - 1, static_cast<int>(std::ceil(px + half - 0.5)));
            if (a0 <= a1) all_hidden = span_bits<false>(_hidden.data(), j * _width + a0, a1 - a0 + 1);
        }
        if (all_hidden) return false;
    }
    double box[4];
    if (!_place_vertices(t, cx, cy, grid, box)) return false;
    const double x0 = box[0], x1 = box[1], y0 = box[2], y1 = box[3];
    // The pixels whose centres the marker's box holds, of those painted.
    const long long i0 = std::max<long long>(_margin, static_cast<long long>(std::ceil((x0 - SUB / 2) / SUB)) - _x0);
    const long long i1 =
        std::min<long long>(_width - _margin - 1, static_cast<long long>(std::floor((x1 - SUB / 2) / SUB)) - _x0);
    const long long j0 = std::max<long long>(_margin, static_cast<long long>(std::ceil((y0 - SUB / 2) / SUB)) - _y0);
    const long long j1 =
        std::min<long long>(_height - _margin - 1, static_cast<long long>(std::floor((y1 - SUB / 2) / SUB)) - _y0);
    if (i0 > i1 || j0 > j1) return false;
    const int w = static_cast<int>(i1 - i0 + 1), h = static_cast<int>(j1 - j0 + 1);
    _fill_exact(t, i0, i1, j0, j1, Samples{_x0 * 256LL + 128, 256, _y0 * 256LL + 128, 256}, true);
    return _lay_cover(static_cast<int>(i0), static_cast<int>(j0), w, h, _through_fill.data(), _through_line.data());
}

bool MarkerLayers::_place_vertex(const Tables& t, std::size_t k, float cx, float cy, const FillGrid& grid) {
    // The centre moved in single precision, as the draw list's copies are,
    // then on the 1/256 pixel.
    const float ux = cx + t.shape[k].at.x, uy = cy + t.shape[k].at.y;
    const double px = round_half_away(grid.x.px(ux) * 256.0), py = round_half_away(grid.y.px(uy) * 256.0);
    if (!(std::fabs(px) < 1e12 && std::fabs(py) < 1e12)) return false;
    _exact_x[k] = static_cast<long long>(px);
    _exact_y[k] = static_cast<long long>(py);
    return true;
}

bool MarkerLayers::_place_vertices(const Tables& t, float cx, float cy, const FillGrid& grid, double box[4]) {
    const std::size_t nv = t.shape.size();
    _exact_x.resize(nv);
    _exact_y.resize(nv);
    long long x0 = LLONG_MAX, x1 = LLONG_MIN, y0 = LLONG_MAX, y1 = LLONG_MIN;
    for (std::size_t k = 0; k < nv; ++k) {
        if (!_place_vertex(t, k, cx, cy, grid)) return false;
        x0 = std::min(x0, _exact_x[k]), x1 = std::max(x1, _exact_x[k]);
        y0 = std::min(y0, _exact_y[k]), y1 = std::max(y1, _exact_y[k]);
    }
    box[0] = static_cast<double>(x0), box[1] = static_cast<double>(x1);
    box[2] = static_cast<double>(y0), box[3] = static_cast<double>(y1);
    return true;
}

bool MarkerLayers::settles(std::uint64_t where, double cx, double cy, const FillGrid& grid) {
    const Tables& t = *_tables;
    if (where == NOWHERE || t.unsure.empty() || !_ordered) return true;
    // The place spot() found, before places alike are shared.
    const double gx = grid.x.px(cx) - _x0, gy = grid.y.px(cy) - _y0;
    const int ci = static_cast<int>(gx), cj = static_cast<int>(gy);
    const int qx = std::min(_steps - 1, static_cast<int>((gx - ci) * _steps));
    const int qy = std::min(_steps - 1, static_cast<int>((gy - cj) * _steps));
    // Pixels hidden show nothing that could differ: in a dense scatter laid
    // from the top down, nearly all of a marker's. Those are passed over
    // first, the marker's pixel known from `where`, from the place's record
    // that spot() read.
    const auto pixel = static_cast<std::ptrdiff_t>(where >> t.place_bits);
    const std::ptrdiff_t width = _width;
    const std::uint64_t* const hidden = _hidden.data();
    const auto open_at = [&](int dx, int dy) {
        const auto p = static_cast<std::size_t>(pixel + dy * width + dx);
        return !((hidden[p >> 6] >> (p & 63)) & 1);
    };
    const std::uint32_t* const record = t.alike.data() + static_cast<std::size_t>(qy * _steps + qx) * PLACE_WORDS;
    std::uint64_t codes;
    std::memcpy(&codes, record + 2, sizeof codes);
    const auto count = static_cast<std::size_t>(codes >> (NEAR_BITS * NEAR)), near = std::min(count, NEAR);
    std::size_t k = 0;
    for (; k < near; ++k) {
        const auto code = static_cast<int>((codes >> (NEAR_BITS * k)) & ((1 << NEAR_BITS) - 1));
        if (open_at((code & ((1 << NEAR_BITS / 2) - 1)) - NEAR_ZERO, (code >> NEAR_BITS / 2) - NEAR_ZERO)) break;
    }
    _settling.clear();
    if (k == count) return true;
    // The place's pixels, each followed by its triangles, from the first
    // that shows on.
    const std::uint32_t* u = t.unsure.data() + record[1];
    const std::uint32_t pixels = *u++;
    const auto dx = [](const std::uint32_t* v) { return static_cast<int>(static_cast<std::int8_t>(*v & 0xFF)); };
    const auto dy = [](const std::uint32_t* v) { return static_cast<int>(static_cast<std::int8_t>((*v >> 8) & 0xFF)); };
    const auto next = [](const std::uint32_t* v) { return v + 2 + (*v >> 16); };
    std::uint32_t n = 0;
    for (; n < k; ++n) u = next(u);
    if (k == near)
        for (; n < pixels && !open_at(dx(u), dy(u)); ++n) u = next(u);
    if (n == pixels) return true;
    // The vertices of the triangles that may cover a pixel still showing,
    // placed about the marker's centre as they are first asked for.
    if (++_placing == 0) _placed.assign(_placed.size(), 0), _placing = 1;
    _placed.resize(t.shape.size(), 0);
    _exact_x.resize(t.shape.size());
    _exact_y.resize(t.shape.size());
    const auto fx = static_cast<float>(cx), fy = static_cast<float>(cy);
    for (; n < pixels; ++n, u = next(u)) {
        const int i = ci + dx(u), j = cj + dy(u);
        // Pixels not painted show nothing either.
        if (i < _margin || j < _margin || i >= _width - _margin || j >= _height - _margin || !open_at(dx(u), dy(u)))
            continue;
        // The pixel's centre, filled by its triangles alone, in their order,
        // their vertices placed as they are first asked for. A part found
        // to cover it in full covers it so whatever else of it does (what
        // shows only shrinks): its other triangles are passed over.
        const std::uint32_t* tris = u + 2;
        const std::uint32_t count_tris = *u >> 16;
        const long long px = (_x0 + i) * 256LL + 128, py = (_y0 + j) * 256LL + 128;
        float fill = 1.0f, line = 1.0f;
        for (std::uint32_t m = 0; m < count_tris; ++m) {
            float& through = tris[m] < t.fill_idx ? fill : line;
            if (cover_of(through) == 65535) continue;
            for (std::size_t e = 0; e < 3; ++e) {
                const auto v = static_cast<std::size_t>(t.shape_idx[tris[m] + e]);
                if (_placed[v] == _placing) continue;
                if (!_place_vertex(t, v, fx, fy, grid)) return true;  // (never for a centre in the grid)
                _placed[v] = _placing;
            }
            ExactTriangle tri;
            if (tri.make(t, _exact_x.data(), _exact_y.data(), tris[m])) tri.fill(t, px, py, through);
        }
        if (cover_of(fill) != (u[1] & 0xFFFF) || cover_of(line) != u[1] >> 16) {
            const auto p = static_cast<std::size_t>(j) * static_cast<std::size_t>(_width) + static_cast<std::size_t>(i);
            _settling.push_back(Settled{p, i, j, fill, line, 0, 0, false});
        }
    }
    return _settling.empty();
}

bool MarkerLayers::lay_settled(std::uint64_t where) {
    // The tables lay the marker but at the pixels settled otherwise: what
    // shows through those is taken as nothing while they lay, so that they
    // take nothing of it, and given back. Then those are laid as the
    // marker's centre fills them.
    for (Settled& s : _settling) {
        s.through = _through[s.p];
        s.share = _line_share[s.p];
        s.hidden = (_hidden[s.p >> 6] >> (s.p & 63)) & 1;
        _through[s.p] = 0;
    }
    bool shows = lay(where);
    for (const Settled& s : _settling) {
        _through[s.p] = s.through;
        _line_share[s.p] = s.share;
        if (!s.hidden) _hidden[s.p >> 6] &= ~(1ULL << (s.p & 63));
    }
    for (const Settled& s : _settling) shows |= _lay_cover(s.i, s.j, 1, 1, &s.fill, &s.line);
    return shows;
}

void MarkerLayers::_fill_exact(const Tables& t, long long i0, long long i1, long long j0, long long j1,
                               const Samples& at, bool skip_hidden) {
    // Sample (i, j) lies at at.x0 + i at.dx, at.y0 + j at.dy (1/256 pixel):
    // the first of those in [a, b], and the last.
    const auto first_x = [&](double a) { return static_cast<long long>(std::ceil((a - at.x0) / at.dx)); };
    const auto last_x = [&](double b) { return static_cast<long long>(std::floor((b - at.x0) / at.dx)); };
    const auto first_y = [&](double a) { return static_cast<long long>(std::ceil((a - at.y0) / at.dy)); };
    const auto last_y = [&](double b) { return static_cast<long long>(std::floor((b - at.y0) / at.dy)); };
    const int w = static_cast<int>(i1 - i0 + 1);
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(j1 - j0 + 1);
    _through_fill.assign(pixels, 1.0f);
    _through_line.assign(pixels, 1.0f);
    const long long* X = _exact_x.data();
    const long long* Y = _exact_y.data();
    for (std::size_t k = 0; k + 2 < t.shape_idx.size(); k += 3) {
        ExactTriangle tri;
        if (!tri.make(t, X, Y, k)) continue;
        const int a = tri.a, b = tri.b, c = tri.c;
        float* through = (tri.of_fill ? _through_fill : _through_line).data();
        const long long tx0 = std::max(i0, first_x(static_cast<double>(std::min({X[a], X[b], X[c]}))));
        const long long tx1 = std::min(i1, last_x(static_cast<double>(std::max({X[a], X[b], X[c]}))));
        const long long ty0 = std::max(j0, first_y(static_cast<double>(std::min({Y[a], Y[b], Y[c]}))));
        const long long ty1 = std::min(j1, last_y(static_cast<double>(std::max({Y[a], Y[b], Y[c]}))));
        // A triangle over pixels all hidden changes nothing (in a dense
        // scatter in x order, most of each marker lies under those laid).
        bool all_hidden = skip_hidden;
        for (long long j = ty0; j <= ty1 && all_hidden && tx0 <= tx1; ++j)
            all_hidden = span_bits<false>(_hidden.data(), static_cast<int>(j * _width + tx0), static_cast<int>(tx1 - tx0 + 1));
        if (all_hidden) continue;
        for (long long j = ty0; j <= ty1; ++j) {
            const long long py = at.y0 + j * at.dy;
            // The row's pixels between the edges, a pixel wider either way
            // for rounding: the edges decide each one exactly.
            double lo = -INF, hi = INF;
            for (const ExactTriangle::Edge* e : {&tri.ea, &tri.eb, &tri.ec}) {
                if (e->dy == 0) continue;
                const double cross = static_cast<double>(e->ox) +
                                     static_cast<double>(e->dx) * static_cast<double>(py - e->oy) / static_cast<double>(e->dy);
                if (e->dy < 0)
                    lo = std::max(lo, cross);
                else
                    hi = std::min(hi, cross);
            }
            if (lo > hi + static_cast<double>(at.dx)) continue;
            const long long from = std::max(tx0, first_x(lo) - 1);
            const long long to = std::min(tx1, last_x(hi) + 1);
            for (long long i = from; i <= to; ++i)
                tri.fill(t, at.x0 + i * at.dx, py, through[static_cast<std::size_t>((j - j0) * w + (i - i0))]);
        }
    }
}

bool MarkerLayers::_lay_cover(int x, int y, int w, int h, const float* through_fill, const float* through_line) {
    const Tables& t = *_tables;
    std::uint64_t* hidden = _hidden.data();
    bool shows = false;
    for (int j = 0; j < h; ++j) {
        const std::size_t row = static_cast<std::size_t>(y + j) * static_cast<std::size_t>(_width);
        std::uint64_t* touched = _touched.data() + static_cast<std::size_t>(y + j) * _touched_words;
        for (int i = 0; i < w; ++i) {
            const std::size_t p = row + static_cast<std::size_t>(x + i);
            if ((hidden[p >> 6] >> (p & 63)) & 1) continue;
            const std::size_t k = static_cast<std::size_t>(j * w + i);
            if (through_fill[k] >= 1.0f && through_line[k] >= 1.0f) continue;
            const double f = level(t.fill_alpha, cover_of(through_fill[k]));
            const double l = level(t.line_alpha, cover_of(through_line[k]));
            const double taken = 1.0 - (1.0 - f) * (1.0 - l);
            if (!(taken > 0)) continue;
            shows = true;
            const unsigned through = _through[p];
            const unsigned amount = (through * part(taken)) >> 16;
            if (_ordered)
                _line_share[p] = static_cast<std::uint16_t>(
                    std::min(65535u, _line_share[p] + ((amount * part(l / taken)) >> 16)));
            _through[p] = static_cast<std::uint16_t>(through - amount);
            if (through - amount < HIDDEN) hidden[p >> 6] |= 1ULL << (p & 63);
            const int block = (x + i) / BLOCK;
            touched[block >> 6] |= 1ULL << (block & 63);
        }
    }
    return shows;
}

bool MarkerLayers::begin(int x0, int y0, int w, int h, ImU32 fill, ImU32 outline, bool ordered) {
    if (!_tables || w <= 0 || h <= 0) return false;
    _r = _tables->r;
    _steps = _tables->steps;
    _alike = _tables->alike.empty() ? nullptr : _tables->alike.data();
    _alike_stride = _tables->alike_stride;
    // Room for the marker's pixels about any centre that can show, and for
    // a span's padding.
    const int margin = 2 * _r + 2 + LANES;
    const long long pw = w + 2LL * margin, ph = h + 2LL * margin;
    if (pw * ph > MAX_PIXELS) return false;
    const std::size_t pixels = static_cast<std::size_t>(pw * ph);
    // Each kind of item keeps its own pixels (two colours what shows through
    // and what outlines add, one colour the logarithms); those kept are
    // clear but where the last item laid.
    const bool kept_through = _through.size() == pixels, kept_logs = _logs.size() == pixels;
    if (pw == _width && ph == _height) {
        for (int y = 0; y < _height; ++y) {
            const std::uint64_t* row = _touched.data() + static_cast<std::size_t>(y) * _touched_words;
            for (std::size_t w = 0; w < _touched_words; ++w) {
                for (std::uint64_t bits = row[w]; bits; bits &= bits - 1) {
                    const int x = static_cast<int>((w * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * BLOCK);
                    const int count = std::min(BLOCK, _width - x);
                    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) +
                                           static_cast<std::size_t>(x);
                    if (kept_through) {
                        std::fill_n(_through.data() + at, count, CLEAR);
                        std::fill_n(_line_share.data() + at, count, 0);
                        clear_bits(_hidden.data(), at, count);
                    }
                    if (kept_logs) std::fill_n(_logs.data() + at, count, 0);
                }
            }
        }
    } else {
        _through.clear();
        _line_share.clear();
        _hidden.clear();
        _logs.clear();
    }
    if (ordered && _through.size() != pixels) {
        _through.assign(pixels, CLEAR);
        _line_share.assign(pixels, 0);
        _hidden.assign((pixels + 63) / 64, 0);
    }
    if (!ordered && _logs.size() != pixels) _logs.assign(pixels, 0);
    _pending.clear();
    _places_laid = 0;
    _row_segments = static_cast<int>((pw >> TILE_COLUMNS_SHIFT) + 1);
    _row_logs.assign(static_cast<std::size_t>(ph) * static_cast<std::size_t>(_row_segments), 0);
    _x0 = x0 - margin;
    _y0 = y0 - margin;
    _width = static_cast<int>(pw);
    _height = static_cast<int>(ph);
    _margin = margin;
    _ordered = ordered;
    _touched_words = static_cast<std::size_t>((_width + BLOCK * 64 - 1) / (BLOCK * 64));
    _touched.assign(_touched_words * static_cast<std::size_t>(_height) + 1, 0);  // a word after the last row's
    _all_hidden.assign(ALL_HIDDEN_KEPT, NOWHERE);
    _far_pixels = ordered && (rows_first == RowsFirst::Always || (rows_first == RowsFirst::WherePays && _past_caches()));
    auto rgb = [](ImU32 c, float* out) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<float>((c >> (8 * k)) & 0xFF);
    };
    rgb(fill, _fill_rgb);
    rgb(outline, _line_rgb);
    _fill_rgb32 = fill & ~IM_COL32_A_MASK;
    const int fill_alpha = static_cast<int>((fill >> IM_COL32_A_SHIFT) & 0xFF);
    const int line_alpha = static_cast<int>((outline >> IM_COL32_A_SHIFT) & 0xFF);
    // The tables' parts for these alphas, kept with them for the next frame.
    Tables& t = _kept[static_cast<std::size_t>(_tables - _kept.data())];
    if (t.fill_alpha != fill_alpha || t.line_alpha != line_alpha || t.ordered != ordered) {
        t.fill_alpha = fill_alpha;
        t.line_alpha = line_alpha;
        t.ordered = ordered;
        t.taken.resize(ordered ? 2 * t.fill_cover.size() + TAKEN_ALIGN : 0);
        std::uint16_t* const taken_at = ordered ? _aligned(t.taken) : nullptr;
        t.log_steps.clear();
        t.most_log = 0;
        std::size_t covered = 0, hidden = 0;
        for (std::size_t k = 0; k < t.fill_cover.size(); ++k) {
            // The outline laid over the fill takes l, and f of the rest; of
            // that, l is the outline's.
            const double f = level(fill_alpha, t.fill_cover[k]), l = level(line_alpha, t.line_cover[k]);
            const double taken = 1.0 - (1.0 - f) * (1.0 - l);
            if (ordered) {
                const std::size_t at = k / LANES * 2 * LANES + k % LANES;
                taken_at[at] = part(taken);
                taken_at[at + LANES] = part(taken > 0 ? l / taken : 0.0);
                // (What one layer leaves of a clear pixel, as the lanes kernel takes it.)
                covered += taken_at[at] > 0;
                hidden += CLEAR - ((CLEAR * static_cast<unsigned>(taken_at[at])) >> 16) < HIDDEN;
            } else {
                // What the marker leaves showing, as a logarithm (kept in taken's place till the pieces are made).
                const double halvings = std::min(-std::log2(std::max(1.0 - taken, 0.0)), double{LOG_SOLID});
                t.log_steps.push_back(static_cast<std::uint32_t>(std::lround(halvings * LOG_ONE)));
                t.most_log = std::max(t.most_log, t.log_steps.back());
            }
        }
        if (!ordered) _make_log_pieces(t);
        t.hidden_at_once = covered > 0 ? static_cast<double>(hidden) / static_cast<double>(covered) : 0.0;
    }
    return true;
}

void MarkerLayers::_make_log_pieces(Tables& t) {
    t.logs_made = ++_logs_made;
    // Each row's span as the changes from pixel to pixel of what it takes:
    // the first pixel's, the changes across, and the last's taken back after
    // it. The inside takes alike: no change, left out where it is long.
    const std::vector<std::uint32_t> logs = std::move(t.log_steps);
    t.log_steps.clear();
    t.log_pieces.assign(t.spans.size() * 2, Span{0, 0, 0});
    std::vector<std::uint32_t> steps;
    auto piece = [&](int from, int a, int b) {
        const Span p{static_cast<std::int16_t>(from + a), static_cast<std::int16_t>(b - a),
                     static_cast<std::uint32_t>(t.log_steps.size())};
        t.log_steps.insert(t.log_steps.end(), steps.begin() + a, steps.begin() + b);
        t.log_steps.resize((t.log_steps.size() + LANES - 1) / LANES * LANES, 0);
        return p;
    };
    // Spans that share their coverage share their pieces: per coverage (a
    // multiple of LANES on), the first span of it.
    std::vector<std::size_t> first_of(logs.size() / LANES + 1, t.spans.size());
    for (std::size_t k = 0; k < t.spans.size(); ++k) {
        const Span& s = t.spans[k];
        if (s.count == 0) continue;
        std::size_t& first = first_of[s.at / LANES];
        if (first < k) {
            const int moved = s.from - t.spans[first].from;
            for (int q = 0; q < 2; ++q) {
                Span p = t.log_pieces[2 * first + static_cast<std::size_t>(q)];
                p.from = static_cast<std::int16_t>(p.from + moved);
                t.log_pieces[2 * k + static_cast<std::size_t>(q)] = p;
            }
            continue;
        }
        first = k;
        steps.assign(static_cast<std::size_t>(s.count) + 1, 0);
        std::uint32_t before = 0;
        for (int i = 0; i < s.count; ++i) {
            const std::uint32_t here = logs[s.at + static_cast<std::size_t>(i)];
            steps[static_cast<std::size_t>(i)] = here - before;  // mod 2^32, as the sums are kept
            before = here;
        }
        steps[static_cast<std::size_t>(s.count)] = 0u - before;
        // The longest run without change inside the span.
        int gap_from = 0, gap_to = 0;
        for (int i = 1; i < s.count;) {
            if (steps[static_cast<std::size_t>(i)] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < s.count && steps[static_cast<std::size_t>(j)] == 0) ++j;
            if (j - i > gap_to - gap_from) gap_from = i, gap_to = j;
            i = j;
        }
        const int end = s.count + 1;
        if (gap_to - gap_from >= LOG_GAP) {
            t.log_pieces[2 * k] = piece(s.from, 0, gap_from);
            t.log_pieces[2 * k + 1] = piece(s.from, gap_to, end);
        } else {
            t.log_pieces[2 * k] = piece(s.from, 0, end);
        }
    }
}

const std::vector<std::uint8_t>& MarkerLayers::_alpha_of_logs() {
    // From LOG_SOLID halvings on the alpha is 255; below, that of the
    // middle of each step, as _row_colours takes what shows through.
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> a((static_cast<std::size_t>(LOG_SOLID) << LOG_BITS) >> LOG_ALPHA_SHIFT);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double halvings = (static_cast<double>(i) + 0.5) * (1 << LOG_ALPHA_SHIFT) / LOG_ONE;
            const double painted = 1.0 - std::exp2(-halvings);
            a[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(painted * 255.0 + 0.5), 0, 255));
        }
        a.back() = 255;
        return a;
    }();
    return table;
}

void MarkerLayers::_cap_logs(int y) {
    // Outside the columns markers changed the sum is 0 (each marker's row
    // takes back after its last pixel what it added): so it stays capped.
    std::uint32_t* row = _logs.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(_width);
    std::uint32_t sum = 0, before = 0;
    const int from = std::max(0, _row_from[static_cast<std::size_t>(y)]);
    const int to = std::min(_width, _row_to[static_cast<std::size_t>(y)]);
    for (int x = from; x < to; ++x) {
        sum += row[x];
        const std::uint32_t capped = std::min(sum, LOG_CAP);
        row[x] = capped - before;
        before = capped;
    }
    std::fill_n(_row_logs.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(_row_segments), _row_segments,
                LOG_CAP);
}

static_assert((MarkerLayers::NOWHERE >> 1) > 0 && (1LL << 25) << 14 <= 1LL << 40,
              "a pixel and its place (MAX_PIXELS, FINE_STEPS) fit below a pending marker's count");

void MarkerLayers::_lay_pending() {
    // A counting sort of the markers by tile, then each tile laid.
    const std::size_t across = static_cast<std::size_t>((_width >> TILE_COLUMNS_SHIFT) + 1);
    const std::size_t tiles = across * static_cast<std::size_t>((_height >> TILE_ROWS_SHIFT) + 1);
    const int place_bits = _tables->place_bits;
    // (Pixels number below MAX_PIXELS: 32-bit division, several times faster.)
    const auto width = static_cast<std::uint32_t>(_width);
    auto tile = [&](std::uint64_t entry) {
        const auto pixel = static_cast<std::uint32_t>((entry & PENDING_WHERE) >> place_bits);
        const std::uint32_t y = pixel / width, x = pixel - y * width;
        return (y >> TILE_ROWS_SHIFT) * across + (x >> TILE_COLUMNS_SHIFT);
    };
    _tile_starts.assign(tiles + 1, 0);
    for (const std::uint64_t e : _pending) ++_tile_starts[tile(e) + 1];
    for (std::size_t k = 1; k <= tiles; ++k) _tile_starts[k] += _tile_starts[k - 1];
    _sorted.resize(_pending.size());
    for (const std::uint64_t e : _pending) _sorted[_tile_starts[tile(e)]++] = e;
    _pending.clear();
    _row_from.assign(static_cast<std::size_t>(_height), _width);
    _row_to.assign(static_cast<std::size_t>(_height), 0);
    _make_log_blocks();
    // (Each tile's start has moved to its end.)
    for (std::size_t t = 0, begin = 0; t < tiles; begin = _tile_starts[t++]) {
        if (begin < _tile_starts[t])
            _lay_tile(begin, _tile_starts[t], static_cast<int>(t / across) << TILE_ROWS_SHIFT,
                      static_cast<int>(t % across));
    }
}

void MarkerLayers::_make_log_blocks() {
    const Tables& tab = *_tables;
    if (_blocks_of == &tab && _blocks_made == tab.logs_made && _blocks_width == _width) return;
    _blocks_of = &tab;
    _blocks_made = tab.logs_made;
    _blocks_width = _width;
    const std::size_t places = tab.rows.size();
    _log_block_to.clear();
    _log_block_steps.clear();
    _log_block_starts.resize(places + 1);
    for (std::size_t place = 0; place < places; ++place) {
        _log_block_starts[place] = static_cast<std::uint32_t>(_log_block_to.size());
        const Rows rows = tab.rows[place];
        for (int row = 0; row < rows.count; ++row) {
            const std::size_t k = place * static_cast<std::size_t>(tab.side) + static_cast<std::size_t>(rows.first + row);
            const std::int32_t down = (rows.first + row - _r) * _width;
            for (std::size_t q = 0; q < 2; ++q) {
                const Span p = tab.log_pieces[2 * k + q];
                // (A piece is padded to LANES changes: its blocks of none add nothing.)
                for (int c = 0; c < p.count; c += LOG_BLOCK) {
                    const auto* from = tab.log_steps.data() + p.at + static_cast<std::uint32_t>(c);
                    if (std::all_of(from, from + LOG_BLOCK, [](std::uint32_t step) { return step == 0; })) continue;
                    _log_block_to.push_back(down + p.from + c);
                    _log_block_steps.insert(_log_block_steps.end(), from, from + LOG_BLOCK);
                }
            }
        }
    }
    _log_block_starts[places] = static_cast<std::uint32_t>(_log_block_to.size());
}

std::size_t MarkerLayers::_merge_places(std::size_t begin, std::size_t end, int y0) {
    // Few pixels, many markers: as many as twice the places a pixel has,
    // so that at least half of them share their place with another. Tiles
    // of markers spread out are found so within their first few pixels.
    const Tables& tab = *_tables;
    const std::size_t places = tab.rows.size(), entries = end - begin;
    if (entries < 2 * places) return end;
    const int place_bits = tab.place_bits;
    const auto width = static_cast<std::uint32_t>(_width);
    const auto first_pixel = static_cast<std::uint32_t>((_sorted[begin] & PENDING_WHERE) >> place_bits);
    const std::uint32_t x0 = first_pixel % width >> TILE_COLUMNS_SHIFT << TILE_COLUMNS_SHIFT;
    // A pixel of the tile, numbered from its first row and column.
    auto in_tile = [&](std::uint64_t e) {
        const auto pixel = static_cast<std::uint32_t>((e & PENDING_WHERE) >> place_bits);
        const std::uint32_t y = pixel / width;
        return (y - static_cast<std::uint32_t>(y0)) << TILE_COLUMNS_SHIFT | (pixel - y * width - x0);
    };
    constexpr std::uint16_t NONE = 0xFFFF;
    _tile_slot.resize(std::size_t{1} << (TILE_ROWS_SHIFT + TILE_COLUMNS_SHIFT), NONE);
    _slot_pixel.clear();
    // The tile's slots left as they were found: none.
    auto clear_slots = [&] {
        for (const std::uint32_t pixel : _slot_pixel) _tile_slot[in_tile(std::uint64_t{pixel} << place_bits)] = NONE;
    };
    for (std::size_t k = begin; k < end; ++k) {
        std::uint16_t& slot = _tile_slot[in_tile(_sorted[k])];
        if (slot != NONE) continue;
        if ((_slot_pixel.size() + 1) * places * 2 > entries) {
            clear_slots();
            return end;
        }
        slot = static_cast<std::uint16_t>(_slot_pixel.size());
        _slot_pixel.push_back(static_cast<std::uint32_t>((_sorted[k] & PENDING_WHERE) >> place_bits));
    }
    // A count per pixel and place; the tile's entries made one a place.
    _place_counts.assign(_slot_pixel.size() * places, 0);
    const std::uint64_t place_mask = (1ULL << place_bits) - 1;
    for (std::size_t k = begin; k < end; ++k) {
        const std::uint64_t e = _sorted[k];
        _place_counts[_tile_slot[in_tile(e)] * places + (e & place_mask)] += e >> PENDING_COUNT_SHIFT;
    }
    constexpr std::uint64_t MOST = (1ULL << (64 - PENDING_COUNT_SHIFT)) - 1;
    std::size_t out = begin;
    for (std::size_t slot = 0; slot < _slot_pixel.size(); ++slot) {
        const std::uint64_t pixel = static_cast<std::uint64_t>(_slot_pixel[slot]) << place_bits;
        for (std::size_t place = 0; place < places; ++place) {
            // (Never more entries than there were: each count came of one at least.)
            std::uint64_t count = _place_counts[slot * places + place];
            for (; count > 0; count -= std::min(count, MOST))
                _sorted[out++] = pixel | place | std::min(count, MOST) << PENDING_COUNT_SHIFT;
        }
    }
    clear_slots();
    return out;
}

void MarkerLayers::_lay_tile(std::size_t begin, std::size_t end, int y0, int column) {
    end = _merge_places(begin, end, y0);
    _places_laid += end - begin;
    // The rows the tile's markers may reach, [y0 - r, y0 + TILE_ROWS + r),
    // with the most they add to each and the columns they change. Where
    // every such row, capped if need be, can take that, its markers are
    // laid at once, without a look at their rows; else (opaque markers
    // crowding a row, or a great many at a place) as many at once as their
    // rows can take, rows capped between.
    const Tables& tab = *_tables;
    const int place_bits = tab.place_bits;
    const auto width = static_cast<std::uint32_t>(_width);
    auto row_of = [&](std::uint64_t e) {
        const auto pixel = static_cast<std::uint32_t>((e & PENDING_WHERE) >> place_bits);
        return static_cast<std::size_t>(pixel / width - static_cast<std::uint32_t>(y0));
    };
    auto adds = [&](std::uint64_t e) {
        return std::min<std::uint64_t>((e >> PENDING_COUNT_SHIFT) * tab.most_log, LOG_CAP);
    };
    // What they add is kept per row and tile column of the sums (a
    // marker's pixels reach the columns either side of its tile's where
    // they lie within r of its edge; all of those it may reach, where r is
    // a tile's width or more): a row is capped where the columns it holds
    // have no room, not as soon as all of its markers might.
    std::array<std::array<std::uint64_t, TILE_ROWS>, 3> most{};  // the columns before the tile's, its own, after
    std::array<int, TILE_ROWS> from, to;
    from.fill(_width);
    to.fill(0);
    const int x0 = column << TILE_COLUMNS_SHIFT;
    const bool near = _r < (1 << TILE_COLUMNS_SHIFT);
    const int reach_before = near ? x0 + _r : INT_MAX, reach_after = near ? x0 + (1 << TILE_COLUMNS_SHIFT) - _r : INT_MIN;
    for (std::size_t k = begin; k < end; ++k) {
        const std::uint64_t e = _sorted[k];
        const auto pixel = static_cast<std::uint32_t>((e & PENDING_WHERE) >> place_bits);
        const std::uint32_t y = pixel / width;
        const int x = static_cast<int>(pixel - y * width);
        const std::size_t j = y - static_cast<std::uint32_t>(y0);
        const std::uint64_t a = adds(e);
        most[0][j] += x < reach_before ? a : 0;
        most[1][j] += a;
        most[2][j] += x >= reach_after ? a : 0;
        from[j] = std::min(from[j], x);
        to[j] = std::max(to[j], x);
    }
    // The tile columns of sums its markers reach, and what each takes of `most`.
    const int reach_first = near ? std::max(0, column - 1) : std::max(0, (x0 - _r) >> TILE_COLUMNS_SHIFT);
    const int reach_last = near ? std::min(_row_segments - 1, column + 1)
                                : std::min(_row_segments - 1, (x0 + (1 << TILE_COLUMNS_SHIFT) - 1 + _r) >> TILE_COLUMNS_SHIFT);
    const auto most_of = [&](int segment) {
        return most[segment == column ? 1 : !near ? 1 : segment < column ? 0 : 2].data();
    };
    const int top = y0 - _r;
    for (int j = 0; j < TILE_ROWS; ++j) {
        if (to[j] < from[j]) continue;
        // A marker's pixels lie within r of its centre's, and its changes
        // end on the pixel after its last. The blocks of pixels they change
        // are marked here, tile by tile, to paint and clear them alone: a
        // curve crosses a row at a few places far apart.
        const int a = from[j] - _r, b = to[j] + _r + 2;
        for (int i = j; i <= j + 2 * _r; ++i) {
            const auto y = static_cast<std::size_t>(top + i);
            _row_from[y] = std::min(_row_from[y], a);
            _row_to[y] = std::max(_row_to[y], b);
            std::uint64_t* touched = _touched.data() + y * _touched_words;
            for (int block = a / BLOCK; block <= (b - 1) / BLOCK; ++block)
                touched[block >> 6] |= 1ULL << (block & 63);
        }
    }
    auto lay = [&](std::size_t k0, std::size_t k1) {
        for (std::size_t k = k0; k < k1; ++k) {
            const std::uint64_t e = _sorted[k];
            _lay_logs(e & PENDING_WHERE, static_cast<int>(e >> PENDING_COUNT_SHIFT));
        }
    };
    if (_make_room(most_of, reach_first, reach_last, top)) return lay(begin, end);
    // Else the markers taken in turn, what they add to each of their rows
    // kept, and laid up to one whose rows have no room for it: then the
    // row is capped.
    const std::uint64_t place_mask = (1ULL << place_bits) - 1;
    // (What the rows' columns the tile reaches hold, at most, taken as
    // what each of them holds.)
    const int band = TILE_ROWS + 2 * _r;
    _band_logs.assign(static_cast<std::size_t>(band), 0);
    std::uint64_t* const row_logs = _band_logs.data();
    // (Rows the markers reach lie inside: those of the band beyond may not.)
    const int inside_from = std::max(0, -top), inside_to = std::min(band, _height - top);
    for (int i = inside_from; i < inside_to; ++i) {
        const std::uint64_t* held = _row_logs.data() + static_cast<std::size_t>(top + i) * static_cast<std::size_t>(_row_segments);
        for (int segment = reach_first; segment <= reach_last; ++segment) row_logs[i] = std::max(row_logs[i], held[segment]);
    }
    _tile_logs.resize(static_cast<std::size_t>(band));
    std::uint64_t* const adding = _tile_logs.data();
    std::fill_n(adding, band, 0);
    std::size_t laid = begin;
    auto take = [&](std::size_t k) {
        for (int i = 0; i < band; ++i) row_logs[i] += adding[i];
        std::fill_n(adding, band, 0);
        lay(laid, k);
        laid = k;
    };
    for (std::size_t k = begin; k < end; ++k) {
        const std::uint64_t e = _sorted[k];
        const std::uint64_t add = adds(e);
        const Rows rows = tab.rows[static_cast<std::size_t>(e & place_mask)];
        const int first = static_cast<int>(row_of(e)) + rows.first;
        for (int i = first; i < first + rows.count; ++i) {
            if (row_logs[i] + adding[i] + add <= LOG_ROOM) continue;
            take(k);
            _cap_logs(top + i);
            row_logs[i] = LOG_CAP;
        }
        for (int i = first; i < first + rows.count; ++i) adding[i] += add;
    }
    take(end);
    for (int i = inside_from; i < inside_to; ++i) {
        std::uint64_t* held = _row_logs.data() + static_cast<std::size_t>(top + i) * static_cast<std::size_t>(_row_segments);
        for (int segment = reach_first; segment <= reach_last; ++segment) held[segment] = row_logs[i];
    }
}

template <class MostOf>
bool MarkerLayers::_make_room(const MostOf& most_of, int first, int last, int top) {
    const int band = TILE_ROWS + 2 * _r;
    const auto segments = static_cast<std::size_t>(last - first + 1);
    // Per tile column reached, per row: what the markers add.
    _tile_logs.assign(segments * static_cast<std::size_t>(band), 0);
    for (int segment = first; segment <= last; ++segment) {
        const std::uint64_t* most = most_of(segment);
        std::uint64_t* adds = _tile_logs.data() + static_cast<std::size_t>(segment - first) * static_cast<std::size_t>(band);
        for (int j = 0; j < TILE_ROWS; ++j)
            if (most[j])
                for (int i = j; i <= j + 2 * _r; ++i) adds[i] += most[j];
    }
    for (const std::uint64_t add : _tile_logs)
        if (LOG_CAP + add > LOG_ROOM) return false;
    for (int i = 0; i < band; ++i) {
        // (Rows the markers reach lie inside: those of the band beyond may not.)
        bool adds = false;
        for (std::size_t s = 0; s < segments; ++s) adds |= _tile_logs[s * static_cast<std::size_t>(band) + static_cast<std::size_t>(i)] > 0;
        if (!adds) continue;
        const int y = top + i;
        std::uint64_t* held = _row_logs.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(_row_segments);
        bool full = cap_each_tile;
        for (std::size_t s = 0; s < segments; ++s)
            full |= held[first + static_cast<int>(s)] + _tile_logs[s * static_cast<std::size_t>(band) + static_cast<std::size_t>(i)] > LOG_ROOM;
        if (full) _cap_logs(y);
        for (std::size_t s = 0; s < segments; ++s)
            held[first + static_cast<int>(s)] += _tile_logs[s * static_cast<std::size_t>(band) + static_cast<std::size_t>(i)];
    }
    return true;
}

// Adds the changes of a piece of a marker's row, padded to a multiple of
// LANES, to the sums of a row's logarithms (mod 2^32); in SSE2 where the
// machine has it: the pieces are short, and the plain loop's test of
// whether the two overlap costs as much as the adding.
static void add_logs(std::uint32_t* to, const std::uint32_t* add, int count) {
    static_assert(MarkerLanes::LANES == 8);
    for (int c = 0; c < count; c += MarkerLanes::LANES) {
#if defined(__SSE2__)
        auto* t = reinterpret_cast<__m128i*>(to + c);
        const auto* a = reinterpret_cast<const __m128i*>(add + c);
        _mm_storeu_si128(t, _mm_add_epi32(_mm_loadu_si128(t), _mm_loadu_si128(a)));
        _mm_storeu_si128(t + 1, _mm_add_epi32(_mm_loadu_si128(t + 1), _mm_loadu_si128(a + 1)));
#else
        for (int j = 0; j < MarkerLanes::LANES; ++j) to[c + j] += add[c + j];
#endif
    }
}

void MarkerLayers::_lay_logs(std::uint64_t where, int count) {
    const Tables& tab = *_tables;
    const int place = static_cast<int>(where & ((1u << tab.place_bits) - 1));
    const std::uint32_t* steps = tab.log_steps.data();
    const auto pixel = static_cast<std::uint32_t>(where >> tab.place_bits);  // below MAX_PIXELS
    if (count == 1) {
        // One marker: its blocks of changes in one run.
        std::uint32_t* const at = _logs.data() + pixel;
        const std::int32_t* const to = _log_block_to.data();
        const std::uint32_t end = _log_block_starts[static_cast<std::size_t>(place) + 1];
        std::uint32_t k = _log_block_starts[static_cast<std::size_t>(place)];
        for (const std::uint32_t* add = _log_block_steps.data() + static_cast<std::size_t>(k) * LOG_BLOCK; k < end;
             ++k, add += LOG_BLOCK) {
            std::uint32_t* const sums = at + to[k];
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums),
                             _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(add))));
#else
            for (int j = 0; j < LOG_BLOCK; ++j) sums[j] += add[j];
#endif
        }
        return;
    }
    const Rows rows = tab.rows[static_cast<std::size_t>(place)];
    const std::size_t first = static_cast<std::size_t>(place * tab.side + rows.first);
    const Span* pieces = tab.log_pieces.data() + 2 * first;
    const auto width = static_cast<std::uint32_t>(_width);
    const std::ptrdiff_t top = static_cast<std::ptrdiff_t>(pixel / width) + rows.first - _r,
                         column = static_cast<std::ptrdiff_t>(pixel % width);
    // What `count` markers at one place take: count times what one takes,
    // capped (past LOG_CAP nothing shows), laid again as changes.
    const bool capped = static_cast<std::uint64_t>(count) * tab.most_log > LOG_CAP;
    const auto times = static_cast<std::uint32_t>(count);
    // The row's width kept in a local: the stores below are of words that,
    // to the compiler, might be the member.
    const std::ptrdiff_t row_width = _width;
    std::uint32_t* sums = _logs.data() + top * row_width + column;
    for (int row = 0; row < rows.count; ++row, sums += row_width) {
        const Span* p = pieces + 2 * row;
        if (times == 1) {
            for (int k = 0; k < 2; ++k) add_logs(sums + p[k].from, steps + p[k].at, p[k].count);
        } else if (!capped) {
            // count times each change adds up to count times each sum (mod 2^32 alike).
            for (int k = 0; k < 2; ++k) {
                std::uint32_t* to = sums + p[k].from;
                const std::uint32_t* add = steps + p[k].at;
                for (int c = 0; c < p[k].count; c += LANES)
                    for (int j = 0; j < LANES; ++j) to[c + j] += add[c + j] * times;
            }
        } else {
            std::uint32_t one = 0, before = 0;  // along the span: what one marker takes, and count of them
            for (int k = 0; k < 2; ++k) {
                const std::uint32_t* add = steps + p[k].at;
                for (int j = 0; j < p[k].count; ++j) {
                    one += add[j];
                    const auto all = static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(static_cast<std::uint64_t>(count) * one, LOG_CAP));
                    sums[p[k].from + j] += all - before;
                    before = all;
                }
            }
        }
    }
}

bool MarkerLayers::lay(std::uint64_t where, int count) {
    if (where == NOWHERE) return true;
    if (!_ordered) {
        // Kept to be laid when painted; in pieces whose counts fit their bits.
        if (_tables->rows[static_cast<std::size_t>(where & ((1u << _tables->place_bits) - 1))].count == 0) return false;
        constexpr int MOST = (1 << (64 - PENDING_COUNT_SHIFT)) - 1;
        for (; count > 0; count -= MOST)
            _pending.push_back(where | static_cast<std::uint64_t>(std::min(count, MOST)) << PENDING_COUNT_SHIFT);
        return true;
    }
    if (known_hidden(where)) return false;
    const Rows rows = _tables->rows[static_cast<std::size_t>(where & ((1u << _tables->place_bits) - 1))];
    return _lay_rows(where, count, rows.first, rows.count);
}

// (Inlined into both callers: lay() keeps its speed.)
[[gnu::always_inline]] inline bool MarkerLayers::_lay_rows(std::uint64_t where, int count, int first_row,
                                                            int row_count) {
    const Tables& tab = *_tables;
    const int place = static_cast<int>(where & ((1u << tab.place_bits) - 1));
    const Rows rows{first_row, row_count};
    const Span* spans = tab.spans.data() + static_cast<std::size_t>(place * tab.side + rows.first);
    const std::ptrdiff_t pixel = static_cast<std::ptrdiff_t>(where >> tab.place_bits);
    // Kept in locals: the stores below are of words that, to the compiler,
    // might be the members.
    const std::ptrdiff_t width = _width;
    const std::size_t touched_words = _touched_words;
    const std::ptrdiff_t at = pixel + (rows.first - _r) * width;
    const std::ptrdiff_t top = pixel / width + rows.first - _r, column = pixel % width;
    std::uint64_t* const hidden = _hidden.data();
    std::uint16_t* const through_all = _through.data();
    std::uint16_t* const share_all = _line_share.data();
    std::uint64_t* touched = _touched.data() + static_cast<std::size_t>(top) * touched_words;
    const std::uint16_t* const taken = _aligned(tab.taken);
    bool shows = false;
    // The hidden bits of 64 pixels from `first` on, those past the first n
    // counted as hidden. (The grid's margin keeps every span and the word
    // after it inside.) Up to 57 of them are read at once from the byte
    // that holds the first: on a little-endian machine the words' bytes hold
    // their bits in order.
    const auto open_of = [hidden](std::size_t first, int n) {
        std::uint64_t bits;
        if (std::endian::native == std::endian::little && n <= 64 - 7) {
            std::memcpy(&bits, reinterpret_cast<const unsigned char*>(hidden) + (first >> 3), sizeof bits);
            bits >>= first & 7;
        } else {
            const int off = static_cast<int>(first & 63);
            const std::uint64_t* word = hidden + (first >> 6);
            bits = (word[0] >> off) | ((word[1] << 1) << (63 - off));
        }
        return ~bits & (~0ULL >> (64 - n));
    };
    // Each run of LANES pixels of the 64 from `first` with one not hidden,
    // its coverage from the table's `t` on; the pixels' bits, those of the
    // padding included (their through stays, and so does whether it is hidden).
    const auto lay_open = [&](std::uint64_t open, std::size_t first, std::size_t t) {
        // (Rows that show mostly show one run: the test is at the end. The
        // word after is inside too; the bits past the first word's end go
        // there, none most often.)
        std::uint64_t lanes = open;
        do {
            const int c = std::countr_zero(lanes) & ~(LANES - 1);
            lanes &= (~0ULL << c) << LANES;
            const std::size_t b = first + static_cast<std::size_t>(c);
            const std::uint16_t* part = taken + 2 * (t + static_cast<std::size_t>(c));
            const std::uint64_t bits = MarkerLanes::lay(through_all + b, share_all + b, part, part + LANES, count);
            const int o = static_cast<int>(b & 63);
            hidden[b >> 6] |= bits << o;
            hidden[(b >> 6) + 1] |= (bits >> 1) >> (63 - o);
        } while (lanes);
    };
    // The blocks of pixels a row that shows may change, to paint and clear
    // them alone (those of its hidden pixels are marked already).
    const auto mark = [column](std::uint64_t* touched, const Span& s) {
        const auto x = static_cast<std::size_t>(column + s.from);
        const std::size_t b0 = x / BLOCK, b1 = (x + static_cast<std::size_t>(s.count) - 1) / BLOCK;
        if (b0 >> 6 == b1 >> 6)
            touched[b0 >> 6] |= (~0ULL >> (63 - (b1 - b0))) << (b0 & 63);
        else
            for (std::size_t block = b0; block <= b1; ++block) touched[block >> 6] |= 1ULL << (block & 63);
    };
    // ...of a row of at most 64 pixels (three blocks): those past the
    // first word's end go to the next word, that of the row's next block
    // (or of the next row, with none).
    const auto mark_short = [column](std::uint64_t* touched, const Span& s) {
        const auto x = static_cast<std::size_t>(column + s.from);
        const std::size_t b0 = x / BLOCK, b1 = (x + static_cast<std::size_t>(s.count) - 1) / BLOCK;
        const std::uint64_t blocks = (2ULL << (b1 - b0)) - 1;
        const int o = static_cast<int>(b0 & 63);
        touched[b0 >> 6] |= blocks << o;
        touched[(b0 >> 6) + 1] |= (blocks >> 1) >> (63 - o);
    };
    if (std::endian::native == std::endian::little && tab.side <= 64 - 7) {
        // A small marker: each row one look at its hidden bits, read at once
        // from the byte that holds the first. The blocks a row that shows
        // may change are taken as those of the marker's whole width, once:
        // a block marked that it leaves clear paints nothing.
        const auto x0 = static_cast<std::size_t>(column - _r), x1 = static_cast<std::size_t>(column + _r);
        const std::size_t b0 = x0 / BLOCK, b1 = x1 / BLOCK, w0 = b0 >> 6;
        const std::uint64_t blocks = (2ULL << (b1 - b0)) - 1;
        const int o = static_cast<int>(b0 & 63);
        const std::uint64_t lo = blocks << o, hi = (blocks >> 1) >> (63 - o);
        const auto* const hidden_bytes = reinterpret_cast<const unsigned char*>(hidden);
        // The open pixels of a row of n (1 to 57) from `from`: its hidden
        // bits read at once from the byte that holds the first.
        const auto open_near = [hidden_bytes](std::size_t from, int n) {
            std::uint64_t bits;
            std::memcpy(&bits, hidden_bytes + (from >> 3), sizeof bits);
            return ~(bits >> (from & 7)) & (~0ULL >> (64 - n));
        };
        auto from_row = static_cast<std::size_t>(at);
        if (!_far_pixels) {
            for (const Span* s = spans; s != spans + rows.count; ++s, from_row += static_cast<std::size_t>(width),
                             touched += touched_words) {
                if (s->count <= 0) continue;
                const std::size_t from = from_row + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s->from));
                const std::uint64_t open = open_near(from, s->count);
                if (!open) continue;
                shows = true;
                touched[w0] |= lo;
                touched[w0 + 1] |= hi;
                lay_open(open, from, s->at);
            }
            if (!shows) _all_hidden[_hash(where)] = where;
            return shows;
        }
        // Over pixels too many for the processor's caches, the rows' open
        // pixels are found first, and what shows through those and what
        // outlines add there asked for at once: a marker's rows lie far
        // apart, and laid each after the last looked would wait for them
        // one after another. (A row lays its own pixels alone: those of the
        // rows after it stay as found.)
        std::uint64_t opens[64];
        std::uint64_t any = 0;
        for (int k = 0; k < rows.count; ++k, from_row += static_cast<std::size_t>(width)) {
            const Span& s = spans[k];
            const std::size_t from = from_row + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.from));
            const std::uint64_t open = s.count > 0 ? open_near(from, s.count) : 0;
            opens[k] = open;
            any |= open;
            if (open) {
                const std::size_t last = from + static_cast<std::size_t>(s.count) - 1;
                __builtin_prefetch(through_all + from, 1);
                __builtin_prefetch(through_all + last, 1);
                __builtin_prefetch(share_all + from, 1);
                __builtin_prefetch(share_all + last, 1);
            }
        }
        if (!any) {
            _all_hidden[_hash(where)] = where;
            return false;
        }
        from_row = static_cast<std::size_t>(at);
        for (int k = 0; k < rows.count; ++k, from_row += static_cast<std::size_t>(width), touched += touched_words) {
            if (!opens[k]) continue;
            const Span& s = spans[k];
            touched[w0] |= lo;
            touched[w0 + 1] |= hi;
            lay_open(opens[k], from_row + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.from)), s.at);
        }
        return true;
    }
    for (int row = 0; row < rows.count; ++row, touched += touched_words) {
        const Span& s = spans[row];
        const auto from = static_cast<std::size_t>(at + row * width + s.from);
        if (s.count <= 64) {
            // A row of a small marker: one look at its hidden bits.
            if (s.count <= 0) continue;
            const std::uint64_t open = open_of(from, s.count);
            if (!open) continue;
            shows = true;
            mark_short(touched, s);
            lay_open(open, from, s.at);
            continue;
        }
        // Most rows of a big marker laid under many lie all hidden: told by
        // the words of hidden bits the row reads, whole, before the span's
        // own 64 pixels at a time.
        const std::size_t e = from + static_cast<std::size_t>(s.count) - 1;
        std::uint64_t any = ~hidden[from >> 6] & (~0ULL << (from & 63));
        for (std::size_t w = (from >> 6) + 1; w < e >> 6; ++w) any |= ~hidden[w];
        any |= ~hidden[e >> 6] & (~0ULL >> (63 - (e & 63)));
        if (!any) continue;
        shows = true;
        mark(touched, s);
        for (int k = 0; k < s.count; k += 64) {
            const std::size_t first = from + static_cast<std::size_t>(k);
            const std::uint64_t open = open_of(first, std::min(64, s.count - k));
            if (open) lay_open(open, first, s.at + static_cast<std::size_t>(k));
        }
    }
    if (!shows) _all_hidden[_hash(where)] = where;
    return shows;
}

void MarkerLayers::begin_bands(const std::uint64_t* spots, const int* counts, std::size_t n, std::uint8_t* unsure) {
    const Tables& tab = *_tables;
    const auto width = static_cast<std::uint64_t>(_width);
    _band_rows = std::max(MIN_BAND_ROWS, static_cast<int>(BAND_BYTES / (4 * width)));
    const auto bands = static_cast<std::size_t>((_height + _band_rows - 1) / _band_rows);
    _band_spots = spots;
    // Each run's bands, and the runs of each band, in turn.
    _band_starts.assign(bands + 1, 0);
    _run_bands.resize(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t where = spots[k];
        int first = 1, last = 0;
        unsure[k] = where == NOWHERE || known_hidden(where);
        if (where != NOWHERE) {
            const Rows rows = tab.rows[static_cast<std::size_t>(where & ((1u << tab.place_bits) - 1))];
            if (rows.count > 0) {
                const int top = static_cast<int>((where >> tab.place_bits) / width) + rows.first - _r;
                first = top / _band_rows;
                last = (top + rows.count - 1) / _band_rows;
                for (int b = first; b <= last; ++b) ++_band_starts[static_cast<std::size_t>(b) + 1];
            }
        }
        _run_bands[2 * k] = first;
        _run_bands[2 * k + 1] = last;
    }
    for (std::size_t b = 0; b < bands; ++b) _band_starts[b + 1] += _band_starts[b];
    _band_runs.resize(_band_starts[bands]);
    _band_next.assign(_band_starts.begin(), _band_starts.end() - 1);
    for (std::size_t k = 0; k < n; ++k)
        for (int b = _run_bands[2 * k]; b <= _run_bands[2 * k + 1]; ++b)
            _band_runs[_band_next[static_cast<std::size_t>(b)]++] = BandRun{spots[k], static_cast<std::uint32_t>(k), counts[k]};
    _band_next.assign(_band_starts.begin(), _band_starts.end() - 1);
    // A spot that comes again lies in the same pixel, and so in the same
    // bands as before: the later run is unsure.
    std::uint32_t most = 0;
    for (std::size_t b = 0; b < bands; ++b) most = std::max(most, _band_starts[b + 1] - _band_starts[b]);
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * static_cast<std::size_t>(most)) ++bits;
    const std::size_t size = std::size_t{1} << bits;
    _band_seen.resize(size);
    _band_seen_in.assign(size, 0);
    for (std::size_t b = 0; b < bands; ++b) {
        const auto band = static_cast<std::uint32_t>(b + 1);  // slots of other bands are empty
        for (std::uint32_t k = _band_starts[b]; k < _band_starts[b + 1]; ++k) {
            const std::uint64_t where = _band_runs[k].where;
            for (auto h = static_cast<std::size_t>((where * 0x9E3779B97F4A7C15ULL) >> (64 - bits));;
                 h = (h + 1) & (size - 1)) {
                if (_band_seen_in[h] != band) {
                    _band_seen_in[h] = band;
                    _band_seen[h] = where;
                    break;
                }
                if (_band_seen[h] == where) {
                    unsure[_band_runs[k].run] = 1;
                    break;
                }
            }
        }
    }
}

void MarkerLayers::lay_bands(std::size_t from, std::size_t to, std::uint8_t* shows) {
    const Tables& tab = *_tables;
    const auto width = static_cast<std::uint64_t>(_width);
    // The spots lay() would find all hidden are those found so in no band:
    // what the bands find is put back (none of these spots is looked up:
    // none is unsure), and those written in turn.
    _all_hidden_before.resize(to - from);
    for (std::size_t k = from; k < to; ++k) _all_hidden_before[k - from] = _all_hidden[_hash(_band_spots[k])];
    std::fill(shows + from, shows + to, std::uint8_t{0});
    for (std::size_t b = 0; b + 1 < _band_starts.size(); ++b) {
        const int band_top = static_cast<int>(b) * _band_rows, band_end = band_top + _band_rows;
        std::uint32_t k = _band_next[b];
        const std::uint32_t end = _band_starts[b + 1];
        while (k < end && _band_runs[k].run < from) ++k;
        for (; k < end && _band_runs[k].run < to; ++k) {
            const BandRun& m = _band_runs[k];
            const Rows rows = tab.rows[static_cast<std::size_t>(m.where & ((1u << tab.place_bits) - 1))];
            const int top = static_cast<int>((m.where >> tab.place_bits) / width) - _r;  // of the table's row 0
            const int first = std::max(rows.first, band_top - top);
            const int last = std::min(rows.first + rows.count, band_end - top);
            shows[m.run] |= static_cast<std::uint8_t>(_lay_rows(m.where, m.count, first, last - first));
        }
        _band_next[b] = k;
    }
    for (std::size_t k = to; k-- > from;) _all_hidden[_hash(_band_spots[k])] = _all_hidden_before[k - from];
    for (std::size_t k = from; k < to; ++k)
        if (!shows[k]) _all_hidden[_hash(_band_spots[k])] = _band_spots[k];
}

void MarkerLayers::_row_colours(std::size_t at, int count, ImU32* out) const {
    // What is painted, of 1, at its alpha; of that, the outlines' share
    // (the rest is the fills'); the colour that, blended at that alpha, adds
    // what they add. Four pixels at a time in SSE2 where the machine has it,
    // in the same operations as one at a time: the same colours.
    const std::uint16_t* through = _through.data() + at;
    const std::uint16_t* share = _ordered ? _line_share.data() + at : nullptr;
    int x = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), unit = _mm_set1_ps(1.0f / 65536.0f), full = _mm_set1_ps(255.0f),
                 half = _mm_set1_ps(0.5f), least = _mm_set1_ps(1e-6f);
    __m128 fill[3], towards[3];
    for (int k = 0; k < 3; ++k) {
        fill[k] = _mm_set1_ps(_fill_rgb[k]);
        towards[k] = _mm_set1_ps(_line_rgb[k] - _fill_rgb[k]);
    }
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        const __m128i t = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(through + x)), zero);
        const __m128 painted = _mm_sub_ps(one, _mm_mul_ps(_mm_cvtepi32_ps(t), unit));
        const __m128i alpha = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(painted, full), half));
        __m128 line = _mm_setzero_ps();
        if (share) {
            const __m128i l = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(share + x)), zero);
            line = _mm_min_ps(_mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(l), unit), _mm_max_ps(painted, least)), one);
        }
        __m128i c = _mm_slli_epi32(alpha, IM_COL32_A_SHIFT);
        for (int k = 0; k < 3; ++k) {
            const __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(fill[k], _mm_mul_ps(line, towards[k])), half));
            c = _mm_or_si128(c, k == 0 ? v : k == 1 ? _mm_slli_epi32(v, 8) : _mm_slli_epi32(v, 16));
        }
        c = _mm_and_si128(c, _mm_cmpgt_epi32(alpha, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), c);
    }
#endif
    for (; x < count; ++x) {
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

void MarkerLayers::_log_row_colours(int y, ImU32* out, int& first, int& last) const {
    // The sums run along the row from its first pixel, over the blocks
    // markers changed: outside them the row changes nothing, and its sum is 0.
    const std::vector<std::uint8_t>& alpha_of = _alpha_of_logs();
    const std::size_t steps = alpha_of.size() - 1;
    const std::uint32_t* row = _logs.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(_width);
    const std::uint64_t* touched = _touched.data() + static_cast<std::size_t>(y) * _touched_words;
    const int cols = _width - 2 * _margin;
    std::uint32_t sum = 0;
    for (std::size_t w = 0; w < _touched_words; ++w) {
        for (std::uint64_t bits = touched[w]; bits; bits &= bits - 1) {
            const int x = static_cast<int>((w * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * BLOCK);
            const int end = std::min(x + BLOCK, _width);
            // Summed alone before the columns shown, [a, b), and after them.
            const int a = std::min(std::max(x, _margin), end), b = std::max(std::min(end, _margin + cols), a);
            for (int i = x; i < a; ++i) sum += row[i];
            if (a < b) {
                if (first > last) std::fill_n(out, cols, 0);  // the first block of the row
                first = std::min(first, a - _margin);
                last = std::max(last, b - _margin);
            }
            for (int i = a; i < b; ++i) {
                sum += row[i];
                const std::uint8_t alpha = alpha_of[std::min<std::size_t>(sum >> LOG_ALPHA_SHIFT, steps)];
                out[i - _margin] = alpha ? _fill_rgb32 | static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT : 0;
            }
            for (int i = b; i < end; ++i) sum += row[i];
        }
    }
}

bool MarkerLayers::paint(ImDrawList* dl, const FillGrid& grid) {
    if (!_ordered) _lay_pending();
    long long vtx = 0, idx = 0;
    _colour_rows(vtx, idx);
    _mesh_bands(vtx, idx);
    if (!room_for(dl, vtx + TOP_LAYER_ROOM + NOTE_ROOM, idx + 3 * (TOP_LAYER_ROOM + NOTE_ROOM))) return false;
    _paint_runs(dl, grid);
    _paint_bands(dl, grid);
    return true;
}

void MarkerLayers::_colour_rows(long long& vtx, long long& idx) {
    const int cols = _width - 2 * _margin, rows = _height - 2 * _margin;
    _colours.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    _row_paint.resize(static_cast<std::size_t>(rows));
    // Each row's colours and runs. A row whose colours change more often
    // than every third pixel takes fewer vertices as a mesh: one vertex a
    // pixel, against four a run.
    for (int r = 0; r < rows; ++r) {
        ImU32* c = _colours.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        const std::size_t at = static_cast<std::size_t>(r + _margin) * static_cast<std::size_t>(_width);
        RowPaint& p = _row_paint[static_cast<std::size_t>(r)];
        p = RowPaint{0, cols, 0, false};
        // Only the blocks markers changed have colours; the rest are clear.
        const std::uint64_t* touched = _touched.data() + static_cast<std::size_t>(r + _margin) * _touched_words;
        int first = cols, last = 0;  // of the columns with colours
        if (!_ordered) _log_row_colours(r + _margin, c, first, last);
        for (std::size_t w = 0; _ordered && w < _touched_words; ++w) {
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
        // The painted pixels' extent, and the runs: each pixel painted in
        // another colour than the one before it (the first: than none).
        while (first < last && !c[first]) ++first;
        while (last > first && !c[last - 1]) --last;
        if (first < last) {
            p.from = first;
            p.to = last;
            p.runs = 1;
            int x = first + 1;
#if defined(__SSE2__)
            const __m128i none = _mm_setzero_si128();
            for (; x + 4 <= last; x += 4) {
                const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
                const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x - 1));
                const __m128i same = _mm_or_si128(_mm_cmpeq_epi32(here, before), _mm_cmpeq_epi32(here, none));
                p.runs += 4 - std::popcount(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))));
            }
#endif
            for (; x < last; ++x) p.runs += c[x] && c[x] != c[x - 1];
        }
        p.mesh = p.runs > 0 && p.runs * 3 > p.to - p.from && p.to - p.from + 2 < 32768;
        if (!p.mesh) vtx += 4LL * p.runs, idx += 6LL * p.runs;
    }
}

void MarkerLayers::_mesh_bands(long long& vtx, long long& idx) {
    const int cols = _width - 2 * _margin, rows = _height - 2 * _margin;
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
    for (const Band& b : bands) {
        const long long across = b.to - b.from + 2, quads = b.r1 - b.r0 + 1;
        const long long pieces = (quads + _rows_a_piece(static_cast<int>(across)) - 1) / _rows_a_piece(static_cast<int>(across));
        vtx += across * (quads + pieces);
        idx += 6 * (across - 1) * quads;
    }
}

void MarkerLayers::_paint_runs(ImDrawList* dl, const FillGrid& grid) {
    const int cols = _width - 2 * _margin, rows = _height - 2 * _margin;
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
}

void MarkerLayers::_paint_bands(ImDrawList* dl, const FillGrid& grid) {
    const int cols = _width - 2 * _margin;
    const ImVec2 white = dl->_Data->TexUvWhitePixel;
    for (const Band& b : _bands) {
        const int across = b.to - b.from + 2, pixel_rows = b.r1 - b.r0;
        // The vertices' columns and rows: the band's edges, and the pixel centres between.
        _mesh_x.resize(static_cast<std::size_t>(across));
        for (int i = 0; i < across; ++i) {
            const double x = i == 0 ? b.from : i == across - 1 ? b.to : b.from + i - 0.5;
            _mesh_x[static_cast<std::size_t>(i)] = static_cast<float>(grid.x.units(_x0 + _margin + x));
        }
        const int piece = _rows_a_piece(across);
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
                // The band's edges take the colour of the pixel inside.
                const float* mx = _mesh_x.data();
                *vw++ = ImDrawVert{ImVec2(mx[0], y), white, c[0]};
                for (int i = 1; i + 1 < across; ++i) *vw++ = ImDrawVert{ImVec2(mx[i], y), white, c[i - 1]};
                *vw++ = ImDrawVert{ImVec2(mx[across - 1], y), white, c[across - 3]};
            }
            // Each row of quads is the first moved down by rows of vertices.
            const std::size_t per_row = 6 * static_cast<std::size_t>(across - 1);
            _mesh_idx.resize(per_row);
            for (int i = 0; i + 1 < across; ++i) {
                const auto a = static_cast<ImDrawIdx>(base + static_cast<unsigned>(i));
                const auto d = static_cast<ImDrawIdx>(a + across + 1);
                ImDrawIdx* q = _mesh_idx.data() + 6 * static_cast<std::size_t>(i);
                q[0] = a;
                q[1] = static_cast<ImDrawIdx>(a + 1);
                q[2] = d;
                q[3] = a;
                q[4] = d;
                q[5] = static_cast<ImDrawIdx>(a + across);
            }
            for (int j = 0; j < j1 - j0; ++j) {
                const auto down = static_cast<ImDrawIdx>(j * across);
                const ImDrawIdx* q = _mesh_idx.data();
                for (std::size_t k = 0; k < per_row; ++k) iw[k] = static_cast<ImDrawIdx>(q[k] + down);
                iw += per_row;
            }
            dl->_VtxWritePtr = vw;
            dl->_IdxWritePtr = iw;
            dl->_VtxCurrentIdx = base + static_cast<unsigned>(across * (j1 - j0 + 1));
        }
    }
}

}  // namespace mosaro::plot_canvas::internal
