// Stairs are the line through their steps: drawn by the layer, a stairs item
// gives the draw list exactly what a line through its expanded points gives,
// whichever way the layer takes (segment by segment, or reduced per column,
// in one scan or point by point), and fits the plot to the same bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "rig.hpp"

namespace {

using namespace plot_test;

const ImVec2 CANVAS{400, 200};

struct Drawn {
    std::vector<ImDrawVert> vtx;
    pc::Rect limits{};
};

// The item's vertices in one frame of an exact plot showing lim, or fitted
// to the data on its first frame when lim is empty.
Drawn draw(Rig& rig, std::optional<Limits> lim, const std::function<void()>& item) {
    Drawn d;
    rig.frame([&] {
        const PlotInfo info = exact_plot("##stairs", CANVAS, lim, [&] {
            ImDrawList* dl = pc::GetPlotDrawList();
            const int from = dl->VtxBuffer.Size;
            item();
            d.vtx.assign(dl->VtxBuffer.Data + from, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
        });
        d.limits = info.limits;
    });
    return d;
}

TEST(PlotStairs, DrawAsTheLineThroughTheirSteps) {
    enum Data { WALK, GAPS, UNSORTED };
    struct Row {
        const char* name;
        int n;
        bool pre_step, xs_form;
        Data data = WALK;
        bool zoomed = false;
        int offset = 0;
        double xscale = 1;  // the values form: x = xscale * index
        double y_reach = 400;  // the view's y range is +-this
        double zoom = 0.01;    // zoomed in: the share of the xs in view, from 0.4 of the way on
    };
    const Row rows[] = {
        {"100k post-step stairs", 100'000, false, false},
        {"100k pre-step stairs", 100'000, true, false},
        {"100k post-step stairs at xs", 100'000, false, true},
        {"100k pre-step stairs at xs", 100'000, true, true},
        {"100k stairs with values that are not numbers", 100'000, false, false, GAPS},
        {"100k pre-step stairs at xs with values that are not numbers", 100'000, true, true, GAPS},
        {"100k stairs at xs out of order in places", 100'000, false, true, UNSORTED},
        {"100k pre-step stairs at xs, zoomed in", 100'000, true, true, WALK, true},
        {"100k stairs stored from an offset", 100'000, false, false, WALK, false, 31'337},
        {"100k pre-step stairs against a falling index", 100'000, true, false, WALK, false, 0, -1},
        {"100k stairs, 250 to a pixel", 100'000, false, false, WALK, false, 0, 0.004},
        {"500 stairs, segment by segment", 500, false, false},
        {"500 pre-step stairs at xs, segment by segment", 500, true, true, GAPS},
        {"2,000 pre-step stairs, a part in view, segment by segment", 2'000, true, false, WALK, true, 0, 1, 400, 0.4},
        {"2,000 post-step stairs, a part in view, segment by segment", 2'000, false, false, WALK, true, 0, 1, 400, 0.4},
        {"500 stairs in and out of view, segment by segment", 500, false, false, WALK, false, 0, 1, 1.5},
        {"500 pre-step stairs at xs in and out of view, segment by segment", 500, true, true, WALK, false, 0, 1, 1.5},
        {"500 stairs stored from an offset, segment by segment", 500, false, false, WALK, false, 137},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        const int n = row.n;
        std::vector<double> ys = random_walk(n, 77, 0.5);
        std::vector<double> xs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i;
        if (row.data == GAPS) {
            for (int i = 5; i < n; i += n / 37) ys[static_cast<std::size_t>(i)] = i % 2 ? NAN : INFINITY;
            for (int i = n / 2; i < n / 2 + n / 50; ++i) ys[static_cast<std::size_t>(i)] = NAN;
        }
        if (row.data == UNSORTED)
            for (int i = 1000; i + 1 < n; i += 9'973) std::swap(xs[static_cast<std::size_t>(i)], xs[static_cast<std::size_t>(i) + 1]);
        // The stairs' points in their own order (the series read from its offset).
        auto at = [&](const std::vector<double>& v, int i) { return v[static_cast<std::size_t>((i + row.offset) % n)]; };
        std::vector<double> line_xs, line_ys;
        for (int i = 0; i < n; ++i) {
            auto x_at = [&](int k) { return row.xs_form ? at(xs, k) : k * row.xscale; };
            const double x = x_at(i);
            if (i > 0) {
                line_xs.push_back(row.pre_step ? x_at(i - 1) : x);
                line_ys.push_back(row.pre_step ? at(ys, i) : at(ys, i - 1));
            }
            line_xs.push_back(x);
            line_ys.push_back(at(ys, i));
        }
        const pc::ItemFlags flags = row.pre_step ? pc::StairsFlags_PreStep : 0;
        auto stairs = [&] {
            if (row.xs_form)
                pc::PlotStairs("stairs", xs.data(), ys.data(), n, flags, row.offset);
            else
                pc::PlotStairs("stairs", ys.data(), n, row.xscale, 0, flags, row.offset);
        };
        auto line = [&] { pc::PlotLine("stairs", line_xs.data(), line_ys.data(), static_cast<int>(line_xs.size())); };
        for (const std::optional<Limits>& lim :
             {std::optional<Limits>(row.zoomed           ? Limits{n * 0.4, n * (0.4 + row.zoom), -40, 40}
                                    : row.xscale != 1 ? Limits{std::min(0.0, n * row.xscale), std::max(0.0, n * row.xscale), -400, 400}
                                                      : Limits{-1.0, n + 0.0, -row.y_reach, row.y_reach}),
              std::optional<Limits>()}) {
            SCOPED_TRACE(lim ? "in a given view" : "fitted to the data");
            const Drawn got = draw(rig, lim, stairs);
            const Drawn want = draw(rig, lim, line);
            ASSERT_GT(want.vtx.size(), 0u);
            ASSERT_EQ(got.vtx.size(), want.vtx.size());
            int off = 0;
            for (std::size_t k = 0; k < got.vtx.size(); ++k)
                off += got.vtx[k].pos.x != want.vtx[k].pos.x || got.vtx[k].pos.y != want.vtx[k].pos.y;
            EXPECT_EQ(off, 0) << "vertices placed otherwise than the line's";
            if (!lim) {
                EXPECT_EQ(got.limits.x.min, want.limits.x.min);
                EXPECT_EQ(got.limits.x.max, want.limits.x.max);
                EXPECT_EQ(got.limits.y.min, want.limits.y.min);
                EXPECT_EQ(got.limits.y.max, want.limits.y.max);
            }
        }
    }
}

}  // namespace
