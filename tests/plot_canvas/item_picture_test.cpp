// What scatters, bars and shaded areas look like on screen: the item's
// triangles rasterised, compared with every point drawn one by one, the way
// the item draws a single one, on data small enough to draw whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "raster.hpp"
#include "rig.hpp"

namespace {

using namespace plot_test;

const ImVec2 CANVAS{240, 160};

// Plot units to pixels on an exact canvas at pos.
struct Pixels {
    ImVec2 pos;
    Limits lim;
    ImVec2 operator()(double x, double y) const {
        return ImVec2(static_cast<float>(pos.x + (x - lim.x0) / (lim.x1 - lim.x0) * CANVAS.x),
                      static_cast<float>(pos.y + CANVAS.y - (y - lim.y0) / (lim.y1 - lim.y0) * CANVAS.y));
    }
};

struct Pictures {
    Coverage got, want;     // the item as drawn; every point drawn
    int got_vtx, want_vtx;  // vertices of each
};

// The item drawn by `item` in an exact plot, and every point drawn by
// `every` into a draw list of its own with the same flags and clip, both
// rasterised over the plot area.
Pictures draw_both(Rig& rig, const Limits& lim, const std::function<void()>& item,
                   const std::function<void(ImDrawList&, const Pixels&)>& every) {
    ImVec2 pos{};
    int idx0 = 0, idx1 = 0, vtx0 = 0, vtx1 = 0;
    rig.frame([&] {
        exact_plot("##items", CANVAS, lim, [&] {
            pos = pc::GetPlotPos();
            const ImDrawList* dl = pc::GetPlotDrawList();
            idx0 = dl->IdxBuffer.Size;
            vtx0 = dl->VtxBuffer.Size;
            item();
            idx1 = dl->IdxBuffer.Size;
            vtx1 = dl->VtxBuffer.Size;
        });
    });
    const int x0 = static_cast<int>(pos.x), y0 = static_cast<int>(pos.y);
    Pictures p{Coverage(x0, y0, static_cast<int>(CANVAS.x), static_cast<int>(CANVAS.y)),
               Coverage(x0, y0, static_cast<int>(CANVAS.x), static_cast<int>(CANVAS.y)), vtx1 - vtx0, 0};
    rasterize(*rig.host_list(), idx0, idx1, p.got);

    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.Flags = rig.host_list()->Flags | ImDrawListFlags_AllowVtxOffset;
    dl.PushClipRect(pos, ImVec2(pos.x + CANVAS.x, pos.y + CANVAS.y));
    every(dl, Pixels{pos, lim});
    p.want_vtx = dl.VtxBuffer.Size;
    rasterize(dl, 0, dl.IdxBuffer.Size, p.want);
    return p;
}

// Pixels one picture covers that the other leaves out, within one pixel
// (a centre that rounds to a quarter pixel moves a marker by up to 1/8 px).
void expect_same_coverage(const Pictures& p) {
    int missing = 0, extra = 0;
    for (int y = p.want.y0; y < p.want.y0 + p.want.h; ++y) {
        for (int x = p.want.x0; x < p.want.x0 + p.want.w; ++x) {
            missing += p.want.at(x, y) && !p.got.near(x, y);
            extra += p.got.at(x, y) && !p.want.near(x, y);
        }
    }
    EXPECT_EQ(missing, 0) << "pixels every point covers that the item leaves out, of " << p.want.count();
    EXPECT_EQ(extra, 0) << "pixels the item covers that no point does";
}

// A cloud about a sine: x sorted, y with noise; `copies` of each point.
std::vector<double> cloud_x(int n) {
    std::vector<double> xs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i * 10.0 / n;
    return xs;
}
std::vector<double> cloud_y(int n, double noise) {
    std::vector<double> ys(static_cast<std::size_t>(n));
    unsigned long long state = 99;
    for (int i = 0; i < n; ++i) {
        double u = 0;
        for (int k = 0; k < 3; ++k) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            u += static_cast<double>(state >> 11) / 9007199254740992.0;
        }
        ys[static_cast<std::size_t>(i)] = std::sin(i * 6.283185307179586 / n) + (u - 1.5) * noise;
    }
    return ys;
}

// ---------- scatter -----------------------------------------------------------------------------------------

