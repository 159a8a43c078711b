// Line summaries: the extremes they give match a scan of the data, and a line
// drawn with one is the line drawn without it, vertex for vertex.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rig.hpp"

namespace {

using namespace plot_test;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_ = std::numeric_limits<double>::infinity();

// A random walk with flat stretches (ties), both zeros, and non-finite values
// at the given places.
std::vector<double> walk(int n, std::vector<std::pair<int, double>> holes = {}) {
    std::vector<double> ys(static_cast<std::size_t>(n));
    unsigned long long state = 7;
    double y = 0;
    for (int i = 0; i < n; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const int r = static_cast<int>(state >> 59);  // 0..31
        if (r < 4) {
            // flat: y stays, so lows and highs repeat
        } else if (r < 6) {
            y = (r == 4) ? 0.0 : -0.0;
        } else {
            y += static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        }
        ys[static_cast<std::size_t>(i)] = y;
    }
    for (const auto& [at, v] : holes) ys[static_cast<std::size_t>(at)] = v;
    return ys;
}

// The first lowest and highest of ys[b, e) by a plain scan; false at a non-finite value.
bool scan(const std::vector<double>& ys, long long b, long long e, pc::LineSummary::Extremes& x) {
    x = {b, b, ys[static_cast<std::size_t>(b)], ys[static_cast<std::size_t>(b)]};
    for (long long k = b; k < e; ++k) {
        const double v = ys[static_cast<std::size_t>(k)];
        if (!std::isfinite(v)) return false;
        if (v < x.min) x = {k, x.kmax, v, x.max};
        if (v > x.max) x = {x.kmin, k, x.min, v};
    }
    return true;
}

TEST(LineSummary, ExtremesMatchAScanOfTheData) {
    struct Case {
        const char* name;
        std::vector<double> ys;
    };
    const std::vector<Case> cases = {
        {"one value", {3.0}},
        {"shorter than a block", walk(20)},
        {"not a whole number of blocks", walk(1000)},
        {"constant (every value ties)", std::vector<double>(777, 1.5)},
        {"zeros of both signs", {0.0, -0.0, 0.0, -0.0, 1.0, -0.0, 0.0}},
        {"NaN and infinities", walk(3000, {{5, NaN}, {700, INF_}, {701, -INF_}, {2999, NaN}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pc::LineSummary summary(c.ys);
        const long long n = static_cast<long long>(c.ys.size());
        // Every range for short data; for long data every start with a spread of lengths.
        for (long long b = 0; b < n; b += (n > 64 ? 7 : 1)) {
            for (long long len = 1; b + len <= n; len = len < 80 ? len + 1 : len * 2 + 3) {
                const long long e = b + len;
                pc::LineSummary::Extremes want, got{-5, -5, -5, -5};
                const bool finite = scan(c.ys, b, e, want);
                ASSERT_EQ(summary.extremes(b, e, got), finite) << "[" << b << ", " << e << ")";
                if (!finite) {
                    EXPECT_EQ(got.kmin, -5) << "a refused range sets nothing";
                    continue;
                }
                EXPECT_EQ(got.kmin, want.kmin) << "[" << b << ", " << e << ")";
                EXPECT_EQ(got.kmax, want.kmax) << "[" << b << ", " << e << ")";
                EXPECT_EQ(got.min, c.ys[static_cast<std::size_t>(got.kmin)]);
                EXPECT_EQ(got.max, c.ys[static_cast<std::size_t>(got.kmax)]);
            }
        }
    }
}

TEST(LineSummary, RangesOutsideTheDataAndForeignDataAreRefused) {
    const std::vector<double> ys = walk(100);
    const pc::LineSummary summary(ys);
    pc::LineSummary::Extremes x;
    EXPECT_FALSE(summary.extremes(5, 5, x));
    EXPECT_FALSE(summary.extremes(-1, 10, x));
    EXPECT_FALSE(summary.extremes(90, 101, x));
    EXPECT_FALSE(pc::LineSummary().extremes(0, 1, x));

    EXPECT_TRUE(summary.covers(ys.data(), 100));
    EXPECT_TRUE(summary.covers(ys.data(), 40));  // a shorter line over the same data
    EXPECT_FALSE(summary.covers(ys.data(), 101));
    const std::vector<double> copy = ys;
    EXPECT_FALSE(summary.covers(copy.data(), 100));
    EXPECT_FALSE(pc::LineSummary().covers(nullptr, 0));
}

// The host draw list's vertices and indices after one plot drawing `line`.
struct Picture {
    std::vector<ImVec2> pos;
    std::vector<ImU32> col;
    std::vector<ImDrawIdx> idx;
};
Picture draw(Rig& rig, const Limits& lim, const std::function<void()>& line) {
    Picture p;
    rig.frame([&] { exact_plot("##p", ImVec2(700, 300), lim, line); });
    const ImDrawList* dl = rig.host_list();
    for (const ImDrawVert& v : dl->VtxBuffer) {
        p.pos.push_back(v.pos);
        p.col.push_back(v.col);
    }
    p.idx.assign(dl->IdxBuffer.begin(), dl->IdxBuffer.end());
    return p;
}

// The summary changes how columns are reduced, never what they show: the
// same vertices, in the same order, with and without it, whatever the data
// and the zoom. Anti-aliasing on and off take different stroke paths.
TEST(LineSummary, ALineDrawsTheSameWithAndWithoutIt) {
    const std::vector<double> plain = walk(200'000);
    const std::vector<double> holes = walk(200'000, {{1000, NaN}, {50'000, INF_}, {50'001, NaN}, {120'000, NaN}});
    struct Case {
        const char* name;
        const std::vector<double>* ys;
        Limits lim;
        pc::ItemFlags flags;
    };
    const std::vector<Case> cases = {
        {"all in view", &plain, {0, 200'000, -60, 60}, 0},
        {"part in view, edges inside columns", &plain, {12'345.6, 98'765.4, -40, 40}, 0},
        {"columns of a few blocks", &plain, {1000, 60'000, -30, 30}, 0},
        {"spikes taller than the plot", &plain, {0, 200'000, -2, 2}, 0},
        {"non-finite values break the line", &holes, {0, 200'000, -60, 60}, 0},
        {"non-finite values skipped", &holes, {0, 200'000, -60, 60}, pc::LineFlags_SkipNaN},
    };
    for (const bool aa : {false, true}) {
        Rig rig;
        ImGui::GetStyle().AntiAliasedLines = aa;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (aa ? ", anti-aliased" : ""));
            const pc::LineSummary summary(*c.ys);
            const Picture without = draw(rig, c.lim, [&] { pc::PlotLine("##l", *c.ys, 1.0, 0.0, c.flags); });
            const Picture with = draw(rig, c.lim, [&] { pc::PlotLine("##l", *c.ys, summary, 1.0, 0.0, c.flags); });
            ASSERT_GT(without.pos.size(), 100u);
            ASSERT_EQ(with.pos.size(), without.pos.size());
            for (std::size_t i = 0; i < with.pos.size(); ++i) {
                ASSERT_EQ(with.pos[i].x, without.pos[i].x) << "vertex " << i;
                ASSERT_EQ(with.pos[i].y, without.pos[i].y) << "vertex " << i;
                ASSERT_EQ(with.col[i], without.col[i]) << "vertex " << i;
            }
            EXPECT_EQ(with.idx, without.idx);
            // The item reads the same too (data extents of a fit are not the summary's business).
            ASSERT_EQ(pc::GetLastPlotItems().size(), 1u);
            EXPECT_EQ(pc::GetLastPlotItems()[0].count, static_cast<int>(c.ys->size()));
        }
    }
}

// A summary of other data (here of a copy) is not used: the line shows its own data.
TEST(LineSummary, ASummaryOfOtherDataIsIgnored) {
    Rig rig;
    std::vector<double> ys = walk(100'000);
    const std::vector<double> copy = ys;
    const pc::LineSummary of_copy(copy);  // the same values at another address
    std::vector<double> other = ys;
    for (double& v : other) v = -v;
    const pc::LineSummary of_other(other);
    const Limits lim{0, 100'000, -60, 60};
    const Picture want = draw(rig, lim, [&] { pc::PlotLine("##l", ys); });
    for (const pc::LineSummary* s : {&of_copy, &of_other}) {
        const Picture got = draw(rig, lim, [&] { pc::PlotLine("##l", ys, *s); });
        ASSERT_EQ(got.pos.size(), want.pos.size());
        for (std::size_t i = 0; i < got.pos.size(); ++i) {
            ASSERT_EQ(got.pos[i].x, want.pos[i].x) << "vertex " << i;
            ASSERT_EQ(got.pos[i].y, want.pos[i].y) << "vertex " << i;
        }
    }
}

}  // namespace
