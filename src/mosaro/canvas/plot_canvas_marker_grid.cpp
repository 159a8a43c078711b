// The grid that counts which pixels opaque (or enough layered) scatter
// markers cover, so that those hidden under others are left out (see
// MarkerGrid in plot_canvas_markers.hpp).
#include "mosaro/canvas/plot_canvas_markers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace mosaro::plot_canvas::internal {

namespace {

// How far a point of a pixel square lies from its centre, at most.
constexpr double HALF_DIAGONAL = 0.7072;
// Pixels a grid may count (8 MB a bit map, 64 MB of counts for see-through
// markers). Beyond that every marker is drawn.
constexpr long long MAX_GRID_PIXELS = 1LL << 26;
// Below one marker per this many pixels, working out first what they surely
// cover costs more than it saves. (Both costs grow with the scale: the
// passes over the grid with its pixels and their reach, covering marker by
// marker with its rows; a plot at scale 2 has a quarter of the markers a
// pixel that it has at scale 1.)
constexpr std::size_t FEW_PER_PIXEL = 128;
// hidden_share looks at the markers in one band of rows in so many, each
// band twice as deep as its edges, and tells nothing from fewer than so
// many markers in the bands' middles.
constexpr int SAMPLE_PERIOD = 16;
constexpr int MIN_SAMPLE = 256;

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
    auto one = [&](std::size_t w, std::uint64_t before, std::uint64_t after) {
        const std::uint64_t up = (in[w] << s) | (before >> (64 - s));
        const std::uint64_t down = (in[w] >> s) | (after << (64 - s));
        out[w] = op(prev[w], op(up, down));
    };
    if (words == 1) {
        one(0, fill, fill);
        return;
    }
    // The words at the row's ends apart, so that the loop between them has
    // no branch and the compiler can take it several words at a time.
    one(0, fill, in[1]);
    for (std::size_t w = 1; w + 1 < words; ++w) one(w, in[w - 1], in[w + 1]);
    one(words - 1, in[words - 2], fill);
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
    // A marker's reach is covered by markers whose centres lie within
    // reach and cover of its own, and a row more for where in their pixels
    // they lie.
    _band_edge = static_cast<int>(std::ceil(reach + std::max(cover, 0.0))) + 2;
    _band = 4 * _band_edge;
    _band_period = SAMPLE_PERIOD * _band;
    _bands_from(margin);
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

[[gnu::always_inline]] inline void MarkerGrid::_cover(std::uint32_t where) {
    const int place = _place(where);
    const Rows rows = _covered_rows[static_cast<std::size_t>(place)];
    const Span* spans = _covered.data() + static_cast<std::size_t>(place * _rows_each) + rows.first;
    auto at = static_cast<std::ptrdiff_t>(_pixel(where)) + (rows.first - _rows_each / 2) * _stride;
    std::uint64_t* bits = _full.data();
    if (_layers == 1) {
        for (int row = 0; row < rows.count; ++row, at += _stride) {
            const auto from = static_cast<int>(at + spans[row].from);
            const int count = spans[row].count;
            if (count < 1 || count > 64) {
                span_bits<true>(bits, from, count);
                continue;
            }
            // Both words the span may touch, without a branch on whether it
            // reaches the second (which the centres' places cannot foretell):
            // the margin keeps the second within the grid.
            const int off = from & 63;
            const std::uint64_t mask = ~0ULL >> (64 - count);
            std::uint64_t* word = bits + (from >> 6);
            word[0] |= mask << off;
            word[1] |= (mask >> 1) >> (63 - off);
        }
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

void MarkerGrid::_bands_from(int row) {
    _band_row.resize(static_cast<std::size_t>(_height));
    for (int y = 0; y < _height; ++y) {
        int at = (y - row) % _band_period;
        if (at < 0) at += _band_period;
        _band_row[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(at < _band ? at : -1);
    }
}

double MarkerGrid::hidden_share() {
    for (const Sampled& s : _sampled) _cover(s.where);
    long long middle = 0, hidden = 0;
    for (const Sampled& s : _sampled) {
        const int at = _band_row[static_cast<std::size_t>(_line(s.where))];
        if (at >= _band_edge && at < _band - _band_edge) {
            middle += s.markers;
            if (!_reaches_uncovered(s.where)) hidden += s.markers;
        }
    }
    return middle < MIN_SAMPLE ? -1.0 : static_cast<double>(hidden) / static_cast<double>(middle);
}

double MarkerGrid::hidden_in_order_share() const {
    return _in_order_middle < MIN_SAMPLE ? -1.0
                                         : static_cast<double>(_in_order_hidden) / static_cast<double>(_in_order_middle);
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
        for (const Placed& p : placed)
            if (p.where != NOWHERE && !_bit(_inside, _pixel(p.where))) _cover(p.where);
    } else {
        for (const Placed& p : placed)
            if (p.where != NOWHERE) _cover(p.where);
    }
    _morph<true>(_full, _inside, _reach_px + HALF_DIAGONAL);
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
    // Level h of a row: the row taken over h pixels either way. Only the
    // rows within reach of the one being made are kept, so that they stay
    // in the caches; a row's levels are made before that row of `out` is
    // written, so `out` may be `in`.
    const std::size_t levels = static_cast<std::size_t>(reach) + 1;
    const int ring = 2 * reach + 1;
    if (_levels.size() < static_cast<std::size_t>(ring) * levels * stride)
        _levels.resize(static_cast<std::size_t>(ring) * levels * stride);
    auto level = [&](int h, int y) {
        return _levels.data() +
               (static_cast<std::size_t>(y % ring) * levels + static_cast<std::size_t>(h)) * stride;
    };
    // Only the levels the disc's rows take are made, each from the widest
    // made before it that reaches it: level h is level g taken h - g pixels
    // either way, for h - g <= g + 1 (so that what lies beyond the row
    // stands for itself as it does for g).
    disc_half_widths(r, _half);
    _steps.clear();
    for (int made = 0, k = reach; k >= 0; --k) {
        const int h = _half[static_cast<std::size_t>(k)];
        while (made < h) {
            const int next = std::min(h, 2 * made + 1);
            _steps.push_back({made, next});
            made = next;
        }
    }
    auto make = [&](int y) {
        const std::uint64_t* row = _row(in, y);
        std::copy(row, row + stride, level(0, y));
        for (const auto& [from, to] : _steps) {
            const std::uint64_t* f = level(from, y);
            take_both_ways<Narrow>(f, f, level(to, y), stride, to - from, beyond);
        }
    };
    // Then over the disc's rows, each at its half-width.
    _taken.resize(static_cast<std::size_t>(ring));
    auto op = [](std::uint64_t a, std::uint64_t b) { return Narrow ? a & b : a | b; };
    for (int y = 0; y < std::min(reach, _height); ++y) make(y);
    for (int y = 0; y < _height; ++y) {
        if (y + reach < _height) make(y + reach);
        int count = 0;
        for (int dy = -reach; dy <= reach; ++dy) {
            const int from = y + dy;
            if (from >= 0 && from < _height)
                _taken[static_cast<std::size_t>(count++)] = level(_half[static_cast<std::size_t>(std::abs(dy))], from);
        }
        // A few words at a time over every row taken, kept in registers, so
        // that each word of `out` is written once.
        std::uint64_t* row = _row(out, y);
        const std::uint64_t* const* taken = _taken.data();
        std::size_t w = 0;
        for (; w + 4 <= stride; w += 4) {
            std::uint64_t a = beyond, b = beyond, c = beyond, d = beyond;
            for (int k = 0; k < count; ++k) {
                const std::uint64_t* t = taken[k] + w;
                a = op(a, t[0]);
                b = op(b, t[1]);
                c = op(c, t[2]);
                d = op(d, t[3]);
            }
            row[w] = a;
            row[w + 1] = b;
            row[w + 2] = c;
            row[w + 3] = d;
        }
        for (; w < stride; ++w) {
            std::uint64_t a = beyond;
            for (int k = 0; k < count; ++k) a = op(a, taken[k][w]);
            row[w] = a;
        }
    }
}

}  // namespace mosaro::plot_canvas::internal
