// With 16-bit indices and a renderer that cannot offset vertices, Dear ImGui
// asserts (and the process aborts) once a draw list passes 65,536 vertices:
// every item of a plot stays within that, whatever it is asked to draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rig.hpp"

namespace {

using namespace plot_test;

enum Kind { SCATTER, BARS, BARS_XY, HISTOGRAM, SHADED, SHADED_XYY, LINES, STAIRS, EVERYTHING };

// Draws one kind of item, asked for far more than 65,536 vertices, in a
// decorated plot (legend, title, ticks) of a window without vertex offsets,
// anti-aliasing on. Exits with 0 when the frame ends, the window's draw list
// stays below the limit and the item drew a good part of what fits, or all it
// draws where vertex offsets lift the limit (items that leave out what does
// not show may need less).
[[noreturn]] void draw_too_much(Kind kind) {
    Rig rig;
    ImGui::GetStyle().AntiAliasedLines = true;
    ImGui::GetStyle().AntiAliasedFill = true;
    const int n = 30'000;
    std::vector<double> xs(n), ys(n), ys2(n);
    for (int i = 0; i < n; ++i) {
        xs[static_cast<std::size_t>(i)] = i * 100.0 / n;
        ys[static_cast<std::size_t>(i)] = 50 + 40 * std::sin(i * 0.37);
        ys2[static_cast<std::size_t>(i)] = 50 - 40 * std::sin(i * 0.37);
    }
    int item_vtx = 0;
    auto frame = [&] {
        rig.frame([&] {
            if (!pc::BeginPlot("Too much##budget", ImVec2(780, 580))) return;
            pc::SetupAxes("x", "y");
            pc::SetupAxisLimits(pc::Axis_X1, 0, kind == BARS ? n : 100, pc::Cond_Always);  // every bar in view
            pc::SetupAxisLimits(pc::Axis_Y1, 0, 100, pc::Cond_Always);
            const int before = pc::GetPlotDrawList()->VtxBuffer.Size;
            const auto k = kind;
            if (k == SCATTER || k == EVERYTHING) pc::PlotScatter("scatter", xs.data(), ys.data(), n);
            if (k == BARS || k == EVERYTHING) pc::PlotBars("bars", ys.data(), n, 0.5, 0.0);
            if (k == BARS_XY || k == EVERYTHING) pc::PlotBars("bars xy", xs.data(), ys.data(), n, 0.001);
            if (k == HISTOGRAM || k == EVERYTHING) pc::PlotHistogram("histogram", xs.data(), n, n);
            if (k == SHADED || k == EVERYTHING) pc::PlotShaded("shaded", xs.data(), ys.data(), n, 0.0);
            if (k == SHADED_XYY || k == EVERYTHING) pc::PlotShaded("between", xs.data(), ys.data(), ys2.data(), n);
            for (int i = 0; i < 40 && (k == LINES || k == STAIRS || k == EVERYTHING); ++i) {
                pc::PushStyleVar(pc::StyleVar_LineWeight, 3.0f);
                if (k == STAIRS)
                    pc::PlotStairs("stairs", xs.data(), ys.data(), n);
                else
                    pc::PlotLine("line", xs.data(), ys.data(), n);
                pc::PopStyleVar();
            }
            item_vtx = pc::GetPlotDrawList()->VtxBuffer.Size - before;
            pc::EndPlot();
        });
    };
    // What the items draw with no limit.
    frame();
    const int unlimited = item_vtx;
    rig.h.io().BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
    for (int i = 0; i < 2; ++i) frame();
    const ImDrawList* dl = rig.host_list();
    if (dl->VtxBuffer.Size >= 65'536) std::exit(2);
    if (item_vtx < std::min(30'000, unlimited)) {
        std::printf("only %d vertices drawn\n", item_vtx);
        std::exit(3);
    }
    std::exit(0);
}

TEST(PlotBudgetDeathTest, NoItemOverflowsSixteenBitIndicesWithoutVertexOffsets) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* name;
        Kind kind;
    };
    const Row rows[] = {{"scatter", SCATTER},     {"bars", BARS},     {"bars, xs form", BARS_XY},
                        {"histogram", HISTOGRAM}, {"shaded", SHADED}, {"shaded between curves", SHADED_XYY},
                        {"lines", LINES},         {"stairs", STAIRS}, {"all of them", EVERYTHING}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(draw_too_much(row.kind), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
