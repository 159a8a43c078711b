// Lines of values near the largest double, fitted and drawn in a real
// window, against every segment drawn plainly (see plot_picture_support.hpp).

#include "plot_picture_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"
#include "support/extreme_doubles.hpp"

namespace {

using namespace mosaro::testing::pictures;
namespace platform = mosaro::platform;
namespace window_checks = mosaro::window_checks;

constexpr double LARGEST = std::numeric_limits<double>::max();
constexpr int N = 1000;

// A noisy signal spread over nearly all the doubles.
std::vector<double> wide_walk() {
    std::vector<double> ys = walk(N, 9);
    const Bounds b = bounds(ys);
    const double scale = 0.99999 * LARGEST / std::max(-b.lo, b.hi);
    for (double& y : ys) y *= scale;
    return ys;
}

// The frame of a plot fitted to the line, in the place and size of
// PlotWindow::plot's plots, and the ranges the fit gave.
struct Fitted {
    platform::Image image;
    pc::Rect limits{};
};
Fitted fitted(PlotWindow& pw, const std::vector<double>& ys) {
    Fitted f;
    for (int frame = 0; frame < 3; ++frame) {  // fitted at the first EndPlot, shown from the next frame on
        f.image = pw.frame([&] {
            if (frame == 0) pc::SetNextAxesToFit();
            ImGui::SetCursorPos(pw.plot_at());
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
            if (pc::BeginPlot("##fitted", pw.plot_size(),
                              pc::PlotFlags_CanvasOnly | pc::PlotFlags_NoFrame)) {
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoDecorations, pc::AxisFlags_NoDecorations);
                pc::PlotLine("line", ys.data(), N);
                f.limits = pc::GetPlotLimits();
                pc::EndPlot();
            }
            pc::PopStyleVar();
        });
    }
    return f;
}

// Where the layer's line paints against where every segment drawn paints,
// per pixel column of the plot: next to what the segments paint in a column
// (within `slack` pixels across and along) the line paints too, and it paints
// nowhere else. Returns the columns that break either rule.
int columns_astray(const PlotWindow::Pictures& p, int slack) {
    const Shot& got = p.got;
    auto painted = [&](const Shot& s, int x, int y) {
        return channel_gap(s.at(got.x0 + x, y), p.blank.at(got.x0 + x, y)) > 16;
    };
    std::vector<Reach> want(static_cast<std::size_t>(got.w));
    for (int x = 0; x < got.w; ++x)
        for (int y = got.y0; y < got.y0 + got.h; ++y)
            if (painted(p.want, x, y)) {
                Reach& r = want[static_cast<std::size_t>(x)];
                r.top = std::min<double>(r.top, y);
                r.bottom = std::max<double>(r.bottom, y);
            }
    int astray = 0;
    for (int x = 0; x < got.w; ++x) {
        const int from = std::max(0, x - slack), to = std::min(got.w - 1, x + slack);
        Reach near;
        for (int k = from; k <= to; ++k) {
            near.top = std::min(near.top, want[static_cast<std::size_t>(k)].top - slack);
            near.bottom = std::max(near.bottom, want[static_cast<std::size_t>(k)].bottom + slack);
        }
        const Reach& own = want[static_cast<std::size_t>(x)];
        bool shown = own.top > own.bottom, outside = false;
        for (int k = from; k <= to; ++k) {
            for (int y = got.y0; y < got.y0 + got.h; ++y) {
                if (!painted(got, k, y)) continue;
                if (k == x) outside = outside || y < near.top || y > near.bottom;
                shown = shown || (y >= own.top - slack && y <= own.bottom + slack);
            }
        }
        astray += !shown || outside;
    }
    return astray;
}

// A line fitted to values near the largest double is drawn where its
// segments run, at framebuffer scales 1 and 2, not flattened onto the plot's
// bottom edge by a range of infinite width. At scale 1 its picture is every
// segment's; at any scale it paints every column the segments run through,
// near them.
TEST_F(PlotPictureGl, ALineNearTheLargestDoubleIsDrawnWhereItsSegmentsRun) {
    const struct {
        const char* name;
        std::vector<double> ys;
    } rows[] = {
        {"a sine of amplitude 0.99999 of the largest double", window_checks::sine(0.99999 * LARGEST, 1.88, N)},
        {"a sine of amplitude the largest double", window_checks::sine(LARGEST, 0.0, N)},
        {"a walk over nearly all the doubles", wide_walk()},
    };
    for (const Scale scale : {SCALES[0], SCALES[2]}) {
        PlotWindow pw(*window, scale);
        // Plain lines, as in the every-segment picture.
        ImGui::GetStyle().AntiAliasedLines = false;
        for (const auto& row : rows) {
            const std::string name = at_scale(row.name, scale);
            SCOPED_TRACE(name);
            const Fitted fit = fitted(pw, row.ys);
            const pc::Rect& lim = fit.limits;
            EXPECT_TRUE(lim.y.min < lim.y.max && std::isfinite(lim.y.max - lim.y.min))
                << "fitted to (" << lim.y.min << ", " << lim.y.max << ")";
            // Every segment drawn under the fitted ranges, given as limits;
            // the fitted plot lies where that one does.
            PlotWindow::Pictures p;
            const View view{lim.x.min, lim.x.max, lim.y.min, lim.y.max};
            p.want = pw.plot(view, [&] {
                const Pixels px = Pixels::current();
                // In halves: the distance of a value from the range's bottom
                // may pass the largest double.
                const double half_height = px.lim.y.max * 0.5 - px.lim.y.min * 0.5;
                std::vector<ImVec2> line;
                for (int i = 0; i < N; ++i) {
                    const double share = (row.ys[static_cast<std::size_t>(i)] * 0.5 - px.lim.y.min * 0.5) / half_height;
                    line.push_back(v2(px.x(i), px.bottom - share * px.h));
                }
                pc::PushPlotClipRect();
                pc::GetPlotDrawList()->AddPolyline(line.data(), N, fill_color(nullptr), 0, 1.0f);
                pc::PopPlotClipRect();
            });
            p.blank = pw.plot(view, [] {});
            p.got = p.want;
            p.got.image = fit.image;
            if (scale.x == 1.0f) expect_alike(p, name);
            const int astray = columns_astray(p, static_cast<int>(std::ceil(2 * scale.x)));
            EXPECT_EQ(astray, 0) << "of " << p.got.w << " columns";
            if (astray) keep_pictures(p, name);
        }
    }
}

}  // namespace
