// Windows onto the doubles near the largest double: placing, zooming,
// moving and narrowing them never gives an infinite end or width.

#include "mosaro/core/axis_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/extreme_doubles.hpp"

using namespace mosaro;
using axis_window::LARGEST;
using axis_window::Window;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double L = LARGEST;

std::string show(const Window& w) { return ::testing::PrintToString(std::vector<double>{w.lo, w.hi}); }

// A window centred at 0.1 L, L wide: its plain ends' difference rounds past the largest double.
const Window ROUNDS_PAST = axis_window::placed(0.1 * L, 0.5, L);

TEST(AxisWindow, PlacingZoomingMovingAndNarrowingTable) {
    struct Row {
        const char* name;
        Window got, want;
    };
    const Row rows[] = {
        {"placed about 0, L wide", axis_window::placed(0, 0.5, L), {-L / 2, L / 2}},
        {"placed wider than the doubles", axis_window::placed(0, 0.5, INF), {-L / 2, L / 2}},
        {"placed past the top moves down", axis_window::placed(L, 0.5, L / 2), {L / 2, L}},
        {"placed past the bottom moves up", axis_window::placed(-0.9 * L, 0, 0.5 * L), {-0.9 * L, -0.4 * L}},
        {"placed at an infinite point", axis_window::placed(INF, 1, 1e308), {L - 1e308, L}},
        {"zoomed in about a point", axis_window::zoomed({-1, 1}, 0.5, 0.85 * 0.85), {-0.58375, 0.86125}},
        {"zoomed out within the doubles", axis_window::zoomed({-0.4 * L, 0.4 * L}, 0, 1.2), {-0.48 * L, 0.48 * L}},
        {"zoomed out past them: the widest", axis_window::zoomed({-0.45 * L, 0.45 * L}, 0, 1 / 0.85), {-L / 2, L / 2}},
        {"zoomed out past the top: moved down", axis_window::zoomed({0.2 * L, L}, 0.6 * L, 1 / 0.85),
         {L - 0.8 * L / 0.85, L}},
        {"zoomed, inverted: unchanged", axis_window::zoomed({1, -1}, 0, 2), {1, -1}},
        {"zoomed by an infinite scale: unchanged", axis_window::zoomed({-1, 1}, 0, INF), {-1, 1}},
        {"zoomed about NaN: unchanged", axis_window::zoomed({-1, 1}, NaN, 2), {-1, 1}},
        {"zoomed to nothing: unchanged", axis_window::zoomed({1, 1 + 1e-15}, 1, 1e-10), {1, 1 + 1e-15}},
        {"shifted", axis_window::shifted({0, 1}, 2), {2, 3}},
        {"shifted past the top stops there", axis_window::shifted({0.5 * L, 0.9 * L}, 0.2 * L), {0.6 * L, L}},
        {"shifted past the bottom stops there", axis_window::shifted({-0.9 * L, -0.5 * L}, -0.5 * L), {-L, -0.6 * L}},
        {"shifted at the top: unchanged", axis_window::shifted({0.5 * L, L}, 1e300), {0.5 * L, L}},
        {"shifted by NaN: unchanged", axis_window::shifted({0, 1}, NaN), {0, 1}},
        {"at most F: the middle", axis_window::at_most({-L, L}, axis_window::FIT_WIDEST),
         {-axis_window::FIT_WIDEST / 2, axis_window::FIT_WIDEST / 2}},
        {"at most F, narrower: itself", axis_window::at_most({0, 1}, axis_window::FIT_WIDEST), {0, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(r.got.lo, r.want.lo, std::fabs(r.want.lo) * 1e-15) << show(r.got);
        EXPECT_NEAR(r.got.hi, r.want.hi, std::fabs(r.want.hi) * 1e-15) << show(r.got);
    }

    // What the plain arithmetic rounds past the largest double.
    EXPECT_FALSE(std::isfinite((0.1 * L + L / 2) - (0.1 * L - L / 2)));
    EXPECT_TRUE(axis_window::usable(ROUNDS_PAST)) << show(ROUNDS_PAST);
    EXPECT_NEAR(ROUNDS_PAST.hi - ROUNDS_PAST.lo, L, L * 1e-15);
    for (const double d : {L / 500, -L / 500, 1e300, -3e305}) {
        const Window moved = axis_window::shifted(ROUNDS_PAST, d);
        EXPECT_TRUE(axis_window::usable(moved)) << d << ": " << show(moved);
        EXPECT_NE(moved, ROUNDS_PAST) << d;
    }
    for (const double scale : {0.85, 1 / 0.85, 1e-3}) {
        EXPECT_TRUE(axis_window::usable(axis_window::zoomed(ROUNDS_PAST, 0.3 * L, scale))) << scale;
    }

    EXPECT_FALSE(axis_window::usable(axis_window::placed(NaN, 0.5, 1)));
    EXPECT_FALSE(axis_window::usable(axis_window::placed(0, INF, 1)));
    EXPECT_FALSE(axis_window::usable(axis_window::placed(0, 0.5, 0)));
    EXPECT_FALSE(axis_window::usable(axis_window::placed(0, 0.5, NaN)));
}

// Random windows all over the doubles, at their edges and as wide as they
// go: a notch of zoom either way and a pixel of pan either way give usable
// windows and move them where there is room; a placed window is as wide as
// asked (up to the largest double) and holds its point, or touches the edge
// it was moved from.
TEST(AxisWindow, RandomWindowsZoomPanAndPlace) {
    namespace wc = window_checks;
    const wc::WindowSteps steps = wc::axis_window_steps();
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    wc::ExtremeData data(5);
    int faults = 0, windows = 0;
    std::string first;
    auto fault = [&](const std::string& what) {
        if (++faults == 1) first = what;
    };
    for (int set = 0; set < 100'000; ++set) {
        // Ends from two data sets; or a point with a share and a width.
        const double a = data.next().front(), b = data.next().front();
        const double width = unit(rng) < 0.3 ? L * unit(rng) * 1.5 : std::fabs(a - b);
        const double share = unit(rng);
        const Window placed = axis_window::placed(a, share, width);
        const double far = std::max(std::fabs(placed.lo), std::fabs(placed.hi));
        const double want = std::min(width, L);
        if (width > std::fabs(a) * 1e-12) {
            if (!axis_window::usable(placed)) {
                fault("placed" + ::testing::PrintToString(std::vector<double>{a, share, width}) + " is not usable");
                continue;
            }
            const double spacing = 4 * (far - std::nextafter(far, 0.0));
            if (std::fabs((placed.hi - placed.lo) - want) > want * 1e-12 + spacing)
                fault("placed " + show(placed) + " is not " + ::testing::PrintToString(want) + " wide");
            const bool holds = placed.lo <= a && a <= placed.hi;
            if (!holds && placed.lo != -L && placed.hi != L) fault("placed " + show(placed) + " lost its point");
        }
        const Window w = a < b ? Window{a, b} : Window{b, a};
        for (const Window& each : {w, placed}) {
            if (!axis_window::usable(each)) continue;
            ++windows;
            const std::string f = wc::window_fault({each.lo, each.hi}, steps);
            if (!f.empty()) fault(f);
        }
    }
    EXPECT_GT(windows, 150'000);
    EXPECT_EQ(faults, 0) << "first: " << first;
}

}  // namespace
