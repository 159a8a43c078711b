// What a line looks like on screen: its triangles rasterised, compared with
// every point of the data drawn as plain quads (anti-aliasing off), the
// picture the data holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster.hpp"
#include "rig.hpp"

namespace {

using namespace plot_test;

const ImVec2 CANVAS{400, 200};

// Spikes of alternating sign on a base signal, one sample wide.
struct Spiky {
    enum Base { NOISE, SINE } base;
    int n;
    int first_spike, spike_every;  // spike_every 0: one spike at first_spike
};

std::vector<double> spiky_data(const Spiky& s) {
    std::vector<double> ys(static_cast<std::size_t>(s.n));
    unsigned long long state = 2024;
    for (int i = 0; i < s.n; ++i) {
        double y;
        if (s.base == Spiky::NOISE) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            y = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        } else {
            y = 0.5 * std::sin(i * 6.283185307179586 * 3 / s.n);
        }
        const int k = i - s.first_spike;
        const bool spike = s.spike_every > 0 ? (k >= 0 && k % s.spike_every == 0) : k == 0;
        if (spike) y = (s.spike_every > 0 && (k / s.spike_every) % 2 == 1) ? -2.0 : 2.0;
        ys[static_cast<std::size_t>(i)] = y;
    }
    return ys;
}

// Separate groups of columns (gaps of 2 or more) whose covered extent passes
// the row `limit`, upwards (up) or downwards.
int count_spikes(const Coverage& c, int limit, bool up) {
    int spikes = 0, last = -10;
    for (int x = c.x0; x < c.x0 + c.w; ++x) {
        int top, bottom;
        if (!c.column(x, top, bottom)) continue;
        if (up ? top < limit : bottom > limit) {
            if (x - last > 2) ++spikes;
            last = x;
        }
    }
    return spikes;
}

// Every point drawn with ImDrawList::AddPolyline, anti-aliasing off: one quad
// per segment at the line's weight.
void draw_every_point(ImDrawList& dl, const std::vector<ImVec2>& pts, float weight) {
    constexpr int CHUNK = 8192;  // one reservation stays within 16-bit indices
    for (std::size_t b = 0; b + 1 < pts.size(); b += CHUNK - 1) {
        const int n = static_cast<int>(std::min<std::size_t>(CHUNK, pts.size() - b));
        dl.AddPolyline(pts.data() + b, n, IM_COL32_WHITE, 0, weight);
    }
}

// The data drawn point by point (stairs expanded), rasterised into a copy of
// `blank`; kept in `drawn` for the rows that draw the same data at the same weight.
struct Drawn {
    Spiky data;
    bool stairs;
    float weight;
    Coverage coverage;
};
const Coverage& every_point(std::vector<Drawn>& drawn, const Spiky& data, const std::vector<double>& ys, bool stairs,
                            float weight, const Coverage& blank) {
    for (const Drawn& d : drawn) {
        if (d.data.base == data.base && d.data.n == data.n && d.data.first_spike == data.first_spike &&
            d.data.spike_every == data.spike_every && d.stairs == stairs && d.weight == weight)
            return d.coverage;
    }
    const int n = data.n;
    const double w = blank.w, h = blank.h;
    std::vector<ImVec2> pts;
    auto at = [&](double x, double y) {
        return ImVec2(static_cast<float>(blank.x0 + x / (n - 1.0) * w), static_cast<float>(blank.y0 + h - (y + 3) / 6 * h));
    };
    for (int i = 0; i < n; ++i) {
        if (stairs && i > 0) pts.push_back(at(i, ys[static_cast<std::size_t>(i) - 1]));
        pts.push_back(at(i, ys[static_cast<std::size_t>(i)]));
    }
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.Flags = ImDrawListFlags_AllowVtxOffset;  // no anti-aliasing
    dl.VtxBuffer.reserve(static_cast<int>(pts.size()) * 4);
    dl.IdxBuffer.reserve(static_cast<int>(pts.size()) * 6);
    dl.PushClipRect(ImVec2(static_cast<float>(blank.x0), static_cast<float>(blank.y0)),
                    ImVec2(static_cast<float>(blank.x0 + w), static_cast<float>(blank.y0 + h)));
    draw_every_point(dl, pts, weight);
    drawn.push_back({data, stairs, weight, blank});
    rasterize(dl, 0, dl.IdxBuffer.Size, drawn.back().coverage);
    return drawn.back().coverage;
}