// Markers left out because they land on others of the same item leave the
// picture as it is, whatever the colours, sizes and density; a dense cloud
// of one opaque colour draws a small part of what every marker would.
TEST(ItemPicture, ScatterLeavesOutOnlyMarkersThatChangeNothing) {
    struct Row {
        const char* name;
        int n;
        double noise;
        float size, weight;
        ImVec4 fill, outline;  // w < 0: the item's own colour
        double at_most;        // of every marker's vertices
    };
    const ImVec4 OWN(0, 0, 0, -1);
    const Row rows[] = {
        {"dense cloud, one opaque colour", 40'000, 0.8, 4, 1, OWN, OWN, 0.15},
        {"dense band, its edges in view", 20'000, 0.3, 4, 1, OWN, OWN, 0.4},
        {"dense band, big markers, thick outline", 20'000, 0.3, 9, 3, OWN, OWN, 0.5},
        {"dense band, no outline", 20'000, 0.3, 4, 0, OWN, OWN, 0.4},
        {"dense cloud, outline in another colour", 40'000, 0.8, 4, 1, OWN, ImVec4(1, 0, 0, 1), 1.0},
        {"dense cloud, see-through", 40'000, 0.8, 4, 1, ImVec4(0, 1, 0, 0.6f), ImVec4(0, 1, 0, 0.6f), 1.0},
        {"a thin line of points", 40'000, 0.0, 4, 1, OWN, OWN, 0.1},
        {"sparse points", 500, 0.8, 4, 1, OWN, OWN, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        ImGui::GetStyle().AntiAliasedLines = true;
        ImGui::GetStyle().AntiAliasedFill = true;
        const std::vector<double> xs = cloud_x(row.n), ys = cloud_y(row.n, row.noise);
        const Limits lim{-0.5, 10.5, -2.5, 2.5};
        ImU32 fill = 0, outline = 0;
        const Pictures p = draw_both(
            rig, lim,
            [&] {
                int colors = 0;
                if (row.fill.w >= 0) pc::PushStyleColor(pc::Col_MarkerFill, row.fill), ++colors;
                if (row.outline.w >= 0) pc::PushStyleColor(pc::Col_MarkerOutline, row.outline), ++colors;
                pc::PushStyleVar(pc::StyleVar_MarkerSize, row.size);
                pc::PushStyleVar(pc::StyleVar_MarkerWeight, row.weight);
                pc::PlotScatter("cloud", xs.data(), ys.data(), row.n);
                pc::PopStyleVar(2);
                pc::PopStyleColor(colors);
                fill = ImGui::GetColorU32(row.fill.w >= 0 ? row.fill : pc::GetColormapColor(0));
                outline = ImGui::GetColorU32(row.outline.w >= 0 ? row.outline : pc::GetColormapColor(0));
            },
            [&](ImDrawList& dl, const Pixels& at) {
                for (int i = 0; i < row.n; ++i) {
                    const ImVec2 c = at(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]);
                    dl.AddCircleFilled(c, row.size, fill);
                    if (row.weight > 0) dl.AddCircle(c, row.size, outline, 0, row.weight);
                }
            });
        ASSERT_GT(p.want.count(), 0);
        expect_same_coverage(p);
        EXPECT_LE(p.got_vtx, p.want_vtx * row.at_most);
        // What a marker paints solid, the item paints solid too. (Where only
        // the fringes of many markers pile up to full strength, fewer of them
        // pile up less.)
        int faint = 0;
        for (int y = p.want.y0; y < p.want.y0 + p.want.h; ++y)
            for (int x = p.want.x0; x < p.want.x0 + p.want.w; ++x)
                faint += p.want.solid_at(x, y) && p.got.opacity_at(x, y) < 0.99f;
        EXPECT_EQ(faint, 0) << "pixels a marker paints solid that the item leaves see-through";
    }
}

// What a scatter leaves out depends on its own markers in this frame only:
// a second item on the same points draws all of its own, and the next frame
// draws the same again.
TEST(ItemPicture, ScatterLeavesOutMarkersPerItemAndFrame) {
    Rig rig;
    const int n = 40'000;
    const std::vector<double> xs = cloud_x(n), ys = cloud_y(n, 0.3);
    std::vector<int> drawn;  // vertices per item, frame after frame
    for (int frame = 0; frame < 2; ++frame) {
        rig.frame([&] {
            exact_plot("##twice", CANVAS, Limits{-0.5, 10.5, -2.5, 2.5}, [&] {
                const ImDrawList* dl = pc::GetPlotDrawList();
                for (const char* label : {"first", "second"}) {
                    const int before = dl->VtxBuffer.Size;
                    pc::PlotScatter(label, xs.data(), ys.data(), n);
                    drawn.push_back(dl->VtxBuffer.Size - before);
                }
            });
        });
    }
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_GT(drawn[0], 0);
    EXPECT_EQ(drawn[1], drawn[0]);
    EXPECT_EQ(drawn[2], drawn[0]);
    EXPECT_EQ(drawn[3], drawn[0]);
}

// ---------- bars and shaded areas ---------------------------------------------------------------------------

// The item covers the pixels every shape drawn covers, but for at most
// `loose` of them, with at most at_most_vtx vertices (0: no bound).
void expect_same_pixels(const Pictures& p, int at_most_vtx, double loose = 0.0) {
    ASSERT_GT(p.want.count(), 0);
    int differing = 0;
    for (int y = p.want.y0; y < p.want.y0 + p.want.h; ++y)
        for (int x = p.want.x0; x < p.want.x0 + p.want.w; ++x) differing += p.want.at(x, y) != p.got.at(x, y);
    EXPECT_LE(differing, p.want.count() * loose) << "of " << p.want.count() << " pixels";
    if (at_most_vtx > 0) {
        EXPECT_LE(p.got_vtx, at_most_vtx);
    }
}

// The same values in a shuffled order.
std::vector<double> shuffled(std::vector<double> v) {
    unsigned long long state = 3;
    for (std::size_t i = v.size(); i > 1; --i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(v[i - 1], v[static_cast<std::size_t>((state >> 33) % i)]);
    }
    return v;
}

// Fills are not anti-aliased: a pixel shows a shape when its centre lies in
// it, the shape's vertices put on the renderer's grid. Bars and shaded
// areas in x order are painted per pixel column as their shapes paint it:
// the same pixels, for a count of shapes bounded by the plot's columns.
TEST(ItemPicture, BarsDrawWhatEveryBarDrawn) {
    enum Form { VALUES, XS, XS_UNSORTED, XS_WRAPPED };
    struct Row {
        const char* name;
        int n;
        Form form;
        double bar_size, shift;
        bool gaps;               // every 7th value not a number
        double x0, x1;           // x limits
        int at_most_vtx;         // 0: no bound
    };
    const int columns = static_cast<int>(CANVAS.x) + 3;
    const Row rows[] = {
        {"20,000 bars against the index", 20'000, VALUES, 0.67, 0.0, false, -0.5123, 20'000.37, 4 * 2 * columns},
        {"20,000 bars, shifted, with gaps", 20'000, VALUES, 0.67, 0.25, true, -0.5123, 20'000.37, 4 * 2 * columns},
        {"20,000 bars at sorted xs", 20'000, XS, 0.67, 0.0, false, -0.5123, 20'000.37, 4 * 2 * columns},
        {"bars wider than their spacing, on top of each other", 20'000, XS, 45.3, 0.0, false, -30.1, 20'030.7,
         4 * 3 * columns},
        {"20,000 bars at shuffled xs", 20'000, XS_UNSORTED, 0.67, 0.0, false, -0.5123, 20'000.37, 0},
        {"20,000 bars at sorted xs, stored from an offset", 20'000, XS_WRAPPED, 0.67, 0.0, true, -0.5123, 20'000.37,
         4 * 2 * columns},
        {"60 wide bars", 60, VALUES, 0.8, 0.0, true, -1.21, 60.3, 0},
        {"zoomed into 20,000 bars", 20'000, XS, 0.67, 0.0, false, 9'000.2, 9'100.9, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::vector<double> ys = random_walk(row.n, 7);
        if (row.gaps)
            for (std::size_t i = 3; i < ys.size(); i += 7) ys[i] = NAN;
        std::vector<double> xs(ys.size());
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
        if (row.form == XS_UNSORTED) {  // the same bars in another order
            std::vector<double> order = shuffled(xs);
            std::vector<double> moved(ys.size());
            for (std::size_t i = 0; i < order.size(); ++i) moved[i] = ys[static_cast<std::size_t>(order[i])];
            xs = order;
            ys = moved;
        }
        // Stored from an offset: element i at (offset + i) mod n.
        const int offset = row.form == XS_WRAPPED ? 7'001 : 0;
        std::vector<double> xs_stored(xs.size()), ys_stored(ys.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            xs_stored[(static_cast<std::size_t>(offset) + i) % xs.size()] = xs[i];
            ys_stored[(static_cast<std::size_t>(offset) + i) % ys.size()] = ys[i];
        }
        double lo = 0, hi = 0;
        for (const double y : ys)
            if (std::isfinite(y)) lo = std::min(lo, y), hi = std::max(hi, y);
        const Limits lim{row.x0, row.x1, lo - 1.3, hi + 1.7};
        const Pictures p = draw_both(
            rig, lim,
            [&] {
                if (row.form == VALUES)
                    pc::PlotBars("bars", ys.data(), row.n, row.bar_size, row.shift);
                else
                    pc::PlotBars("bars", xs_stored.data(), ys_stored.data(), row.n, row.bar_size, 0, offset);
            },
            [&](ImDrawList& dl, const Pixels& at) {
                for (int i = 0; i < row.n; ++i) {
                    const double x = row.form == VALUES ? i + row.shift : xs[static_cast<std::size_t>(i)];
                    const double y = ys[static_cast<std::size_t>(i)];
                    if (!std::isfinite(y)) continue;
                    const ImVec2 a = at(x - row.bar_size / 2, std::max(y, 0.0));
                    const ImVec2 b = at(x + row.bar_size / 2, std::min(y, 0.0));
                    dl.AddRectFilled(a, b, IM_COL32_WHITE);
                }
            });
        expect_same_pixels(p, row.at_most_vtx);
    }
}

TEST(ItemPicture, ShadedAreasDrawWhatEverySegmentDrawn) {
    enum Form { VALUES, XS, BETWEEN, XS_UNSORTED };
    struct Row {
        const char* name;
        int n;
        Form form;
        double yref;
        bool gaps;
        double x0, x1;
        int at_most_vtx;
    };
    const int columns = static_cast<int>(CANVAS.x) + 3;
    const Row rows[] = {
        {"20,000 values against 0", 20'000, VALUES, 0.0, false, -0.5123, 20'000.37, 6 * 3 * columns},
        {"20,000 values with gaps, against a line inside them", 20'000, VALUES, 3.3, true, -0.5123, 20'000.37,
         6 * 3 * columns},
        {"20,000 points at sorted xs, against infinity", 20'000, XS, -INFINITY, false, -0.5123, 20'000.37,
         6 * 3 * columns},
        {"between two crossing curves", 20'000, BETWEEN, 0.0, true, -0.5123, 20'000.37, 6 * 3 * columns},
        {"50 points between two curves", 50, BETWEEN, 0.0, false, -1.21, 50.3, 0},
        {"points at shuffled xs", 2'000, XS_UNSORTED, 0.5, false, -0.5123, 2'000.37, 0},
        {"zoomed into 20,000 values", 20'000, VALUES, 0.0, false, 9'000.2, 9'100.9, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::vector<double> ys = random_walk(row.n, 7), ys2 = random_walk(row.n + 1, 7, 1.3);
        ys2.erase(ys2.begin());
        if (row.gaps)
            for (std::size_t i = 3; i < ys.size(); i += 7) (i % 2 ? ys : ys2)[i] = NAN;
        std::vector<double> xs(ys.size());
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
        if (row.form == XS_UNSORTED) xs = shuffled(xs);
        double lo = 0, hi = 0;
        for (const double y : ys)
            if (std::isfinite(y)) lo = std::min(lo, y), hi = std::max(hi, y);
        for (const double y : ys2)
            if (std::isfinite(y) && row.form == BETWEEN) lo = std::min(lo, y), hi = std::max(hi, y);
        const Limits lim{row.x0, row.x1, lo - 1.3, hi + 1.7};
        const Pictures p = draw_both(
            rig, lim,
            [&] {
                switch (row.form) {
                    case VALUES: pc::PlotShaded("area", ys.data(), row.n, row.yref); break;
                    case BETWEEN: pc::PlotShaded("area", xs.data(), ys.data(), ys2.data(), row.n); break;
                    default: pc::PlotShaded("area", xs.data(), ys.data(), row.n, row.yref); break;
                }
            },
            [&](ImDrawList& dl, const Pixels& at) {
                dl.Flags &= ~ImDrawListFlags_AntiAliasedFill;  // as the item fills
                auto lower = [&](std::size_t i) {
                    if (row.form == BETWEEN) return static_cast<double>(at(0, ys2[i]).y);
                    if (row.yref == -INFINITY) return static_cast<double>(at(0, lim.y0).y);
                    return static_cast<double>(at(0, row.yref).y);
                };
                for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
                    const double a0 = at(0, ys[i]).y, a1 = at(0, ys[i + 1]).y, b0 = lower(i), b1 = lower(i + 1);
                    if (!std::isfinite(a0 + a1 + b0 + b1)) continue;
                    const double x0 = at(xs[i], 0).x, x1 = at(xs[i + 1], 0).x;
                    auto v = [](double x, double y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); };
                    const double d0 = a0 - b0, d1 = a1 - b1;
                    if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {  // split where they cross
                        const double t = d0 / (d0 - d1);
                        const ImVec2 cross = v(x0 + t * (x1 - x0), a0 + t * (a1 - a0));
                        const ImVec2 left[3] = {v(x0, a0), cross, v(x0, b0)};
                        const ImVec2 right[3] = {cross, v(x1, a1), v(x1, b1)};
                        dl.AddConvexPolyFilled(left, 3, IM_COL32_WHITE);
                        dl.AddConvexPolyFilled(right, 3, IM_COL32_WHITE);
                    } else {
                        const ImVec2 quad[4] = {v(x0, a0), v(x1, a1), v(x1, b1), v(x0, b0)};
                        dl.AddConvexPolyFilled(quad, 4, IM_COL32_WHITE);
                    }
                }
            });
        // A column is painted from where its segment's edges cross its
        // centre, and the renderer puts those ends on its grid again: a pixel
        // centre within a step of the grid from a sloping edge may fall either way.
        expect_same_pixels(p, row.at_most_vtx, 0.001);
    }
}

// A point whose x is not a number (or infinite) is a gap, as one whose y is
// not: the item draws exactly what it draws with that y not a number instead,
// which keeps it on the per-column path, whatever the gaps.
TEST(ItemPicture, AnXThatIsNotANumberIsAGapAsAYThatIsNot) {
    enum Kind { BARS, SEE_THROUGH_BARS, WIDE_BARS, SHADED, BETWEEN };
    enum Gaps { ONE, EVERY_SEVENTH, A_LONG_RUN, AT_BOTH_ENDS };
    struct Row {
        const char* name;
        Kind kind;
        Gaps gaps;
    };
    const Row rows[] = {
        {"bars, one gap", BARS, ONE},
        {"bars, every seventh x", BARS, EVERY_SEVENTH},
        {"bars, a long run", BARS, A_LONG_RUN},
        {"bars, gaps at both ends", BARS, AT_BOTH_ENDS},
        {"see-through bars, every seventh x", SEE_THROUGH_BARS, EVERY_SEVENTH},
        {"bars wider than their spacing, a long run", WIDE_BARS, A_LONG_RUN},
        {"shaded, one gap", SHADED, ONE},
        {"shaded, every seventh x", SHADED, EVERY_SEVENTH},
        {"shaded, gaps at both ends", SHADED, AT_BOTH_ENDS},
        {"between two curves, a long run", BETWEEN, A_LONG_RUN},
    };
    const int n = 20'000;
    const int columns = static_cast<int>(CANVAS.x) + 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<bool> gap(static_cast<std::size_t>(n), false);
        switch (row.gaps) {
            case ONE: gap[n / 2] = true; break;
            case EVERY_SEVENTH:
                for (std::size_t i = 3; i < gap.size(); i += 7) gap[i] = true;
                break;
            case A_LONG_RUN: std::fill(gap.begin() + n / 3, gap.begin() + n / 2, true); break;
            case AT_BOTH_ENDS: std::fill(gap.begin(), gap.begin() + 50, true), std::fill(gap.end() - 70, gap.end(), true);
        }
        const std::vector<double> ys = random_walk(n, 7), ys2 = random_walk(n, 9, 1.3);
        std::vector<double> xs(ys.size());
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
        // The gaps in x, or in y.
        std::vector<double> xs_gaps = xs, ys_gaps = ys, ys2_gaps = ys2;
        for (std::size_t i = 0; i < gap.size(); ++i) {
            if (!gap[i]) continue;
            xs_gaps[i] = i % 2 ? NAN : (i % 3 ? INFINITY : -INFINITY);
            ys_gaps[i] = NAN;
            ys2_gaps[i] = NAN;
        }
        auto draw = [&](const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& y2) {
            std::vector<ImDrawVert> drawn;
            Rig rig;
            rig.frame([&] {
                exact_plot("##gaps", CANVAS, Limits{-0.5123, n + 0.37, -80, 80}, [&] {
                    const ImDrawList* dl = pc::GetPlotDrawList();
                    const int before = dl->VtxBuffer.Size;
                    if (row.kind == SEE_THROUGH_BARS) pc::PushStyleColor(pc::Col_Fill, ImVec4(1, 0.5f, 0, 0.5f));
                    switch (row.kind) {
                        case BARS:
                        case SEE_THROUGH_BARS: pc::PlotBars("bars", x.data(), y.data(), n, 0.67); break;
                        case WIDE_BARS: pc::PlotBars("bars", x.data(), y.data(), n, 130.0); break;
                        case SHADED: pc::PlotShaded("area", x.data(), y.data(), n, 2.5); break;
                        case BETWEEN: pc::PlotShaded("area", x.data(), y.data(), y2.data(), n); break;
                    }
                    if (row.kind == SEE_THROUGH_BARS) pc::PopStyleColor();
                    drawn.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
                });
            });
            return drawn;
        };
        const std::vector<ImDrawVert> with_x_gaps = draw(xs_gaps, ys, ys2);
        const std::vector<ImDrawVert> with_y_gaps = draw(xs, ys_gaps, ys2_gaps);
        ASSERT_GT(with_y_gaps.size(), 0u);
        EXPECT_LE(with_x_gaps.size(), static_cast<std::size_t>(6 * 3 * columns)) << "drawn per pixel column";
        ASSERT_EQ(with_x_gaps.size(), with_y_gaps.size());
        int differing = 0;
        for (std::size_t i = 0; i < with_x_gaps.size(); ++i) {
            const ImDrawVert &a = with_x_gaps[i], &b = with_y_gaps[i];
            differing += a.pos.x != b.pos.x || a.pos.y != b.pos.y || a.col != b.col;
        }
        EXPECT_EQ(differing, 0) << "of " << with_x_gaps.size() << " vertices";
    }
}

// Histogram bins are drawn as every bin drawn shows them, through the
// per-column path: at most one rectangle per pixel column however many bins.
TEST(ItemPicture, HistogramsDrawWhatEveryBinDrawn) {
    struct Row {
        const char* name;
        int n, bins;
        double bar_scale;
        pc::Range range;
    };
    const Row rows[] = {
        {"7 bins, wider than a pixel", 1'000, 7, 1.0, pc::Range()},
        {"a bin per pixel or so", 20'000, 250, 1.0, pc::Range()},
        {"5,000 bins, narrower than a pixel", 20'000, 5'000, 1.0, pc::Range()},
        {"40,000 bins, many empty", 50'000, 40'000, 2.0, pc::Range()},
        {"bins over a range cutting the values", 20'000, 3'000, 0.5, pc::Range(-20.0, 35.5)},
    };
    const int columns = static_cast<int>(CANVAS.x) + 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        const std::vector<double> values = random_walk(row.n, 5);
        pc::detail::HistogramBins h;
        pc::detail::histogram_bins(values, row.bins, row.range, h);
        ASSERT_EQ(h.count, row.bins);
        const int tallest = *std::max_element(h.counts.begin(), h.counts.end());
        const double margin = (h.hi - h.lo) * 0.0317;
        const Limits lim{h.lo - margin, h.hi + margin, -0.1 * tallest * row.bar_scale, 1.1 * tallest * row.bar_scale};
        const double width = (h.hi - h.lo) / h.count;
        const Pictures p = draw_both(
            rig, lim,
            [&] { pc::PlotHistogram("histogram", values.data(), row.n, row.bins, row.bar_scale, row.range); },
            [&](ImDrawList& dl, const Pixels& at) {
                for (int j = 0; j < h.count; ++j) {
                    const double height = h.counts[static_cast<std::size_t>(j)] * row.bar_scale;
                    if (height == 0) continue;
                    const double x0 = h.lo + j * width, x1 = j + 1 == h.count ? h.hi : h.lo + (j + 1) * width;
                    dl.AddRectFilled(at(x0, height), at(x1, 0.0), IM_COL32_WHITE);
                }
            });
        expect_same_pixels(p, 4 * columns);
    }
}

}  // namespace
