// The compositor of scatter markers too many to draw one by one: their
// pixels laid from the top down, what they add up to painted (see
// MarkerLayers in plot_canvas_marker_layers.hpp).
#include "mosaro/canvas/plot_canvas_markers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

}  // namespace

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
                const unsigned bits = MarkerLanes::lay(through + c, line_share ? _line_share.data() + b : nullptr,
                                                       taken_part + c, line_share ? line_share + c : nullptr, count);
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
}

}  // namespace mosaro::plot_canvas::internal
