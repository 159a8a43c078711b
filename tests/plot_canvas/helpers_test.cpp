// The plot layer's pure helpers: tick steps, range sanitising, histogram
// binning and per-column decimation, tested without a frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/axis_window.hpp"
#include "rig.hpp"
#include "support/extreme_doubles.hpp"

namespace {

using namespace plot_test;
namespace detail = pc::detail;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(PlotHelpers, TickStepIsTheSmallestNiceStepCoveringTheSpan) {
    struct Row {
        double span;
        int n;
        double step;
        int decimals;
    };
    const Row rows[] = {
        {10, 4, 5, 0},        {10, 5, 2, 0},    {10, 10, 1, 0},       {1, 5, 0.2, 1},
        {1, 10, 0.1, 1},      {0.6, 3, 0.2, 1}, {1.2, 6, 0.2, 1},     {3, 1, 5, 0},
        {1000, 4, 500, 0},    {1e-9, 2, 5e-10, 10}, {0.03, 3, 0.01, 2}, {7e7, 7, 1e7, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "span " << r.span << " n " << r.n);
        const double step = detail::nice_tick_step(r.span, r.n);
        EXPECT_NEAR(step, r.step, r.step * 1e-12);
        EXPECT_EQ(detail::tick_decimals(step), r.decimals);
    }
}

TEST(PlotHelpers, SanitizeRangeSwapsWidensKeepsAFiniteWidthAndIgnoresNonFinite) {
    constexpr double BIGGEST = std::numeric_limits<double>::max();
    const pc::Range prev(-7, 7);
    struct Row {
        double lo, hi, want_lo, want_hi;
    };
    const Row rows[] = {
        {3, 1, 1, 3},
        {2, 2, 1.5, 2.5},
        {NaN, 1, -7, 7},
        {0, INF, -7, 7},
        {-INF, INF, -7, 7},
        {1e6, 1e6, 999999, 1000001},
        {0, 1e-9, 0, 1e-9},  // any positive width is kept
        {1e308, 1.5e308, 1e308, 1.5e308},  // any finite width is kept
        {-1e308, 1e308, -BIGGEST / 2, BIGGEST / 2},  // wider than the largest double: the middle, that wide
        {-BIGGEST, BIGGEST, -BIGGEST / 2, BIGGEST / 2},
        {1e305, 1e305, 1e305 - 1e299, 1e305 + 1e299},
        {BIGGEST, BIGGEST, BIGGEST - BIGGEST * 1e-6, BIGGEST},  // widened inside the doubles
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "(" << r.lo << ", " << r.hi << ")");
        const pc::Range got = detail::sanitize_range(r.lo, r.hi, prev);
        EXPECT_DOUBLE_EQ(got.min, r.want_lo);
        EXPECT_DOUBLE_EQ(got.max, r.want_hi);
        EXPECT_LT(got.min, got.max);
        EXPECT_TRUE(std::isfinite(got.max - got.min));
    }
}