// Every column the line crosses is covered over its whole vertical extent at
// the line's weight, whatever the anti-aliasing mode: no spike goes missing,
// a dense band is solid in the line's full colour, column by column, and the
// stairs item draws the same way.
TEST(PlotLinePicture, EveryColumnShowsWhatEveryPointDrawnWithoutAntiAliasingShows) {
    enum Mode { PLAIN, TEXTURED, FRINGED };
    struct Row {
        const char* name;
        Spiky data;
        int spikes;  // up plus down
        bool stairs, xs_form;
        float weight;
        Mode mode;
    };
    const Row rows[] = {
        {"1M noisy points, spikes, textured anti-aliasing", {Spiky::NOISE, 1'000'000, 50'000, 99'991}, 10, false, false, 1, TEXTURED},
        {"1M noisy points, spikes, geometric anti-aliasing", {Spiky::NOISE, 1'000'000, 50'000, 99'991}, 10, false, false, 1, FRINGED},
        {"1M noisy points, spikes, no anti-aliasing", {Spiky::NOISE, 1'000'000, 50'000, 99'991}, 10, false, true, 1, PLAIN},
        {"1M noisy points, weight 3, xs form", {Spiky::NOISE, 1'000'000, 50'000, 99'991}, 10, false, true, 3, TEXTURED},
        {"1M noisy points, weight 2.5, geometric", {Spiky::NOISE, 1'000'000, 50'000, 99'991}, 10, false, false, 2.5f, FRINGED},
        {"10,000-point sine, one spike", {Spiky::SINE, 10'000, 5'003, 0}, 1, false, false, 1, TEXTURED},
        // Few enough points a column to be drawn segment by segment.
        {"200 noisy points, spikes, textured anti-aliasing", {Spiky::NOISE, 200, 20, 47}, 4, false, false, 1, TEXTURED},
        {"200 noisy points, spikes, geometric anti-aliasing", {Spiky::NOISE, 200, 20, 47}, 4, false, true, 1, FRINGED},
        {"200 noisy points, spikes, weight 2.5, geometric", {Spiky::NOISE, 200, 20, 47}, 4, false, false, 2.5f, FRINGED},
        {"200 noisy points, spikes, no anti-aliasing", {Spiky::NOISE, 200, 20, 47}, 4, false, true, 1, PLAIN},
        {"10,000-point stairs, spikes", {Spiky::SINE, 10'000, 1'234, 2'000}, 5, true, false, 1, TEXTURED},
        {"10,000-point stairs, spikes, geometric", {Spiky::SINE, 10'000, 1'234, 2'000}, 5, true, true, 1, FRINGED},
    };
    std::vector<Drawn> drawn;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedLines = row.mode != PLAIN;
        style.AntiAliasedLinesUseTex = row.mode == TEXTURED;
        const int n = row.data.n;
        const std::vector<double> ys = spiky_data(row.data);
        std::vector<double> xs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i;
        const Limits lim{0, n - 1.0, -3, 3};

        ImVec2 pos{};
        int idx0 = 0, idx1 = 0;
        rig.frame([&] {
            exact_plot("##picture", CANVAS, lim, [&] {
                pos = pc::GetPlotPos();
                ImDrawList* dl = pc::GetPlotDrawList();
                idx0 = dl->IdxBuffer.Size;
                pc::PushStyleVar(pc::StyleVar_LineWeight, row.weight);
                if (row.stairs)
                    row.xs_form ? pc::PlotStairs("s", xs.data(), ys.data(), n) : pc::PlotStairs("s", ys.data(), n);
                else
                    row.xs_form ? pc::PlotLine("l", xs.data(), ys.data(), n) : pc::PlotLine("l", ys.data(), n);
                pc::PopStyleVar();
                idx1 = dl->IdxBuffer.Size;
            });
        });
        const int x0 = static_cast<int>(pos.x), y0 = static_cast<int>(pos.y);
        Coverage got(x0, y0, static_cast<int>(CANVAS.x), static_cast<int>(CANVAS.y));
        rasterize(*rig.host_list(), idx0, idx1, got);
        const Coverage& want = every_point(drawn, row.data, ys, row.stairs, row.weight, got);

        const int above = y0 + static_cast<int>(CANVAS.y * (3 - 1.25) / 6);
        const int below = y0 + static_cast<int>(CANVAS.y * (3 + 1.25) / 6);
        const int want_spikes = count_spikes(want, above, true) + count_spikes(want, below, false);
        ASSERT_EQ(want_spikes, row.spikes) << "the data as drawn point by point";
        EXPECT_EQ(count_spikes(got, above, true) + count_spikes(got, below, false), want_spikes);

        // Pixel by pixel, within one pixel, away from the area's edges.
        int missing = 0, extra = 0, columns_short = 0;
        for (int x = x0 + 2; x < x0 + got.w - 2; ++x) {
            for (int y = y0 + 2; y < y0 + got.h - 2; ++y) {
                missing += want.at(x, y) && !got.near(x, y);
                extra += got.at(x, y) && !want.near(x, y);
            }
            // The column's extent, as a neighbouring column may show it (a stroke
            // edge that falls on a pixel centre goes either way).
            int wt, wb;
            if (!want.column(x, wt, wb)) continue;
            int top = INT_MAX, bottom = INT_MIN;
            for (int dx = -1; dx <= 1; ++dx) {
                int gt, gb;
                if (!got.column(x + dx, gt, gb)) continue;
                top = std::min(top, gt);
                bottom = std::max(bottom, gb);
            }
            columns_short += top > wt + 1 || bottom < wb - 1;
        }
        EXPECT_EQ(missing, 0) << "pixels the data covers that the line leaves out";
        EXPECT_EQ(extra, 0) << "pixels the line covers that the data does not";
        EXPECT_EQ(columns_short, 0) << "columns whose vertical extent is not covered";
        // The weight holds: about as many pixels as every point drawn.
        EXPECT_GT(got.count(), want.count() * 0.85);
        EXPECT_LT(got.count(), want.count() * 1.2);

        // A dense band shows the line's colour at full strength in every
        // column, as every point drawn does: no column lets the background
        // through. Where many points share a column, the noise spans
        // [-0.5, 0.5) in every one; its inner rows are covered by the data
        // in all of them.
        if (row.data.base == Spiky::NOISE && n >= 100 * static_cast<int>(CANVAS.x)) {
            const int band_top = y0 + static_cast<int>(std::ceil(CANVAS.y * (3 - 0.4) / 6));
            const int band_bottom = y0 + static_cast<int>(CANVAS.y * (3 + 0.4) / 6);
            int columns = 0, weak = 0;
            for (int x = x0 + 2; x < x0 + got.w - 2; ++x) {
                float faintest = 1.0f;
                for (int y = band_top; y <= band_bottom; ++y) {
                    ASSERT_TRUE(want.at(x, y)) << "the data covers the band at " << x << ", " << y;
                    faintest = std::min(faintest, got.opacity_at(x, y));
                }
                ++columns;
                weak += faintest < 0.95f;
            }
            EXPECT_EQ(weak, 0) << "columns of the dense band below 95% of the line's colour, of " << columns;
        }
    }
}

// Segments in view go out four at a time, the others one by one (those of a
// stretch that holds a point that is not a number, say): both lay a segment's
// quad the same, to the bit, in each anti-aliasing mode that takes the first
// way (plain quads, and the atlas's line texture).
TEST(PlotLinePicture, SegmentsInViewAreLaidAsEachAlone) {
    const int n = 1'500;  // few enough a column to be drawn segment by segment
    const std::vector<double> ys = random_walk(n, 31, 0.5);
    std::vector<double> xs, gap_xs, gap_ys;
    for (int i = 0; i < n; ++i) {
        xs.push_back(i);
        gap_xs.push_back(i);
        gap_ys.push_back(ys[static_cast<std::size_t>(i)]);
        if (i % 40 == 20) {  // a point that is not drawn in every stretch of points
            gap_xs.push_back(i % 80 == 20 ? NAN : i);
            gap_ys.push_back(NAN);
        }
    }
    const auto [lo, hi] = std::minmax_element(ys.begin(), ys.end());
    const Limits view{-1.0, n + 0.0, *lo - 1, *hi + 1};
    for (const bool anti_aliased : {false, true}) {
        SCOPED_TRACE(anti_aliased ? "anti-aliased" : "plain");
        Rig rig;
        ImGui::GetStyle().AntiAliasedLines = anti_aliased;
        auto draw = [&](const std::vector<double>& x, const std::vector<double>& y) {
            std::vector<ImDrawVert> vtx;
            rig.frame([&] {
                exact_plot("##line", CANVAS, view, [&] {
                    ImDrawList* dl = pc::GetPlotDrawList();
                    const int from = dl->VtxBuffer.Size;
                    pc::PlotLine("line", x.data(), y.data(), static_cast<int>(x.size()), pc::LineFlags_SkipNaN);
                    vtx.assign(dl->VtxBuffer.Data + from, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
                });
            });
            return vtx;
        };
        const std::vector<ImDrawVert> got = draw(xs, ys), want = draw(gap_xs, gap_ys);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_EQ(got.size(), 4u * (n - 1));
        int off = 0;
        for (std::size_t k = 0; k < got.size(); ++k) {
            const ImDrawVert &a = got[k], &b = want[k];
            off += std::memcmp(&a.pos, &b.pos, sizeof a.pos) != 0 || std::memcmp(&a.uv, &b.uv, sizeof a.uv) != 0 ||
                   a.col != b.col;
        }
        EXPECT_EQ(off, 0) << "vertices laid otherwise than one segment at a time lays them";
    }
}

}  // namespace
