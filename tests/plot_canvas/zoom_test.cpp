// Zoomed views: a line reads only the data it shows unless a fit needs the rest.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "rig.hpp"

namespace {

using namespace plot_test;

const ImVec2 CANVAS{400, 200};

// Doubles in pages of their own, some of which can be made unreadable: a
// read there ends the process with a segmentation fault.
class GuardedDoubles {
public:
    explicit GuardedDoubles(std::size_t n) : _n(n) {
        _page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        _bytes = (n * sizeof(double) + _page - 1) / _page * _page;
        void* p = mmap(nullptr, _bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        _data = static_cast<double*>(p);
    }
    ~GuardedDoubles() { munmap(_data, _bytes); }
    GuardedDoubles(const GuardedDoubles&) = delete;
    GuardedDoubles& operator=(const GuardedDoubles&) = delete;

    double* data() { return _data; }
    std::size_t size() const { return _n; }
    // Makes the whole pages inside elements [from, to) unreadable.
    void forbid(std::size_t from, std::size_t to) {
        const std::size_t per_page = _page / sizeof(double);
        const std::size_t first = (from + per_page - 1) / per_page, last = to / per_page;
        if (first < last) mprotect(reinterpret_cast<char*>(_data) + first * _page, (last - first) * _page, PROT_NONE);
    }
    void allow_all() { mprotect(_data, _bytes, PROT_READ | PROT_WRITE); }

private:
    double* _data = nullptr;
    std::size_t _n = 0, _page = 0, _bytes = 0;
};

enum ZoomedKind { VALUES, XS, STAIRS, SKIP_NAN };
constexpr int N = 1'000'000;

// Draws a million points zoomed to 1 % with the data far outside the view
// unreadable, then asks for a fit with all of it readable. Exits with 0 when
// the fit covers all the data.
[[noreturn]] void draw_zoomed(ZoomedKind kind) {
    GuardedDoubles ys(N);
    std::vector<double> xs(N);
    double lo = INFINITY, hi = -INFINITY, last = 0;
    for (int i = 0; i < N; ++i) {
        xs[static_cast<std::size_t>(i)] = i;
        double y = std::sin(i * 1e-4) + (i == 123 ? 50.0 : 0.0) - (i == N - 7 ? 60.0 : 0.0);
        if (kind == SKIP_NAN && i % 1000 == 999) y = NAN;
        ys.data()[i] = y;
        if (std::isfinite(y)) {
            lo = std::min(lo, y);
            hi = std::max(hi, y);
            last = i;
        }
    }
    // Far outside the view [495,000, 505,000]; the first and last pages stay
    // readable (a line may read its two ends).
    ys.forbid(1024, 480'000);
    ys.forbid(520'000, N - 1024);
    Rig rig;
    bool fit = false;
    PlotInfo info;
    rig.set_ui([&] {
        if (std::exchange(fit, false)) pc::SetNextAxesToFit();
        info = exact_plot("##zoomed", CANVAS, Limits{495'000, 505'000, -2, 2, pc::Cond_Once}, [&] {
            const pc::ItemFlags flags = kind == SKIP_NAN ? pc::LineFlags_SkipNaN : 0;
            if (kind == STAIRS)
                pc::PlotStairs("l", ys.data(), N);
            else if (kind == XS)
                pc::PlotLine("l", xs.data(), ys.data(), N, flags);
            else
                pc::PlotLine("l", ys.data(), N, 1.0, 0.0, flags);
        });
    });
    rig.h.step(3);
    ys.allow_all();
    fit = true;
    rig.h.step(2);
    const bool fitted = info.limits.x.min == 0 && info.limits.x.max == last &&
                        info.limits.y.min == lo && info.limits.y.max == hi;
    std::exit(fitted ? 0 : 3);
}

// Zoomed to 1 % of a million points, a line (or stairs) reads nothing far
// outside the view, frame after frame; a fit request still fits all the data.
TEST(PlotZoomDeathTest, AZoomedLineReadsOnlyWhatItShowsUntilAFitNeedsTheRest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* name;
        ZoomedKind kind;
    };
    const Row rows[] = {{"values form", VALUES}, {"xs form", XS}, {"stairs", STAIRS}, {"values form, NaN joined", SKIP_NAN}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(draw_zoomed(row.kind), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