// For any finite data a fit gives a range whose width is finite as computed,
// that holds the data (or, for data spread wider than a fit goes, its
// middle, that wide), and that one notch of zoom either way and a pan of
// one pixel either way move, as the plot's input works them out (a pan
// towards the largest double stops there).
TEST(PlotHelpers, TheFittedRangeOfAnyFiniteDataZoomsAndPans) {
    namespace wc = mosaro::window_checks;
    namespace aw = mosaro::axis_window;
    auto fault_of = [](const std::vector<double>& values) -> std::string {
        double lo = INF, hi = -INF;
        for (const double v : values) lo = std::min(lo, v), hi = std::max(hi, v);
        const pc::Range r = detail::fit_range(lo, hi, pc::Range(-7, 7));
        std::string fault = wc::window_fault({r.min, r.max}, wc::axis_window_steps());
        if (!fault.empty()) return fault;
        if ((hi * 0.5 - lo * 0.5) * 2 <= aw::FIT_WIDEST) {
            if (r.min > lo || r.max < hi) return "the range does not hold the data";
        } else {
            const double centre = lo * 0.5 + hi * 0.5;
            if (std::fabs((r.max - r.min) - aw::FIT_WIDEST) > aw::FIT_WIDEST * 1e-12)
                return "data spread wide, a range of another width";
            if (!(r.min <= centre && centre <= r.max)) return "data spread wide, a range off its middle";
        }
        return "";
    };
    for (const auto& row : wc::named_extremes()) EXPECT_EQ(fault_of(row.values), "") << row.name;
    wc::ExtremeData data(7);
    EXPECT_EQ(wc::faults_over(data, 100'000, fault_of), "");
}

TEST(PlotHelpers, HistogramBinningRules) {
    const std::vector<double> v = {1, 2, 2, 3, 3, 3, 4, 4, 4, 4};
    struct Row {
        const char* name;
        std::vector<double> values;
        int bins;
        pc::Range range;
        std::vector<int> counts;
        double lo, hi;
    };
    const Row rows[] = {
        {"Sturges", v, pc::Bin_Sturges, {}, {1, 2, 0, 3, 4}, 1, 4},
        {"Sqrt", v, pc::Bin_Sqrt, {}, {1, 2, 3, 4}, 1, 4},
        {"Rice", v, pc::Bin_Rice, {}, {1, 2, 0, 3, 4}, 1, 4},
        {"Scott", v, pc::Bin_Scott, {}, {3, 7}, 1, 4},
        {"zero means Sturges", v, 0, {}, {1, 2, 0, 3, 4}, 1, 4},
        {"unknown rule means Sturges", v, -7, {}, {1, 2, 0, 3, 4}, 1, 4},
        {"three bins, the top value in the last", v, 3, {}, {1, 2, 7}, 1, 4},
        {"given range counts only what lies in it", v, 2, {2, 3}, {2, 3}, 2, 3},
        {"reversed range means the data range", v, 3, {4, 1}, {1, 2, 7}, 1, 4},
        {"one value", {5}, pc::Bin_Sturges, {}, {1}, 4.5, 5.5},
        {"non-finite values are ignored", {NaN, 1, INF, 2}, 2, {}, {1, 1}, 1, 2},
        {"huge spread", {-1e308, 1e308}, 2, {}, {1, 1}, -1e308, 1e308},
    };
    detail::HistogramBins h;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        detail::histogram_bins(r.values, r.bins, r.range, h);
        EXPECT_EQ(h.count, static_cast<int>(r.counts.size()));
        EXPECT_EQ(h.asked, h.count);
        EXPECT_EQ(h.counts, r.counts);
        EXPECT_DOUBLE_EQ(h.lo, r.lo);
        EXPECT_DOUBLE_EQ(h.hi, r.hi);
    }

    detail::histogram_bins(std::vector<double>{}, pc::Bin_Sturges, {}, h);
    EXPECT_EQ(h.count, 0);
    EXPECT_TRUE(h.counts.empty());
    detail::histogram_bins(std::vector<double>{NaN, INF}, 4, {}, h);
    EXPECT_EQ(h.count, 0);

    // Beyond the limit: cut to it, saying how many were asked for.
    detail::histogram_bins(v, 1'000'000'000, {}, h);
    EXPECT_EQ(h.count, pc::MAX_HISTOGRAM_BINS);
    EXPECT_EQ(h.asked, 1e9);
    int total = 0;
    for (int c : h.counts) total += c;
    EXPECT_EQ(total, 10);
}

// A random walk in pixel space, broken by NaNs: the decimated polyline covers
// exactly the vertical extent of the original in every column.
TEST(PlotHelpers, DecimationKeepsEveryColumnsExtentAndTheBreaks) {
    const int n = 200'000;
    const std::vector<double> walk = random_walk(n, 777);
    std::vector<ImVec2> pts;
    pts.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % 5000 == 0) {
            pts.emplace_back(NAN, NAN);
            continue;
        }
        // 1,000 columns of about 200 points each; x never lands on a column edge by design.
        pts.emplace_back(100.37f + static_cast<float>(i) * 0.005f, 300.0f + static_cast<float>(walk[i]) * 2.0f);
    }
    int breaks = 0;
    for (const ImVec2& p : pts) breaks += std::isnan(p.x) ? 1 : 0;

    std::vector<ImVec2> out;
    detail::decimate_columns(pts, out);

    const int c0 = 100;
    const int columns = 1001;
    const auto want = column_extents(pts, c0, columns);
    const auto got = column_extents(out, c0, columns);
    for (int c = 0; c < columns; ++c) {
        SCOPED_TRACE(testing::Message() << "column " << c0 + c);
        EXPECT_EQ(got[c].lo, want[c].lo);
        EXPECT_EQ(got[c].hi, want[c].hi);
    }

    int out_breaks = 0;
    int out_points = 0;
    for (const ImVec2& p : out) (std::isnan(p.x) ? out_breaks : out_points) += 1;
    EXPECT_EQ(out_breaks, breaks);
    EXPECT_LE(out_points, 4 * columns + 2 * breaks);

    // Every output run is an in-order subsequence of the matching input run.
    std::size_t in = 0;
    for (const ImVec2& p : out) {
        if (std::isnan(p.x)) {
            while (in < pts.size() && !std::isnan(pts[in].x)) ++in;
            ASSERT_LT(in, pts.size());
            ++in;
            continue;
        }
        while (in < pts.size() && !std::isnan(pts[in].x) && (pts[in].x != p.x || pts[in].y != p.y)) ++in;
        ASSERT_LT(in, pts.size());
        ASSERT_FALSE(std::isnan(pts[in].x)) << "a point moved across a break";
        ++in;
    }
}

TEST(PlotHelpers, DecimationLeavesSparsePointsAlone) {
    // One point per column: nothing to merge.
    const std::vector<ImVec2> pts = {{0.5f, 1}, {3.5f, 9}, {4.25f, -2}, {NAN, NAN}, {10.5f, 0}, {11.5f, 4}};
    std::vector<ImVec2> out;
    detail::decimate_columns(pts, out);
    ASSERT_EQ(out.size(), pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (std::isnan(pts[i].x)) {
            EXPECT_TRUE(std::isnan(out[i].x));
        } else {
            EXPECT_EQ(out[i].x, pts[i].x);
            EXPECT_EQ(out[i].y, pts[i].y);
        }
    }
}

}  // namespace
