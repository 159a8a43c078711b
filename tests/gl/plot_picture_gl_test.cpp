// What plot items look like on screen, against every shape of the data drawn
// plainly (see plot_picture_support.hpp).

#include "plot_picture_support.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "mosaro/core/state_map.hpp"
#include "mosaro/widgets/base.hpp"
#include "mosaro/widgets/custom/segment_annotator.hpp"

namespace {

using namespace mosaro::testing::pictures;
namespace platform = mosaro::platform;

// The fills' pictures at every framebuffer scale: at scale s a pixel is 1/s
// units, and the columns fills are reduced to are the framebuffer's.
class FillPicturesGl : public PlotPictureGl, public ::testing::WithParamInterface<Scale> {};

INSTANTIATE_TEST_SUITE_P(Scales, FillPicturesGl, ::testing::ValuesIn(SCALES), scale_name);

// Whether a shape reaching from a to b across (framebuffer pixels, either
// order) may paint a pixel column wherever a renderer puts its sides: one
// that holds no column's centre within 1/32 of a pixel (eight steps of the
// 1/256-pixel grid GPUs put vertices on) paints nothing on any. The
// every-shape frames leave such shapes out: most of a million slivers are,
// and drawing them was most of a test's time.
bool may_paint(double a, double b) {
    constexpr double MARGIN = 1.0 / 32;
    if (a > b) std::swap(a, b);
    return std::ceil(a - MARGIN - 0.5) <= b + MARGIN - 0.5;
}

// Every n-th x of data in x order made not a number, and a run of them.
void gaps_in_x(std::vector<double>& xs, std::size_t every) {
    for (std::size_t i = 3; i < xs.size(); i += every) xs[i] = i % 2 ? NAN : INFINITY;
    for (std::size_t i = xs.size() / 3; i < xs.size() / 3 + 100 && i < xs.size(); ++i) xs[i] = NAN;
}

// ---------- bars --------------------------------------------------------------------------------

// Bars drawn by the layer against every bar drawn, for both forms, ordered
// and not, in and out of zoom, both signs, opaque and see-through, with xs
// that are not numbers (gaps). Where bars are slivers narrower than their
// spacing, the GPU's snapping decides which of them show even when every bar
// is drawn: there the item may only paint within the bars.
TEST_P(FillPicturesGl, BarsLookLikeEveryBarDrawn) {
    PlotWindow pw(*window, GetParam());
    struct Row {
        const char* name;
        int n;
        Form form;
        double bar_size;  // units; with px_wide, so many framebuffer pixels in the view
        std::optional<std::pair<double, double>> x;  // the view, else every bar
        bool see_through;
        bool slivers_with_gaps;  // only check that nothing is painted outside
        bool gaps = false;       // some xs not a number
        double px_wide = 0;
    };
    const Row rows[] = {
        {"10k bars against the index", 10'000, VALUES, 0.67, {}, false, false},
        {"10k bars at sorted xs", 10'000, XS, 0.67, {}, false, false},
        {"10k bars at sorted xs, zoomed in", 10'000, XS, 0.67, std::pair(4'000.3, 4'100.7), false, false},
        {"10k bars at shuffled xs", 10'000, XS_SHUFFLED, 0.67, {}, false, false},
        {"200k bars at shuffled xs", 200'000, XS_SHUFFLED, 0.67, {}, false, false},
        {"1M bars against the index, wider than their spacing", 1'000'000, VALUES, 2.5, {}, false, false},
        {"1M bars at sorted xs, zoomed in", 1'000'000, XS, 0.67, std::pair(500'000.25, 502'000.5), false, false},
        {"1M bars against the index, narrower than their spacing", 1'000'000, VALUES, 0.67, {}, false, true},
        {"bars 3 wide at every pixel, edges on pixel centres", 1'244, VALUES, 3.0, std::pair(0.0, 1'240.0), false,
         false},
        {"see-through bars 3 wide at every pixel", 1'244, VALUES, 3.0, std::pair(0.0, 1'240.0), true, false},
        {"100k see-through bars 3 wide", 100'000, VALUES, 3.0, {}, true, false},
        {"10k see-through bars at shuffled xs, 40 wide", 10'000, XS_SHUFFLED, 40.0, {}, true, false},
        {"300 bars 100,000 wide in a view 10 wide", 300, VALUES, 1e5, std::pair(0.0, 10.0), false, false},
        {"300 see-through bars 100,000 wide in a view 10 wide", 300, VALUES, 1e5, std::pair(0.0, 10.0), true, false},
        {"100 bars 12 px wide", 100, XS, 0, std::pair(-0.5, 99.5), false, false, false, 12.0},
        {"300 bars 3.5 px wide", 300, XS, 0, std::pair(-0.5, 299.5), false, false, false, 3.5},
        {"300 see-through bars 3.5 px wide, one deep", 300, XS, 0, std::pair(-0.5, 299.5), true, false, false, 3.5},
        {"10k see-through bars against the index", 10'000, VALUES, 0.67, {}, true, false},
        {"10k see-through bars at sorted xs", 10'000, XS, 0.67, {}, true, false},
        {"1M see-through bars at sorted xs, zoomed in", 1'000'000, XS, 0.67, std::pair(500'000.25, 502'000.5), true,
         false},
        {"10k bars at sorted xs, some xs not a number", 10'000, XS, 0.67, {}, false, false, true},
        {"10k see-through bars 3 wide at sorted xs, some xs not a number", 10'000, XS, 3.0, {}, true, false, true},
    };
    for (const Row& row : rows) {
        const std::string name = at_scale(row.name, pw.scale());
        SCOPED_TRACE(name);
        Points pts(row.form, row.n, 7);
        if (row.gaps) gaps_in_x(pts.xs, 7);
        const double bar_size = row.px_wide > 0 ? row.px_wide * (row.x->second - row.x->first) / PLOT_W_PX : row.bar_size;
        const Bounds b = bounds(pts.ys);
        const View view{row.x ? row.x->first : -bar_size, row.x ? row.x->second : row.n + bar_size,
                        std::min(b.lo, 0.0) - 1.3, std::max(b.hi, 0.0) + 1.7};
        const ImVec4* colour = row.see_through ? &SEE_THROUGH : nullptr;
        Pixels mapped;  // the plot's mapping, in units
        const auto p = pw.pictures(
            view,
            [&] {
                mapped = Pixels::current();
                if (colour) pc::PushStyleColor(pc::Col_Fill, *colour);
                if (row.form == VALUES)
                    pc::PlotBars("bars", pts.ys.data(), row.n, bar_size);
                else
                    pc::PlotBars("bars", pts.xs.data(), pts.ys.data(), row.n, bar_size);
                if (colour) pc::PopStyleColor();
            },
            [&](ImDrawList* dl, const Pixels& px) {
                const ImU32 col = fill_color(colour);
                for (std::size_t i = 0; i < pts.ys.size(); ++i) {
                    const double x = pts.x(i), y = pts.ys[i];
                    if (!std::isfinite(x)) continue;
                    const double a = px.x(x - bar_size * 0.5), c = px.x(x + bar_size * 0.5);
                    if (c < px.left - 2 || a > px.left + px.w + 2 || !may_paint(pw.px_x(a), pw.px_x(c))) continue;
                    dl->AddRectFilled(v2(a, px.y(y)), v2(c, px.y(0.0)), col);
                }
            });
        if (!row.slivers_with_gaps) {
            expect_alike(p, name, row.see_through ? 8 : MARKED);
            continue;
        }
        // What the bars reaching into each column cover (the plot area may
        // begin between two pixels).
        std::vector<Reach> reach(static_cast<std::size_t>(p.got.w));
        for (std::size_t i = 0; i < pts.ys.size(); ++i) {
            const double x = pts.x(i), y = pts.ys[i];
            const double a = pw.px_x(mapped.x(x - bar_size * 0.5)) - p.got.x0;
            const double c = pw.px_x(mapped.x(x + bar_size * 0.5)) - p.got.x0;
            const double top = pw.px_y(mapped.y(std::max(y, 0.0))), bottom = pw.px_y(mapped.y(std::min(y, 0.0)));
            for (int k = std::max(0, static_cast<int>(std::floor(a - 0.01)));
                 k < p.got.w && k <= static_cast<int>(std::floor(c + 0.01)); ++k) {
                Reach& r = reach[static_cast<std::size_t>(k)];
                r.top = std::min(r.top, top);
                r.bottom = std::max(r.bottom, bottom);
            }
        }
        expect_inside(p, reach, name);
    }
}

// ---------- histograms --------------------------------------------------------------------------

// Histograms drawn by the layer against every bin drawn: bins wider and
// narrower than a pixel, empty ones among them, opaque and see-through.
TEST_P(FillPicturesGl, HistogramsLookLikeEveryBinDrawn) {
    PlotWindow pw(*window, GetParam());
    struct Row {
        const char* name;
        int n, bins;
        bool see_through;
    };
    const Row rows[] = {
        {"10k values in 100 bins", 10'000, 100, false},
        {"100k values in 10k bins", 100'000, 10'000, false},
        {"1M values in 60k bins", 1'000'000, 60'000, false},
        {"10k values in 100k bins", 10'000, 100'000, false},
        {"see-through, 100k values in 300 bins", 100'000, 300, true},
        {"see-through, 100k values in 10k bins", 100'000, 10'000, true},
    };
    for (const Row& row : rows) {
        const std::string name = at_scale(row.name, pw.scale());
        SCOPED_TRACE(name);
        const std::vector<double> values = walk(row.n, 13);
        pc::detail::HistogramBins h;
        pc::detail::histogram_bins(values, row.bins, pc::Range(), h);
        ASSERT_EQ(h.count, row.bins);
        const int tallest = *std::max_element(h.counts.begin(), h.counts.end());
        const double width = (h.hi - h.lo) / h.count;
        const View view{h.lo - (h.hi - h.lo) * 0.02, h.hi + (h.hi - h.lo) * 0.03, -0.3 * tallest, 1.2 * tallest};
        const ImVec4* colour = row.see_through ? &SEE_THROUGH : nullptr;
        const auto p = pw.pictures(
            view,
            [&] {
                if (colour) pc::PushStyleColor(pc::Col_Fill, *colour);
                pc::PlotHistogram("histogram", values.data(), row.n, row.bins);
                if (colour) pc::PopStyleColor();
            },
            [&](ImDrawList* dl, const Pixels& px) {
                const ImU32 col = fill_color(colour);
                for (int j = 0; j < h.count; ++j) {
                    const int count = h.counts[static_cast<std::size_t>(j)];
                    if (count == 0) continue;
                    const double x0 = h.lo + j * width, x1 = j + 1 == h.count ? h.hi : h.lo + (j + 1) * width;
                    dl->AddRectFilled(v2(px.x(x0), px.y(count)), v2(px.x(x1), px.y(0.0)), col);
                }
            });
        expect_alike(p, name, row.see_through ? 8 : MARKED);
    }
}

// ---------- shaded areas ------------------------------------------------------------------------

// Shaded areas drawn by the layer against every segment drawn, for the three
// forms, ordered and not, in and out of zoom, opaque and see-through, with xs
// that are not numbers (gaps: the segments on either side are not drawn).
TEST_P(FillPicturesGl, ShadedAreasLookLikeEverySegmentDrawn) {
    PlotWindow pw(*window, GetParam());
    enum Shape { AGAINST_ZERO, BETWEEN };
    struct Row {
        const char* name;
        int n;
        Form form;
        Shape shape;
        std::optional<std::pair<double, double>> x;  // the view, else every point
        bool see_through;
        bool gaps = false;  // some xs not a number
        int run = 0;        // shuffled xs: shuffled within runs of this many, else all
    };
    const Row rows[] = {
        {"10k points against the index", 10'000, VALUES, AGAINST_ZERO, {}, false},
        {"1M points against the index", 1'000'000, VALUES, AGAINST_ZERO, {}, false},
        {"10k points at sorted xs, zoomed in", 10'000, XS, AGAINST_ZERO, std::pair(4'000.3, 4'100.7), false},
        {"1M points at sorted xs, zoomed in", 1'000'000, XS, AGAINST_ZERO, std::pair(500'000.25, 502'000.5), false},
        {"20k points shuffled in runs of 1,000", 20'000, XS_SHUFFLED, AGAINST_ZERO, {}, false, false, 1'000},
        {"10k points between two crossing curves", 10'000, XS, BETWEEN, {}, false},
        {"1M points between two crossing curves", 1'000'000, XS, BETWEEN, {}, false},
        {"see-through, 10k points against the index", 10'000, VALUES, AGAINST_ZERO, {}, true},
        {"see-through, 100k points between two crossing curves", 100'000, XS, BETWEEN, {}, true},
        {"see-through, 2k points at shuffled xs", 2'000, XS_SHUFFLED, AGAINST_ZERO, {}, true},
        {"1k points at sorted xs, some xs not a number", 1'000, XS, AGAINST_ZERO, {}, false, true},
        {"10k points between two curves, some xs not a number", 10'000, XS, BETWEEN, {}, false, true},
    };
    for (const Row& row : rows) {
        const std::string name = at_scale(row.name, pw.scale());
        SCOPED_TRACE(name);
        Points pts(row.form, row.n, 11);
        if (row.run > 0) pts.xs = shuffled_indices(row.n, row.run);
        if (row.gaps) gaps_in_x(pts.xs, row.n / 100);
        std::vector<double> ys2;
        if (row.shape == BETWEEN) ys2 = walk(row.n, 23);
        Bounds b = bounds(pts.ys);
        const Bounds b2 = row.shape == BETWEEN ? bounds(ys2) : Bounds{0.0, 0.0};
        b.lo = std::min(b.lo, b2.lo);
        b.hi = std::max(b.hi, b2.hi);
        const View view{row.x ? row.x->first : -1.0, row.x ? row.x->second : static_cast<double>(row.n), b.lo - 1.3,
                        b.hi + 1.7};
        const ImVec4* colour = row.see_through ? &SEE_THROUGH : nullptr;
        const auto p = pw.pictures(
            view,
            [&] {
                if (colour) pc::PushStyleColor(pc::Col_Fill, *colour);
                if (row.shape == BETWEEN)
                    pc::PlotShaded("area", pts.xs.data(), pts.ys.data(), ys2.data(), row.n);
                else if (row.form == VALUES)
                    pc::PlotShaded("area", pts.ys.data(), row.n);
                else
                    pc::PlotShaded("area", pts.xs.data(), pts.ys.data(), row.n);
                if (colour) pc::PopStyleColor();
            },
            [&](ImDrawList* dl, const Pixels& px) {
                const ImU32 col = fill_color(colour);
                for (std::size_t i = 0; i + 1 < pts.ys.size(); ++i) {
                    const double x0 = px.x(pts.x(i)), x1 = px.x(pts.x(i + 1));
                    if (!std::isfinite(x0) || !std::isfinite(x1)) continue;
                    if (std::max(x0, x1) < px.left - 2 || std::min(x0, x1) > px.left + px.w + 2) continue;
                    if (!may_paint(pw.px_x(x0), pw.px_x(x1))) continue;
                    const double a0 = px.y(pts.ys[i]), a1 = px.y(pts.ys[i + 1]);
                    const double b0 = px.y(ys2.empty() ? 0.0 : ys2[i]), b1 = px.y(ys2.empty() ? 0.0 : ys2[i + 1]);
                    const double d0 = a0 - b0, d1 = a1 - b1;
                    if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {  // two triangles, split where they cross
                        const double t = d0 / (d0 - d1);
                        const ImVec2 cross = v2(x0 + t * (x1 - x0), a0 + t * (a1 - a0));
                        const ImVec2 left[3] = {v2(x0, a0), cross, v2(x0, b0)};
                        const ImVec2 right[3] = {cross, v2(x1, a1), v2(x1, b1)};
                        plain_polygon(dl, left, 3, col);
                        plain_polygon(dl, right, 3, col);
                    } else {
                        const ImVec2 quad[4] = {v2(x0, a0), v2(x1, a1), v2(x1, b1), v2(x0, b0)};
                        plain_polygon(dl, quad, 4, col);
                    }
                }
            });
        expect_alike(p, name, row.see_through ? 8 : MARKED);
    }
}

// ---------- lines and stairs ---------------------------------------------------------------------

// Lines and stairs drawn by the layer against every segment drawn as a line
// of its own, anti-aliasing off. A line is drawn segment by segment where its
// segments in view are few next to the pixel columns, and reduced per column
// where they are many: rows lie on both sides of that switch at full size.
// Spike trains put one-sample spikes with their x on a pixel edge (or a
// centre) on a flat base, where the segments up and down each paint the
// column on their side of it.
class LinePicturesAtScaleGl : public PlotPictureGl, public ::testing::WithParamInterface<Scale> {};

INSTANTIATE_TEST_SUITE_P(Scales, LinePicturesAtScaleGl, ::testing::ValuesIn(SCALES), scale_name);

enum LineData { WALK, SPIKES };
struct LineRow {
    const char* name;
    bool stairs;
    Form form;
    LineData data;
    int n;
    float weight = 1.0f;
    bool anti_aliased = false;
    int per_px = 8;  // spikes: samples a pixel of the view, which starts on a pixel edge
    double shift = 0;  // spikes: the samples' x moved by this many pixels
};

void expect_lines_alike(PlotWindow& pw, std::initializer_list<LineRow> rows) {
    for (const LineRow& row : rows) {
        const std::string name = at_scale(row.name, pw.scale());
        SCOPED_TRACE(name);
        ImGui::GetStyle().AntiAliasedLines = row.anti_aliased;
        Points pts(row.form, row.n, 5);
        // Spikes: every fifth pixel, one sample up to 1 or down to -1, the rest 0.
        double xscale = 1, ymin = 0, ymax = 0;
        if (row.data == SPIKES) {
            xscale = 1.0 / row.per_px;
            for (int i = 0; i < row.n; ++i)
                pts.ys[static_cast<std::size_t>(i)] = i % (5 * row.per_px) ? 0.0 : i % (10 * row.per_px) ? -1.0 : 1.0;
            ymin = -1.5;
            ymax = 1.5;
        } else {
            const Bounds b = bounds(pts.ys);
            ymin = b.lo - 1.3;
            ymax = b.hi + 1.7;
        }
        auto x_of = [&](std::size_t i) {
            return row.data == SPIKES ? static_cast<double>(i) * xscale + row.shift : pts.x(i);
        };
        // The spikes' view is as many data units as the plot has pixels across.
        const View view{row.data == SPIKES ? 0.0 : -1.0, row.data == SPIKES ? PLOT_W_PX : static_cast<double>(row.n),
                        ymin, ymax};
        const double* xs = pts.xs.empty() ? nullptr : pts.xs.data();
        const double* ys = pts.ys.data();
        const auto p = pw.pictures(
            view,
            [&] {
                pc::PushStyleVar(pc::StyleVar_LineWeight, row.weight);
                if (row.stairs)
                    xs ? pc::PlotStairs("stairs", xs, ys, row.n) : pc::PlotStairs("stairs", ys, row.n, xscale, row.shift);
                else
                    xs ? pc::PlotLine("line", xs, ys, row.n) : pc::PlotLine("line", ys, row.n, xscale, row.shift);
                pc::PopStyleVar();
            },
            [&](ImDrawList* dl, const Pixels& px) {
                // Point q of the polyline; stairs step at each x, from the y before to their own.
                auto point = [&](int q) {
                    const auto i = static_cast<std::size_t>(row.stairs ? (q + 1) / 2 : q);
                    return v2(px.x(x_of(i)), px.y(pts.ys[row.stairs && q % 2 ? i - 1 : i]));
                };
                const int points = row.stairs ? 2 * row.n - 1 : row.n;
                // Segments beside the plot do not show.
                const double reach = row.weight + 2.0, lo = px.left - reach, hi = px.left + px.w + reach;
                const ImU32 col = fill_color(nullptr);
                ImVec2 ab[2] = {{}, point(0)};
                for (int s = 0; s + 1 < points; ++s) {
                    ab[0] = ab[1];
                    ab[1] = point(s + 1);
                    if (std::max(ab[0].x, ab[1].x) < lo || std::min(ab[0].x, ab[1].x) > hi) continue;
                    dl->AddPolyline(ab, 2, col, 0, row.weight);
                }
            });
        expect_alike(p, name);
    }
}

TEST_P(LinePicturesAtScaleGl, LinesAndStairsLookLikeEverySegmentDrawn) {
    PlotWindow pw(*window, GetParam());
    expect_lines_alike(pw, {
        {"2k points against the index", false, VALUES, WALK, 2'000},
        {"10k points against the index", false, VALUES, WALK, 10'000},
        {"40k points against the index", false, VALUES, WALK, 40'000},
        {"1M points at sorted xs", false, XS, WALK, 1'000'000},
        {"2k points, 1.7 wide, anti-aliased", false, VALUES, WALK, 2'000, 1.7f, true},
        {"1k stairs against the index", true, VALUES, WALK, 1'000},
        {"10k stairs against the index", true, VALUES, WALK, 10'000},
        {"20k stairs at sorted xs, 3 wide", true, XS, WALK, 20'000, 3.0f},
        {"1M stairs against the index", true, VALUES, WALK, 1'000'000},
        {"1M stairs at sorted xs", true, XS, WALK, 1'000'000},
        {"10k spikes on pixel edges", false, VALUES, SPIKES, 10'000},
        {"10k spikes on pixel edges, 2 wide", false, VALUES, SPIKES, 10'000, 2.0f},
        {"10k spikes on pixel edges, 5 wide", false, VALUES, SPIKES, 10'000, 5.0f},
        {"40k spikes on pixel edges, 32 samples a pixel", false, VALUES, SPIKES, 40'000, 1.0f, false, 32},
        {"10k stairs of spikes on pixel edges", true, VALUES, SPIKES, 10'000},
        {"2k stairs of spikes on pixel edges", true, VALUES, SPIKES, 2'000},
        {"40k stairs of spikes on pixel edges, 32 samples a pixel", true, VALUES, SPIKES, 40'000, 1.0f, false, 32},
        {"40k stairs of spikes on pixel edges, 2 wide", true, VALUES, SPIKES, 40'000, 2.0f, false, 32},
        {"40k stairs of spikes on pixel centres", true, VALUES, SPIKES, 40'000, 1.0f, false, 32, 0.5},
        {"40k spikes on pixel centres, 2 wide", false, VALUES, SPIKES, 40'000, 2.0f, false, 32, 0.5},
    });
}

// Either side of where a line stops being drawn segment by segment at
// scales 1 and 2: twenty segments a column, over the plot's 1,240 pixel
// columns and the stroke's reach either side. A stroke that is not laid as
// plain quads (1.7 wide and anti-aliased) stops at five a column, short of
// 16k points.
TEST_P(LinePicturesAtScaleGl, LinesAndStairsAtTheSwitchLookLikeEverySegmentDrawn) {
    PlotWindow pw(*window, GetParam());
    expect_lines_alike(pw, {
        {"24k points against the index", false, VALUES, WALK, 24'000},
        {"26k points against the index", false, VALUES, WALK, 26'000},
        {"12k stairs against the index", true, VALUES, WALK, 12'000},
        {"13k stairs against the index", true, VALUES, WALK, 13'000},
        {"16k points, 1.7 wide, anti-aliased", false, VALUES, WALK, 16'000, 1.7f, true},
    });
}

// ---------- the segment annotator's bands -------------------------------------------------------

// The annotator's segment bands against every band drawn. The series, the
// cursor, the plot's border, grid and ticks are left out (no series, clear
// colours), so that only the bands show over the plot's background; the
// every-band frame draws the bands after an annotator holding one clear
// segment, over its plot area (where its background is drawn).
TEST_P(FillPicturesGl, AnnotatorBandsLookLikeEveryBandDrawn) {
    PlotWindow pw(*window, GetParam());
    const ImVec4 MAGENTA(1, 0, 1, 1);  // the plot's background, found in the picture
    struct Row {
        const char* name;
        int n;
        int widest;  // bands are 1 to widest samples wide
    };
    const Row rows[] = {
        {"100k samples in bands of 1 to 99", 100'000, 99},
        {"3k samples in bands of 1 to 9", 3'000, 9},
    };
    for (const Row& row : rows) {
        const std::string name = at_scale(row.name, pw.scale());
        SCOPED_TRACE(name);
        const mosaro::SegmentAnnotatorFields fields{.key = "bands",
                                                    .default_bg = {0, 0, 0, 0},
                                                    .cursor_color = {0, 0, 0, 0}};
        auto labelled = std::make_shared<mosaro::SegmentAnnotator>(fields);
        auto plain = std::make_shared<mosaro::SegmentAnnotator>(fields);
        const std::vector<std::vector<double>> rows_of_nothing(static_cast<std::size_t>(row.n));
        labelled->set_data(rows_of_nothing);
        plain->set_data(rows_of_nothing);
        unsigned long long state = 17;
        int k = 0;
        for (std::int64_t start = 0; start < row.n; ++k) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::int64_t end = start + 1 + static_cast<std::int64_t>((state >> 33) % row.widest);
            labelled->set_label_for_range(start, end, k % 5);
            start = end;
        }
        const mosaro::WidgetRenderContext ctx{.state = std::make_shared<mosaro::StateMap>()};
        auto draw = [&](mosaro::SegmentAnnotator& ann) {
            pc::PushStyleColor(pc::Col_PlotBg, MAGENTA);
            for (const pc::Col clear : {pc::Col_PlotBorder, pc::Col_AxisGrid, pc::Col_AxisText})
                pc::PushStyleColor(clear, ImVec4(0, 0, 0, 0));
            ann.render(ctx);
            pc::PopStyleColor(4);
        };
        pw.frame([&] { draw(*labelled); });  // the first frame of the layout table settles its columns
        const platform::Image got = pw.frame([&] { draw(*labelled); });
        // The plot area in pixels: where the plain annotator shows the background alone.
        const platform::Image blank = pw.frame([&] { draw(*plain); });
        int x0 = WINDOW_W, y0 = WINDOW_H, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
        for (int y = 0; y < WINDOW_H; ++y) {
            for (int x = 0; x < WINDOW_W; ++x) {
                if (blank.pixel(x, y) != 0xff00ffffu) continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
        }
        ASSERT_GT(x1 - x0, 400);
        ASSERT_GT(y1 - y0, 400);
        const mosaro::segments::ViewWindow& view = labelled->internal_state().view;
        const platform::Image want = pw.frame([&] {
            draw(*plain);
            // The plot area in units: the corners of its background.
            ImDrawList* dl = ImGui::GetWindowDrawList();
            ImRect area(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (const ImDrawVert& v : dl->VtxBuffer)
                if (v.col == ImGui::GetColorU32(MAGENTA)) area.Add(v.pos);
            ASSERT_LT(area.Min.x, area.Max.x);
            dl->PushClipRect(area.Min, area.Max);
            auto px = [&](std::int64_t x) {
                return area.Min.x + (static_cast<double>(x) - view.xmin) / (view.xmax - view.xmin) * area.GetWidth();
            };
            for (const mosaro::Segment& sg : labelled->get_segments()) {
                const mosaro::Rgba c = labelled->bg_tint_for_label(sg.label);
                const ImVec4 tint(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                                  static_cast<float>(c[3]));
                dl->AddRectFilled(v2(px(sg.start), area.Min.y), v2(px(sg.end), area.Max.y), ImGui::GetColorU32(tint));
            }
            dl->PopClipRect();
        });
        const PlotWindow::Pictures p{Shot{got, x0, y0, x1 - x0, y1 - y0}, Shot{want, x0, y0, x1 - x0, y1 - y0},
                                     Shot{blank, x0, y0, x1 - x0, y1 - y0}};
        expect_alike(p, name, 8);
    }
}

}  // namespace
