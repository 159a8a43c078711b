// The plot layer in real Dear ImGui frames (headless): geometry read back from
// the window draw list, limits and fitting over several frames, input, hover,
// layout and the balance of every stack.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "rig.hpp"
#include "support/extreme_doubles.hpp"

namespace {

using namespace plot_test;

// NaN and INF are sample values the tests feed in as missing or unbounded data. A NaN never
// compares equal to itself, so results are tested with std::isnan and never with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// Expected pixels below are worked out from this size by hand. Limits of [0, 10] on both axes give
// 40 px per x unit and 20 px per y unit, so changing it breaks those numbers.
const ImVec2 CANVAS{400, 200};

// Kept local to this file. Dear ImGui defines the same operator only where
// IMGUI_DEFINE_MATH_OPERATORS is set, and turning that on here would make the sums ambiguous.
ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// The tolerance is absolute, so callers with huge ranges have to pass or compute their own. A NaN
// end fails, since EXPECT_NEAR needs the difference to be within the tolerance. Failures are
// reported at these lines, which is why the table loops add a SCOPED_TRACE naming their row.
void expect_range(const pc::Range& r, double lo, double hi, double tol = 1e-9) {
    EXPECT_NEAR(r.min, lo, tol);
    EXPECT_NEAR(r.max, hi, tol);
}

// ---------- 1. context ----------------------------------------------------------------

TEST(PlotCanvas, ContextCreationDestructionAndTheNoContextPath) {
    // A context left current by an earlier test would make the checks below meaningless, so this
    // one stops the test.
    ASSERT_EQ(pc::GetCurrentContext(), nullptr);
    // Creation and destruction touch no Dear ImGui state: they work with none current.
    ImGuiContext* imgui = ImGui::GetCurrentContext();
    // The pointer saved above has to be put back before the harness part of the test, because this
    // leaves Dear ImGui with no current context at all.
    ImGui::SetCurrentContext(nullptr);
    // With none current, the new context becomes the current one; the next creation finds one in
    // place and leaves it there.
    pc::Context* first = pc::CreateContext();
    EXPECT_EQ(pc::GetCurrentContext(), first);
    pc::Context* second = pc::CreateContext();
    EXPECT_EQ(pc::GetCurrentContext(), first) << "a second context must not replace the current one";
    // Destroying a context by pointer when it is not the current one leaves the current one alone.
    // The call without an argument further down destroys whichever is current and leaves null.
    pc::DestroyContext(second);
    EXPECT_EQ(pc::GetCurrentContext(), first);
    pc::DestroyContext();
    EXPECT_EQ(pc::GetCurrentContext(), nullptr);
    pc::DestroyContext();  // none current: nothing happens
    ImGui::SetCurrentContext(imgui);

    // Without a context every call is a quiet no-op.
    GuiHarness h;
    // A GuiHarness is used here directly and not a Rig: the calls run in a real window while the
    // current plot context is still null from the destruction above. Each query then has to give
    // its neutral answer: false, null, an empty list or a depth of 0.
    h.frame_in_window([] {
        pc::SetNextAxesToFit();
        EXPECT_FALSE(pc::BeginPlot("plot", {100, 100}));
        const double ys[] = {1, 2, 3};
        pc::PlotLine("l", ys, 3);
        pc::PushStyleColor(pc::Col_Line, ImVec4(1, 0, 0, 1));
        pc::PopStyleColor();
        EXPECT_EQ(pc::GetPlotDrawList(), nullptr);
        EXPECT_FALSE(pc::IsPlotHovered());
        EXPECT_FALSE(pc::TakeRedrawRequest());
        EXPECT_TRUE(pc::GetLastPlotItems().empty());
        EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
        pc::ErrorCheckEndFrameRecover();
    });
}

// ---------- 2. mapping ------------------------------------------------------------------

TEST(PlotCanvas, PlotAndPixelCoordinatesMapBothWaysUnderAnyLimits) {
    Rig rig;
    // Halving it gives the widest symmetric range whose width is still finite: from -BIGGEST/2 to
    // BIGGEST/2 is exactly BIGGEST, while -BIGGEST to BIGGEST would overflow to infinity.
    constexpr double BIGGEST = std::numeric_limits<double>::max();
    // Any finite limits of a finite width, up to the largest double, are kept.
    const Limits rows[] = {{0, 1, 0, 1},          {-5, 5, 100, 200},      {1e6, 1e6 + 3, -1e-9, 1e-9},
                           {-1e12, -1e11, 0.5, 0.75}, {0, 1, -BIGGEST / 2, BIGGEST / 2},
                           {-BIGGEST / 2, BIGGEST / 2, 1e308, 1.7e308}, {0, 1, -BIGGEST, -1e308}};
    for (const Limits& lim : rows) {
        SCOPED_TRACE(testing::Message() << "x [" << lim.x0 << ", " << lim.x1 << "] y [" << lim.y0 << ", " << lim.y1 << "]");
        rig.frame([&] {
            exact_plot("##map", CANVAS, lim, [&] {
                const ImVec2 pos = pc::GetPlotPos();
                const ImVec2 size = pc::GetPlotSize();
                // The area has to be exactly the canvas, without padding or labels taken off, or
                // the pixel arithmetic in the rest of the tests would be out.
                EXPECT_EQ(size.x, CANVAS.x);
                EXPECT_EQ(size.y, CANVAS.y);
                // Plot y grows upwards and pixel y downwards, so the lower limit belongs to pos.y
                // + size.y and the upper one to pos.y.
                const ImVec2 bl = pc::PlotToPixels(lim.x0, lim.y0);
                const ImVec2 tr = pc::PlotToPixels(lim.x1, lim.y1);
                EXPECT_NEAR(bl.x, pos.x, 1e-3);
                EXPECT_NEAR(bl.y, pos.y + size.y, 1e-3);
                EXPECT_NEAR(tr.x, pos.x + size.x, 1e-3);
                EXPECT_NEAR(tr.y, pos.y, 1e-3);
                const double wx = lim.x1 - lim.x0;
                const double wy = lim.y1 - lim.y0;
                for (double f : {0.0, 0.25, 0.5, 0.9}) {
                    // The fraction runs from the left on x but from the top on y, so 0.25 on
                    // limits 0 to 1 tests the point (0.25, 0.75). A mix-up of the axes or a
                    // missing flip would show.
                    const pc::PlotPoint p{lim.x0 + f * wx, lim.y1 - f * wy};
                    const pc::PlotPoint back = pc::PixelsToPlot(pc::PlotToPixels(p));
                    // The round trip passes through float pixels, so the error allowed is a share
                    // of the width and not a fixed amount: 3e-6 for the range [1e6, 1e6 + 3], but
                    // about 1.8e302 for one as wide as the largest double.
                    EXPECT_NEAR(back.x, p.x, 1e-6 * wx);
                    EXPECT_NEAR(back.y, p.y, 1e-6 * wy);
                }
            });
        });
    }
    // A value whose distance from the range passes the largest double maps
    // to its place all the same.
    rig.frame([&] {
        exact_plot("##huge", CANVAS, Limits{-BIGGEST / 2, BIGGEST / 2, -BIGGEST / 2, BIGGEST / 2}, [&] {
            const ImVec2 pos = pc::GetPlotPos();
            // The share of the range below 1e308: 1e308 / BIGGEST is about 0.556, and the half
            // below zero makes 1.056. The subtraction 1e308 + BIGGEST/2 would overflow, so the
            // expected value is built from the quotient.
            const double share = 1e308 / BIGGEST + 0.5;
            const ImVec2 px = pc::PlotToPixels(-1e308, 1e308);
            // One minus the share is about -0.056, which puts the point some 22.5 px left of the
            // area and 11.3 px above it. By symmetry the same factor serves -1e308 on x and 1e308
            // on y.
            EXPECT_NEAR(px.x, pos.x + CANVAS.x * (1 - share), 1e-2);
            EXPECT_NEAR(px.y, pos.y + CANVAS.y * (1 - share), 1e-2);
        });
    });

    // A collapsed plot area divides by nothing: every pixel maps to the range's start.
    rig.frame([&] {
        // An area of 0 by 0 has no pixels per unit, so the inverse mapping has no scale to use.
        // The answer is fixed at the lower limits, here (2, -3), wherever the pixel lies.
        exact_plot("##zero", ImVec2(0, 0), Limits{2, 4, -3, 9}, [&] {
            EXPECT_EQ(pc::GetPlotSize().x, 0);
            EXPECT_EQ(pc::GetPlotSize().y, 0);
            for (ImVec2 px : {ImVec2(0, 0), ImVec2(500, -20), ImVec2(1e6f, 1e6f)}) {
                const pc::PlotPoint p = pc::PixelsToPlot(px);
                EXPECT_EQ(p.x, 2);
                EXPECT_EQ(p.y, -3);
            }
            // The forward mapping is held only to finite results here, so no particular pixel may
            // be relied on for a collapsed area.
            const ImVec2 px = pc::PlotToPixels(3, 5);
            EXPECT_TRUE(std::isfinite(px.x) && std::isfinite(px.y));
        });
    });
}

// ---------- 3. line geometry --------------------------------------------------------------

struct Drawn {
    // Top left corner of the plot area on screen. Subtracting it from a vertex gives pixels within
    // the canvas, the form the expected values take.
    ImVec2 pos{};
    std::vector<ImVec2> vtx;  // vertices the item call added
    ImVec4 clip{};            // clip rectangle of the command holding them
};

// Draws one item in the exact canvas and returns what it added to the draw list.
Drawn draw_item(Rig& rig, Limits lim, const std::function<void()>& item, pc::PlotFlags flags = EXACT) {
    // The counts are noted while the plot is open and the buffers read once the frame is over.
    // What is added later is appended, so the noted indices still point at the item's vertices.
    // The read has to come before the next frame, which starts the list afresh.
    Drawn d;
    int vtx0 = 0, vtx1 = 0, idx0 = 0;
    rig.frame([&] {
        exact_plot("##item", CANVAS, lim, [&] {
            d.pos = pc::GetPlotPos();
            ImDrawList* dl = pc::GetPlotDrawList();
            // Counting on both sides of the item call leaves out whatever was in the list before
            // it and whatever EndPlot adds after it.
            vtx0 = dl->VtxBuffer.Size;
            idx0 = dl->IdxBuffer.Size;
            item();
            vtx1 = dl->VtxBuffer.Size;
        }, flags);
    });
    const ImDrawList* dl = rig.host_list();
    d.vtx = positions(dl, vtx0, vtx1);
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        // A draw command covers the indices from IdxOffset up to, but not including, IdxOffset +
        // ElemCount. The one holding the first index the item wrote carries its clip rectangle.
        // For an item that drew nothing, clip says nothing about that item.
        if (static_cast<int>(cmd.IdxOffset) <= idx0 && idx0 < static_cast<int>(cmd.IdxOffset + cmd.ElemCount)) {
            d.clip = cmd.ClipRect;
        }
    }
    return d;
}

TEST(PlotCanvas, LinesDrawAtOnceThroughTheirPointsAndBreakAtNonFiniteValues) {
    Rig rig;
    const Limits lim{0, 10, 0, 5};

    const double xs[] = {0, 5, 10};
    const double ys[] = {0, 5, 0};
    Drawn d = draw_item(rig, lim, [&] { pc::PlotLine("line", xs, ys, 3); });
    // Three points make two segments, and each segment is a quad of four vertices. The check is
    // fatal because segs[1] is read next.
    ASSERT_EQ(d.vtx.size(), 8u);
    const auto segs = quad_segments(d.vtx);
    // The segments run (0, 0) to (5, 5) and (5, 5) to (10, 0). Their midpoints (2.5, 2.5) and
    // (7.5, 2.5) lie at 100 px and 300 px across, both half way down the 200 px.
    const ImVec2 mid0((segs[0].a.x + segs[0].b.x) / 2, (segs[0].a.y + segs[0].b.y) / 2);
    const ImVec2 mid1((segs[1].a.x + segs[1].b.x) / 2, (segs[1].a.y + segs[1].b.y) / 2);
    EXPECT_NEAR(mid0.x, d.pos.x + 100, 1e-3);
    EXPECT_NEAR(mid0.y, d.pos.y + 100, 1e-3);
    EXPECT_NEAR(mid1.x, d.pos.x + 300, 1e-3);
    EXPECT_NEAR(mid1.y, d.pos.y + 100, 1e-3);
    // ClipRect holds the left, top, right and bottom edges, not a size, so z and w are compared
    // with the far corner.
    EXPECT_EQ(d.clip.x, d.pos.x);
    EXPECT_EQ(d.clip.y, d.pos.y);
    EXPECT_EQ(d.clip.z, d.pos.x + CANVAS.x);
    EXPECT_EQ(d.clip.w, d.pos.y + CANVAS.y);

    const double gx[] = {0, 1, 2, 3, 4};
    const double gy[] = {0, NaN, 0, 1, 2};
    // The NaN at index 1 takes away the segments 0-1 and 1-2 and leaves 2-3 and 3-4. The first
    // point ends up alone and draws nothing. With SkipNaN the four finite points are joined by
    // three segments.
    EXPECT_EQ(draw_item(rig, lim, [&] { pc::PlotLine("gap", gx, gy, 5); }).vtx.size(), 2u * 4);
    EXPECT_EQ(draw_item(rig, lim, [&] { pc::PlotLine("joined", gx, gy, 5, pc::LineFlags_SkipNaN); }).vtx.size(),
              3u * 4);
    const double gi[] = {0, 1, INF, 3, 4};  // an infinite value breaks the same way
    EXPECT_EQ(draw_item(rig, lim, [&] { pc::PlotLine("inf", gx, gi, 5); }).vtx.size(), 2u * 4);

    // Values form: x = xstart + i * xscale.
    const double vs[] = {1, 4, 9};
    // The last two arguments are xscale 2 and xstart 1, in that order, so the indices 0, 1 and 2
    // land on x 1, 3 and 5.
    d = draw_item(rig, Limits{0, 10, 0, 10}, [&] { pc::PlotLine("values", vs, 3, 2.0, 1.0); });
    const auto vsegs = quad_segments(d.vtx);
    ASSERT_EQ(vsegs.size(), 2u);
    const float want_x[] = {40, 120, 200};  // x 1, 3, 5 at 40 px per unit
    // The values 1, 4 and 9 at 20 px per unit, measured down from the top: 200 - 20, 200 - 80 and
    // 200 - 180.
    const float want_y[] = {180, 120, 20};
    EXPECT_NEAR(vsegs[0].a.x - d.pos.x, want_x[0], 1e-3);
    EXPECT_NEAR(vsegs[0].a.y - d.pos.y, want_y[0], 1e-3);
    EXPECT_NEAR(vsegs[0].b.x - d.pos.x, want_x[1], 1e-3);
    EXPECT_NEAR(vsegs[0].b.y - d.pos.y, want_y[1], 1e-3);
    EXPECT_NEAR(vsegs[1].b.x - d.pos.x, want_x[2], 1e-3);
    EXPECT_NEAR(vsegs[1].b.y - d.pos.y, want_y[2], 1e-3);

    // Span form takes the shortest series; offset rotates the start.
    const std::vector<double> sx = {0, 5, 10, 99};
    const std::vector<double> sy = {0, 5, 0};
    EXPECT_EQ(draw_item(rig, lim, [&] { pc::PlotLine("span", sx, sy); }).vtx.size(), 8u);
    // The records outlive the frame, so they can be read here, after draw_item has closed the plot
    // and the window.
    EXPECT_EQ(pc::GetLastPlotItems()[0].count, 3);
    // The arguments after the count are xscale, xstart, flags and offset. Offset 1 rotates which
    // value is read but not its x: values[1], which is 4, is drawn first, at x 0.
    d = draw_item(rig, Limits{0, 10, 0, 10}, [&] { pc::PlotLine("rotated", vs, 3, 1.0, 0.0, 0, 1); });
    ASSERT_EQ(d.vtx.size(), 8u);
    EXPECT_NEAR(quad_segments(d.vtx)[0].a.y - d.pos.y, 200 - 4 * 20, 1e-3) << "element 0 is values[1]";

    // A point whose distance from the range passes the largest double keeps
    // its place: the segment to it leaves the plot at its slant, not upright.
    constexpr double BIGGEST = std::numeric_limits<double>::max();
    const double hx[] = {0, 1};
    const double hy[] = {0, 1e308};
    // The value 1e308 lies about 1.9e308 above the lower limit, more than a double can hold. A
    // plain subtraction would give infinity and lose the slope of the segment.
    d = draw_item(rig, Limits{0, 1, -BIGGEST / 2, BIGGEST / 2}, [&] { pc::PlotLine("huge", hx, hy, 2); });
    const auto hsegs = quad_segments(d.vtx);
    ASSERT_EQ(hsegs.size(), 1u);
    // From the middle of the left edge towards its point a little above the right end.
    const ImVec2 a = hsegs[0].a, b = hsegs[0].b;
    // The true end of the segment is 400 px across and about 11.3 px above the top edge, since 0.5
    // - 0.556 is -0.056 of the height.
    const double end_x = CANVAS.x, end_y = CANVAS.y * (0.5 - 1e308 / BIGGEST);
    EXPECT_NEAR(a.x - d.pos.x, 0, 1e-2);
    EXPECT_NEAR(a.y - d.pos.y, CANVAS.y / 2, 1e-2);
    EXPECT_LE(b.y - d.pos.y, 0.0f) << "it reaches the top";
    // The drawn end may be cut where the line leaves the plot, so its slope is checked and not its
    // position. The line climbs about 111.3 px over 400 px, so a cut right at the top edge, 100 px
    // up, comes about 359 px across. An upright line would give 0.
    EXPECT_NEAR(b.x - a.x, (b.y - a.y) * end_x / (end_y - CANVAS.y / 2), 0.05);
}

// ---------- 4. limits and fitting ------------------------------------------------------------

TEST(PlotCanvas, OnceLimitsHoldUntilTheFirstEndPlotAndAlwaysBeatsInput) {
    Rig rig;
    PlotInfo info;
    // The same limits are handed over in each frame. Under Cond_Once they may count only up to the
    // first EndPlot, or the zoom below would be undone one frame later.
    Limits once{2, 3, 2, 3, pc::Cond_Once};
    rig.set_ui([&] { info = exact_plot("##once", CANVAS, once); });
    rig.h.step();
    expect_range(info.limits.x, 2, 3);
    const ImVec2 center = info.pos + ImVec2(200, 100);
    rig.h.hover(center);
    rig.h.wheel(center, 1);
    // Saved to compare with the next frame, in which the set-up asks for [2, 3] once more and has
    // to be ignored.
    const pc::Rect zoomed = info.limits;
    EXPECT_LT(zoomed.x.max - zoomed.x.min, 1.0);
    rig.h.step();
    expect_range(info.limits.x, zoomed.x.min, zoomed.x.max);
    expect_range(info.limits.y, zoomed.y.min, zoomed.y.max);

    Limits always{2, 3, 2, 3, pc::Cond_Always};
    // A new ID gives a plot without a state of its own yet. The pointer position measured on the
    // first plot is used again, as the new UI again draws one canvas of the same size.
    rig.set_ui([&] { info = exact_plot("##always", CANVAS, always); });
    rig.h.hover(center);
    rig.h.wheel(center, 2);
    expect_range(info.limits.x, 2, 3);
    // Cond_Always has to win over the wheel and over a pan that would move both axes, so x and y
    // are both checked after the drag.
    rig.h.drag(center, center + ImVec2(50, 30));
    expect_range(info.limits.x, 2, 3);
    expect_range(info.limits.y, 2, 3);
}

TEST(PlotCanvas, FittingIsAppliedAtEndPlotPerAxisAndRaisesOneRedrawRequest) {
    const double xs[] = {-1, 4};
    struct Row {
        const char* name;
        bool fit_every_frame;
        // Only x0, x1 and cond are passed on; the y members stay 0 and are not read.
        std::optional<Limits> x_limits;  // x only
        std::vector<double> line_y;      // empty: no item
        pc::Range want_x, want_y;        // after frame 2
    };
    // A constant 5 is widened by 0.5 either way to [4.5, 5.5]. In the last row the xs are finite
    // but no point is, so x keeps [0, 1] as well: a point counts towards a fit only when both its
    // coordinates are finite.
    const Row rows[] = {
        {"both fitted", false, std::nullopt, {10, 20}, {-1, 4}, {10, 20}},
        {"x Once is kept, y fitted", false, Limits{5, 6, 0, 0, pc::Cond_Once}, {10, 20}, {5, 6}, {10, 20}},
        {"x Always every frame, y fitted", true, Limits{5, 6, 0, 0, pc::Cond_Always}, {10, 20}, {5, 6}, {10, 20}},
        {"no data leaves the ranges", false, std::nullopt, {}, {0, 1}, {0, 1}},
        {"a constant is widened", false, std::nullopt, {5, 5}, {-1, 4}, {4.5, 5.5}},
        {"non-finite data is not fitted", false, std::nullopt, {NaN, INF}, {0, 1}, {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        int frame = 0;
        PlotInfo info;
        rig.set_ui([&] {
            // A request serves one frame, so most rows ask in the first frame only. The Always row
            // asks in each frame, to show that pinned limits win over a standing request while y
            // is still fitted.
            if (frame == 0 || row.fit_every_frame) pc::SetNextAxesToFit();
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
            if (pc::BeginPlot("##fit", CANVAS, pc::PlotFlags_CanvasOnly)) {
                // Limits have to be set before GetPlotLimits below, which locks the set-up of the
                // plot.
                if (row.x_limits) pc::SetupAxisLimits(pc::Axis_X1, row.x_limits->x0, row.x_limits->x1, row.x_limits->cond);
                if (!row.line_y.empty()) pc::PlotLine("line", xs, row.line_y.data(), 2);
                // Read after the line is added but before EndPlot applies the fit, so this gives
                // the ranges the current frame is drawn with. A fit made in one frame is seen here
                // in the next.
                info.limits = pc::GetPlotLimits();
                pc::EndPlot();
            }
            // Outside the if, because the push above was made whether or not BeginPlot succeeded.
            pc::PopStyleVar();
            ++frame;
        });
        rig.h.step();
        // The fitting frame itself is drawn with the earlier ranges.
        if (!row.x_limits) expect_range(info.limits.x, 0, 1);
        expect_range(info.limits.y, 0, 1);
        // A redraw is due only if the fit moved a range away from its starting [0, 1]. With no
        // data nothing moves and no request is raised; the constant row moves y to [4.5, 5.5] and
        // raises one. Pinned x limits are left out of the sum.
        const bool changed = row.want_y.min != 0 || row.want_y.max != 1 || (!row.x_limits && row.want_x.min != 0);
        EXPECT_EQ(pc::TakeRedrawRequest(), changed);
        EXPECT_FALSE(pc::TakeRedrawRequest()) << "the request is taken once";
        rig.h.step();
        expect_range(info.limits.x, row.want_x.min, row.want_x.max);
        expect_range(info.limits.y, row.want_y.min, row.want_y.max);
        // A further frame, which must leave the ranges where they are: a fit repeated on the same
        // data gives the same result.
        rig.h.step();
        expect_range(info.limits.x, row.want_x.min, row.want_x.max);
        expect_range(info.limits.y, row.want_y.min, row.want_y.max);
    }
}

TEST(PlotCanvas, AFitRequestIsUsedUpByAClippedBeginPlot) {
    Rig rig;
    const double xs[] = {-1, 4};
    const double ys[] = {10, 20};
    PlotInfo info;
    rig.frame([&] {
        pc::SetNextAxesToFit();
        // Moves the cursor far below the visible part of the window, so BeginPlot returns false.
        // The request is taken by that call, and no EndPlot follows a false return.
        ImGui::SetCursorPosY(1000);
        EXPECT_FALSE(pc::BeginPlot("##clipped", CANVAS));
    });
    // Two frames are needed: had the request survived, the first would fit at its EndPlot and only
    // the second would report [-1, 4] and [10, 20].
    for (int i = 0; i < 2; ++i)
        rig.frame([&] { info = exact_plot("##clipped", CANVAS, std::nullopt, [&] { pc::PlotLine("l", xs, ys, 2); }); });
    expect_range(info.limits.x, 0, 1);
    expect_range(info.limits.y, 0, 1);
}

TEST(PlotCanvas, ALockedAxisIsFittedOnRequestButNotByDoubleClick) {
    const double xs[] = {-1, 4};
    const double ys[] = {10, 20};
    PlotInfo info;
    bool request = false;
    Rig rig;
    rig.set_ui([&] {
        // The exchange clears the flag as it reads it, so one request goes out in the next frame
        // and none in those after it.
        if (std::exchange(request, false)) pc::SetNextAxesToFit();
        info = exact_plot("##locked", CANVAS, std::nullopt, [&] { pc::PlotLine("l", xs, ys, 2); }, EXACT,
                          pc::AxisFlags_Lock, 0);
    });
    rig.h.step();
    rig.h.double_click(info.pos + ImVec2(200, 100));
    rig.h.step();
    // The double-click fits y to its data and passes over x, which carries the Lock flag. The
    // request made below is stronger and moves the locked axis too.
    expect_range(info.limits.x, 0, 1);
    expect_range(info.limits.y, 10, 20);
    request = true;
    // The first of these frames takes the request and fits at EndPlot; the second reports the new
    // range.
    rig.h.step(2);
    expect_range(info.limits.x, -1, 4);
}

// ---------- 5. interaction --------------------------------------------------------------------

TEST(PlotCanvas, PanZoomBoxZoomAndDoubleClickFitChangeOnlyEligibleAxes) {
    const double xs[] = {1, 3};
    const double ys[] = {4, 6};
    enum Gesture { Pan, Wheel, Box, SmallBox, DoubleClick };
    // Only the one bit is cleared, so the area stays the whole canvas and the pixel positions
    // below hold for both sets of flags.
    const pc::PlotFlags BOX = EXACT & ~pc::PlotFlags_NoBoxSelect;  // same layout, box zoom on
    struct Row {
        const char* name;
        Gesture gesture;
        pc::PlotFlags flags;
        pc::AxisFlags x_flags;
        pc::Range want_x, want_y;
    };
    // On [0, 10], 40 px of pan is one unit. The wheel notch shrinks the width to 8.5 around the
    // pointer at x 2.5, a quarter of the way across: 2.5 - 0.25 * 8.5 is 0.375. The box from 100
    // to 300 px gives 2.5 to 7.5. A box 3 px wide is too narrow to count, and a sideways pan with
    // x locked moves nothing.
    const Row rows[] = {
        {"pan", Pan, EXACT, 0, {-1, 9}, {0, 10}},
        {"wheel", Wheel, EXACT, 0, {0.375, 8.875}, {0.75, 9.25}},
        {"box", Box, BOX, 0, {2.5, 7.5}, {2.5, 7.5}},
        {"small box", SmallBox, BOX, 0, {0, 10}, {0, 10}},
        {"double-click fits", DoubleClick, EXACT, 0, {1, 3}, {4, 6}},
        {"locked x", Wheel, EXACT, pc::AxisFlags_Lock, {0, 10}, {0.75, 9.25}},
        {"locked x pan", Pan, EXACT, pc::AxisFlags_Lock, {0, 10}, {0, 10}},
        {"no inputs", Pan, EXACT | pc::PlotFlags_NoInputs, 0, {0, 10}, {0, 10}},
        {"no inputs wheel", Wheel, EXACT | pc::PlotFlags_NoInputs, 0, {0, 10}, {0, 10}},
        {"no inputs box", Box, BOX | pc::PlotFlags_NoInputs, 0, {0, 10}, {0, 10}},
        {"no box select", Box, EXACT, 0, {0, 10}, {0, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        PlotInfo info;
        ImGuiID active = 0;
        rig.set_ui([&] {
            info = exact_plot("##input", CANVAS, Limits{0, 10, 0, 10, pc::Cond_Once},
                              [&] { pc::PlotLine("l", xs, ys, 2); }, row.flags, row.x_flags);
            // Read inside the frame, after the plot is done. A plot with NoInputs must not become
            // Dear ImGui's active item, or it would keep the mouse from the window around it.
            active = ImGui::GetActiveID();
        });
        rig.h.step();
        const ImVec2 p = info.pos;
        const ImVec2 center = p + ImVec2(200, 100);
        switch (row.gesture) {
            case Pan:
                rig.h.hover(center);
                rig.h.move_mouse(center);
                rig.h.mouse_down();
                rig.h.step();
                // Looked at while the button is held, since an item gives up being active on
                // release and the check at the end of the row could miss it.
                if (row.flags & pc::PlotFlags_NoInputs) {
            EXPECT_EQ(active, 0u);
        }
                for (int i = 1; i <= 4; ++i) {
                    // Each position is measured from the centre and not from the last one, so the
                    // four moves add up to 40 px and not 100.
                    rig.h.move_mouse(center + ImVec2(10.0f * i, 0));
                    rig.h.step();
                }
                rig.h.mouse_up();
                rig.h.step();
                break;
            case Wheel:
                rig.h.hover(p + ImVec2(100, 100));
                rig.h.wheel(p + ImVec2(100, 100), 1);
                break;
            // Covers the middle half of the canvas each way, 100 to 300 px across and 50 to 150 px
            // down, so both axes end at [2.5, 7.5]. The right button draws the box; the left one
            // pans.
            case Box: rig.h.drag(p + ImVec2(100, 50), p + ImVec2(300, 150), 4, ImGuiMouseButton_Right); break;
            case SmallBox: rig.h.drag(p + ImVec2(100, 50), p + ImVec2(103, 150), 4, ImGuiMouseButton_Right); break;
            case DoubleClick: rig.h.double_click(center); break;
        }
        rig.h.step(2);  // still frames: nothing drifts
        expect_range(info.limits.x, row.want_x.min, row.want_x.max, 1e-6);
        expect_range(info.limits.y, row.want_y.min, row.want_y.max, 1e-6);
        if (row.flags & pc::PlotFlags_NoInputs) {
            EXPECT_EQ(active, 0u);
        }
    }
}

// Data as large as doubles go: the fitted ranges have widths finite as
// computed, a pixel of pan moves them by a pixel (or up to the largest
// double), and a notch of zoom either way changes their width by the notch.
TEST(PlotCanvas, AxesFittedToTheLargestDoublesPanAndZoom) {
    const auto rows = mosaro::window_checks::named_extremes();
    // Finite ends are not enough: -1.7e308 and 1.7e308 are both finite, but their difference
    // overflows. A range with a NaN end fails as well, because the comparison is false.
    auto usable = [](const pc::Range& r) { return r.min < r.max && std::isfinite(r.max - r.min); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::vector<double> xs(row.values.size());
        for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i);
        PlotInfo info;
        bool fit = true;
        rig.set_ui([&] {
            // Asked for once only. Fitting again in later frames would undo the pan and the zooms
            // under test.
            if (fit) pc::SetNextAxesToFit();
            fit = false;
            info = exact_plot("##largest", CANVAS, std::nullopt,
                              [&] { pc::PlotLine("l", xs.data(), row.values.data(), static_cast<int>(xs.size())); });
        });
        rig.h.step(2);
        const pc::Range fitted = info.limits.y;
        // The expected results below are shares of the width and would mean nothing for a broken
        // range. The failure is recorded and the loop goes on to the next data set.
        if (!usable(fitted)) {
            ADD_FAILURE() << "fitted to (" << fitted.min << ", " << fitted.max << ")";
            continue;
        }
        const double width = fitted.max - fitted.min;

        // The mouse a pixel down: the range goes up by a pixel's worth.
        const ImVec2 centre = info.pos + ImVec2(CANVAS.x / 2, CANVAS.y / 2);
        rig.h.hover(centre);
        rig.h.mouse_down();
        rig.h.step();
        // The data follow the pointer: moving down by one pixel brings in higher values at the
        // top, so the range rises by width / 200.
        rig.h.move_mouse(centre + ImVec2(0, 1));
        rig.h.step();
        rig.h.mouse_up();
        rig.h.step();
        const pc::Range panned = info.limits.y;
        EXPECT_TRUE(usable(panned)) << "(" << panned.min << ", " << panned.max << ")";
        // Up to the largest double.
        const double up = std::min<double>(width / CANVAS.y, std::numeric_limits<double>::max() - fitted.max);
        EXPECT_NEAR(panned.min - fitted.min, up, width * 1e-9) << "panned";
        // A pan cut short at the limit must shift both ends by the same amount; moving the lower
        // end alone would turn it into a zoom.
        EXPECT_NEAR(panned.max - panned.min, width, width * 1e-9);

        const double notch[] = {1, -1, -1};
        // One notch in multiplies the width by 0.85, one out divides by it. A width of 100 goes to
        // 85, back to 100 and then to about 117.6. The last step can pass the largest double and
        // is then held to it.
        const double widths[] = {width * 0.85, width, std::min(width / 0.85, std::numeric_limits<double>::max())};
        // The steps build on each other: each notch starts from the range the one before it left,
        // so they cannot be put in another order.
        for (int k = 0; k < 3; ++k) {
            rig.h.wheel(centre, static_cast<float>(notch[k]));
            rig.h.step();
            const pc::Range zoomed = info.limits.y;
            EXPECT_TRUE(usable(zoomed)) << "notch " << k << ": (" << zoomed.min << ", " << zoomed.max << ")";
            EXPECT_NEAR(zoomed.max - zoomed.min, widths[k], width * 1e-9) << "notch " << k;
        }
    }
}

// ---------- 6. wheel and the scrolling tile --------------------------------------------------------

TEST(PlotCanvas, TheWheelZoomsThePlotInsteadOfScrollingItsTile) {
    for (const bool no_inputs : {false, true}) {
        SCOPED_TRACE(no_inputs ? "NoInputs" : "inputs");
        Rig rig;
        PlotInfo info;
        // A scroll position is not negative, so a -1 still here would show that the UI had not
        // run.
        float scroll = -1;
        float wheel_after = 0;
        rig.set_ui([&] {
            ImGui::BeginChild("tile", ImVec2(300, 200), true);
            info = exact_plot("##tile_plot", ImVec2(280, 150), Limits{0, 10, 0, 10, pc::Cond_Once}, {},
                              no_inputs ? EXACT | pc::PlotFlags_NoInputs : EXACT);
            // Taken right after the plot has handled its input. Clearing io.MouseWheel would also
            // keep the tile from scrolling, but would rob other code of the value, so it has to
            // read -1 unchanged.
            wheel_after = ImGui::GetIO().MouseWheel;
            // Makes the content much taller than the 200 px tile. Without it the tile could not
            // scroll, and a scroll of 0 would prove nothing.
            ImGui::Dummy(ImVec2(10, 1000));
            scroll = ImGui::GetScrollY();
            ImGui::EndChild();
        });
        rig.h.step();
        const ImVec2 mouse = info.pos + ImVec2(140, 75);
        rig.h.hover(mouse);
        rig.h.wheel(mouse, -1);
        EXPECT_EQ(wheel_after, -1.0f) << "the layer never writes ImGuiIO";
        rig.h.step();
        // The wheel has exactly one taker. With NoInputs the tile scrolls and the limits stay put;
        // otherwise the plot widens from 10 to 10 / 0.85, about 11.76, and the tile does not move.
        if (no_inputs) {
            EXPECT_GT(scroll, 0.0f);
            expect_range(info.limits.x, 0, 10);
        } else {
            EXPECT_EQ(scroll, 0.0f);
            EXPECT_NEAR(info.limits.x.max - info.limits.x.min, 10 / 0.85, 1e-9);
        }
    }
}

// ---------- 7. hover and mouse -----------------------------------------------------------------------

TEST(PlotCanvas, HoverNeedsThePlotAreaAndAnUnblockedWindow) {
    Rig rig;
    bool hovered = false, item_hovered = false, popup = false;
    pc::PlotPoint mouse{};
    ImVec2 frame_min{}, center{};
    rig.set_ui([&] {
        // Default padding: the frame is larger than the plot area.
        frame_min = ImGui::GetCursorScreenPos();
        if (!pc::BeginPlot("##hover", CANVAS, pc::PlotFlags_NoTitle)) return;
        // Asks Dear ImGui about the plot's frame, which is the last item once BeginPlot returns.
        // It also covers the padding, unlike IsPlotHovered below.
        item_hovered = ImGui::IsItemHovered();
        pc::SetupAxisLimits(pc::Axis_X1, 0, 10, pc::Cond_Always);
        pc::SetupAxisLimits(pc::Axis_Y1, -4, 4, pc::Cond_Always);
        const ImVec2 pos = pc::GetPlotPos();
        const ImVec2 size = pc::GetPlotSize();
        // The middle of the area, not of the frame: with limits [0, 10] and [-4, 4] the mouse has
        // to read (5, 0) there.
        center = ImVec2(pos.x + size.x / 2, pos.y + size.y / 2);
        hovered = pc::IsPlotHovered();
        mouse = pc::GetPlotMousePos();
        pc::EndPlot();
        if (popup) {
            // Opened after EndPlot and laid exactly over the plot area. The position and size
            // calls apply to the next window begun, so they have to come right before BeginPopup.
            ImGui::OpenPopup("over");
            ImGui::SetNextWindowPos(pos);
            ImGui::SetNextWindowSize(size);
            if (ImGui::BeginPopup("over")) ImGui::EndPopup();
        }
    });
    rig.h.step();  // warm-up: Dear ImGui finds the hovered window from the previous frame
    rig.h.hover(center);
    rig.h.step();
    EXPECT_TRUE(hovered);
    EXPECT_TRUE(item_hovered);
    EXPECT_NEAR(mouse.x, 5, 1e-9);
    EXPECT_NEAR(mouse.y, 0, 1e-9);

    // In the frame but outside the area.
    rig.h.hover(frame_min + ImVec2(2, 2));
    EXPECT_FALSE(hovered);
    EXPECT_TRUE(item_hovered);

    // No mouse at all.
    rig.h.hover(ImVec2(-FLT_MAX, -FLT_MAX));
    EXPECT_FALSE(hovered);
    EXPECT_TRUE(std::isnan(mouse.x) && std::isnan(mouse.y));

    // A popup over the plot takes the mouse.
    popup = true;
    rig.h.hover(center);
    // Several frames, since the popup has to open first and then be found as the window under the
    // mouse before it can block the plot.
    rig.h.step(3);
    EXPECT_FALSE(hovered);
}

// ---------- 8. BeginPlot false and layout ---------------------------------------------------------------

TEST(PlotCanvas, AClippedPlotDrawsNothingButTakesItsPlaceInTheLayout) {
    Rig rig;
    rig.frame([&] {
        ImGui::SetCursorPosY(1000);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The count before the call shows that the hidden plot adds no vertices, though it still
        // moves the cursor on.
        const int vtx = dl->VtxBuffer.Size;
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        EXPECT_FALSE(pc::BeginPlot("##below", CANVAS));
        EXPECT_EQ(dl->VtxBuffer.Size, vtx);
        // The cursor moves as it does after any item: 1000 plus the 200 px of the canvas plus the
        // item spacing. Without this the scroll height of a window would change as plots came into
        // view.
        EXPECT_FLOAT_EQ(ImGui::GetCursorPosY(), 1000 + CANVAS.y + spacing);
    });

    // A collapsed window skips items.
    for (int frame = 0; frame < 2; ++frame) {
        rig.h.frame([&] {
            ImGui::SetNextWindowCollapsed(true);
            const bool open = ImGui::Begin("collapsed");
            // Checked from the second frame on, by when the window has settled as collapsed. End
            // is called in both frames, as Dear ImGui asks whatever Begin returned.
            if (frame == 1) {
                EXPECT_FALSE(open);
                EXPECT_FALSE(pc::BeginPlot("##in_collapsed", CANVAS));
            }
            ImGui::End();
        });
    }
}

TEST(PlotCanvas, APlotInATooltipOpensAtOnceAndSizesTheTooltip) {
    Rig rig;
    // One entry per frame, so the very first frame can be checked: a tooltip sizes itself to its
    // content and has no measured size at that point.
    std::vector<bool> opened;
    rig.h.set_ui([&] {
        ImGui::BeginTooltip();
        opened.push_back(exact_plot("##series_preview", ImVec2(280, 120), Limits{0, 10, 0, 1}, [] {
                              const double v[] = {0.1, 0.5, NaN, 0.7};
                              pc::PlotLine("##line", v, 4, 1.0, 0.0, 0, 0);
                          }).opened);
        ImGui::EndTooltip();
    });
    rig.h.step();
    rig.h.step();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_TRUE(opened[0]);
    EXPECT_TRUE(opened[1]);
    const ImGuiWindow* tip = nullptr;
    // Tooltip windows carry generated names, so the window is found by its flag. If several match,
    // the last in the list is taken.
    for (ImGuiWindow* w : rig.h.context()->Windows)
        if (w->Flags & ImGuiWindowFlags_Tooltip) tip = w;
    ASSERT_NE(tip, nullptr);
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    // The plot has to count towards the content size, so the tooltip is at least the canvas plus
    // the window padding on both sides.
    EXPECT_GE(tip->Size.x, 280 + 2 * pad.x);
    EXPECT_GE(tip->Size.y, 120 + 2 * pad.y);
    EXPECT_FALSE(pc::GetLastPlotItems()[0].in_legend) << "\"##line\" has no legend entry";
}

// ---------- layout and ticks -----------------------------------------------------------------------------

TEST(PlotCanvas, TitleAndAxisLabelsTakeTheirLinesFromThePlotArea) {
    Rig rig;
    struct Row {
        const char* title;
        const char* x_label;
        const char* y_label;
        pc::PlotFlags flags;
        // How many lines of text each label should take from the area: above it, below it, and as
        // a column to its left.
        int title_lines, x_lines, y_columns;
    };
    // Only what stands before "##" is shown. "Title##t" costs one line, while "##none",
    // "##hidden", an empty text and null cost none, and NoTitle takes back the title's line.
    const Row rows[] = {
        {"##none", nullptr, nullptr, 0, 0, 0, 0},
        {"Title##t", nullptr, nullptr, 0, 1, 0, 0},
        {"Title##t", nullptr, nullptr, pc::PlotFlags_NoTitle, 0, 0, 0},
        {"##none", "time", "", 0, 0, 1, 0},
        {"##none", "##hidden", "value", 0, 0, 0, 1},
        {"Both", "t", "v", 0, 1, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ImVec2 frame{}, pos{}, size{};
        float th = 0;
        rig.frame([&] {
            frame = ImGui::GetCursorScreenPos();
            th = ImGui::GetFontSize();
            if (pc::BeginPlot(row.title, CANVAS, row.flags | pc::PlotFlags_NoLegend)) {
                // Tick labels would take space of their own, so they are turned off on both axes
                // and only the title and axis labels change the area.
                pc::SetupAxes(row.x_label, row.y_label, pc::AxisFlags_NoTickLabels, pc::AxisFlags_NoTickLabels);
                pos = pc::GetPlotPos();
                size = pc::GetPlotSize();
                pc::EndPlot();
            }
        });
        const pc::Style& st = pc::GetStyle();
        // The y label takes a column as wide as the font is high, plus the label padding. The
        // title and the x label use the same sum on their own sides.
        const float left = frame.x + st.plot_padding.x + row.y_columns * (th + st.label_padding.x);
        const float top = frame.y + st.plot_padding.y + row.title_lines * (th + st.label_padding.y);
        const float right = frame.x + CANVAS.x - st.plot_padding.x;
        const float bottom = frame.y + CANVAS.y - st.plot_padding.y - row.x_lines * (th + st.label_padding.y);
        EXPECT_FLOAT_EQ(pos.x, std::floor(left + 0.5f));
        EXPECT_FLOAT_EQ(pos.y, std::floor(top + 0.5f));
        // The edges are rounded to whole pixels one by one and the size follows from them. With
        // edges at 8.4 and 391.6 the area runs from 8 to 392, so it is 384 px wide and not a
        // rounded 383.2.
        EXPECT_FLOAT_EQ(pos.x + size.x, std::floor(right + 0.5f));
        EXPECT_FLOAT_EQ(pos.y + size.y, std::floor(bottom + 0.5f));
    }
}

// x positions of vertical 1-px lines drawn in one colour.
std::vector<float> vertical_lines(const ImDrawList* dl, ImU32 col) {
    std::vector<float> xs;
    // Quads may start at any index, since text and shapes share the buffer. The scan moves on one
    // vertex at a time until four in a row have the colour, then jumps past the whole quad.
    for (int i = 0; i + 3 < dl->VtxBuffer.Size; i += 1) {
        const ImDrawVert* v = &dl->VtxBuffer[i];
        if (v[0].col != col || v[1].col != col || v[2].col != col || v[3].col != col) continue;
        const float mid = (v[0].pos.x + v[3].pos.x) / 2;
        // A vertical line has its first side upright and more than a pixel long. Horizontal lines
        // of the same colour fail this but are skipped as whole quads too, which keeps the scan in
        // step.
        if (std::fabs(v[1].pos.x - v[0].pos.x) < 1e-3f && std::fabs(v[1].pos.y - v[0].pos.y) > 1) xs.push_back(mid);
        i += 3;
    }
    return xs;
}

TEST(PlotCanvas, ManualTicksAreCopiedReplaceOrJoinTheAutomaticOnesAndStayInRange) {
    Rig rig;
    // An unusual colour that serves as a marker, so the grid lines can be told from the rest of
    // the draw list.
    const ImU32 grid = IM_COL32(1, 2, 3, 255);
    for (const bool keep_default : {false, true}) {
        SCOPED_TRACE(keep_default ? "kept" : "replaced");
        ImVec2 pos{};
        rig.frame([&] {
            pc::PushStyleColor(pc::Col_AxisGrid, grid);
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(0, 0));
            if (pc::BeginPlot("##ticks", CANVAS, EXACT)) {
                // The y axis has no decorations, so the grid lines found come from the x axis.
                pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoTickLabels, pc::AxisFlags_NoDecorations);
                pc::SetupAxisLimits(pc::Axis_X1, 0, 10, pc::Cond_Always);
                {
                    // The caller's arrays end with the call.
                    const std::vector<double> at = {2.5, 7.5, 20};
                    const std::vector<std::string> names = {"low", "high", "far"};
                    const char* labels[] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
                    // Called inside a scope that ends before EndPlot. Pointers kept to the
                    // positions or the label texts would then dangle, so both have to be copied by
                    // the call.
                    pc::SetupAxisTicks(pc::Axis_X1, at.data(), 3, labels, keep_default);
                }
                pos = pc::GetPlotPos();
                pc::EndPlot();
            }
            pc::PopStyleVar();
            pc::PopStyleColor();
        });
        std::vector<float> lines = vertical_lines(rig.host_list(), grid);
        // Manual and automatic ticks may be drawn in either order, so the positions are sorted
        // before they are compared.
        std::sort(lines.begin(), lines.end());
        // At 40 px per unit 2.5 and 7.5 fall at 100 and 300 px, and half a pixel more is the
        // middle of a 1 px line. The tick at 20 lies outside [0, 10] and gives no line.
        std::vector<float> want = {pos.x + 100.5f, pos.x + 300.5f};
        if (keep_default) {  // 400 px: 4 automatic steps of 2.5 would be 2; the nice step is 5
            // The automatic ticks at 0, 5 and 10 join in at 0, 200 and 400 px. The last one is
            // drawn at 399.5, within the area.
            want = {pos.x + 0.5f, pos.x + 100.5f, pos.x + 200.5f, pos.x + 300.5f, pos.x + 399.5f};
        }
        ASSERT_EQ(lines.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(lines[i], want[i], 0.6);
    }
}

// ---------- misuse ------------------------------------------------------------------------------------------

TEST(PlotCanvasDeathTest, MisuseAssertsInDebugBuildsAndIsIgnoredOtherwise) {
    // The fast style forks and runs the statement right here, so the child process has the open
    // frame and plot that the misuse needs.
    GTEST_FLAG_SET(death_test_style, "fast");
    Rig rig;
    rig.frame([&] {
        ASSERT_TRUE(pc::BeginPlot("##misuse", CANVAS));
        pc::SetupAxisLimits(pc::Axis_X1, 0, 10, pc::Cond_Always);
        EXPECT_EQ(pc::GetPlotLimits().x.max, 10);  // locks
        // In a debug build this expects the process to die with the given message. With NDEBUG the
        // macro simply runs the statement, and the check after it then shows that the late limits
        // were ignored.
        EXPECT_DEBUG_DEATH(pc::SetupAxisLimits(pc::Axis_X1, 5, 6, pc::Cond_Always), "locked its set-up");
        EXPECT_EQ(pc::GetPlotLimits().x.max, 10);
        EXPECT_DEBUG_DEATH(EXPECT_FALSE(pc::BeginPlot("##nested", CANVAS)), "while a plot is open");
        // More pops than pushes. Where assertions are off this must leave the stack usable and not
        // drive its size below zero.
        EXPECT_DEBUG_DEATH(pc::PopStyleColor(3), "below empty");
        pc::EndPlot();
        EXPECT_DEBUG_DEATH(pc::EndPlot(), "needs a plot");
    });
}

// ---------- untitled plots ---------------------------------------------------------------------------------

// Three plots titled "" or null straight in the window, each with a line
// labelled "": a drag pans the first and only the first. Ends the process
// with 0, or with 1 and what went wrong.
[[noreturn]] void pan_untitled_plots() {
    Rig rig;
    const double xs[] = {1, 3}, ys[] = {4, 6};
    const ImVec2 size{300, 150};
    PlotInfo info[3];
    rig.set_ui([&] {
        const char* titles[] = {"", nullptr, ""};
        for (int i = 0; i < 3; ++i)
            info[i] = exact_plot(titles[i], size, Limits{0, 10, 0, 10, pc::Cond_Once},
                                 [&] { pc::PlotLine("", xs, ys, 2); });
    });
    rig.h.step();
    const ImVec2 center = info[0].pos + ImVec2(150, 75);
    rig.h.hover(center);
    // At 300 px for ten units, 60 px to the right is a pan of two units, so the first plot should
    // end near x [-2, 8].
    rig.h.drag(center, center + ImVec2(60, 0));
    rig.h.step(2);
    // This runs in a child process judged only by its exit code, so plain checks are used: a
    // failed gtest expectation would not change the code passed to std::exit.
    auto fail = [](const char* what) {
        std::fputs(what, stderr);
        std::exit(1);
    };
    for (const PlotInfo& p : info)
        if (!p.opened) fail("an untitled plot did not open");
    // Written as a negated comparison so that a NaN limit counts as a failure too.
    if (!(info[0].limits.x.min < 0)) fail("the drag did not pan the plot it was on");
    // Compared exactly: plots that were not touched keep the very 0 they were given. If two of
    // them shared an identity, the pan would show up in both.
    if (info[1].limits.x.min != 0 || info[2].limits.x.min != 0) fail("the drag panned another untitled plot");
    if (pc::GetLastPlotItems().size() != 1) fail("the untitled line was not drawn");
    std::exit(0);
}

// Dear ImGui takes an item's ID from its label, and "" adds nothing to the
// scope's: at a window's root that is the window's own ID, which Dear ImGui
// refuses by aborting. An untitled plot gets a hidden identity of its own.
TEST(PlotCanvasDeathTest, UntitledPlotsOpenWithIdentitiesOfTheirOwn) {
    // The threadsafe style starts the test binary again for the child, so its contexts are built
    // from scratch and not inherited from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pan_untitled_plots(), ::testing::ExitedWithCode(0), "");
}

// ---------- 9. other kinds ---------------------------------------------------------------------------------

TEST(PlotCanvas, BarsShadedAndStairsFollowTheirForms) {
    Rig rig;
    // Four units each way on the canvas: 100 px per x unit and 50 px per y unit, with the origin
    // 100 px across and 150 px down.
    const Limits lim{-1, 3, -1, 3};
    const double bars[] = {1, -2};
    // Bars give their bounds in a frame that fits.
    pc::SetNextAxesToFit();
    // Bar size 0.5 and shift 10 put the bars at x 10 and 11, each reaching 0.25 to either side:
    // 9.75 to 11.25. On y the bounds run from -2 to 1, the bars' own ends.
    draw_item(rig, lim, [&] { pc::PlotBars("bars", bars, 2, 0.5, 10.0); });
    pc::ItemRecord r = pc::GetLastPlotItems()[0];
    expect_range(r.extents.x, 9.75, 11.25);
    expect_range(r.extents.y, -2, 1);
    const double bx[] = {0, 2};
    pc::SetNextAxesToFit();
    // A negative size counts by its absolute value: width 1 around x 0 and 2 gives -0.5 to 2.5.
    draw_item(rig, lim, [&] { pc::PlotBars("bars xy", bx, bars, 2, -1.0); });
    r = pc::GetLastPlotItems()[0];
    expect_range(r.extents.x, -0.5, 2.5);  // width |bar_size|, no shift

    // Shaded between crossing curves: the fill is split at the crossing.
    const double sx[] = {0, 2};
    const double s1[] = {0, 2};
    const double s2[] = {2, 0};
    // The curves y = x and y = 2 - x meet at (1, 1). One quad over both ends would fold over
    // itself there, so the fill is made of a triangle on each side that share that point.
    Drawn d = draw_item(rig, lim, [&] { pc::PlotShaded("cross", sx, s1, s2, 2); });
    const ImVec2 cross = ImVec2(d.pos.x + 200, d.pos.y + 100);  // (1, 1): 100 px per x unit, 50 per y unit
    bool found = false;
    for (const ImVec2& v : d.vtx) found = found || (std::fabs(v.x - cross.x) < 1e-3 && std::fabs(v.y - cross.y) < 1e-3);
    EXPECT_TRUE(found) << "no vertex at the crossing";
    EXPECT_EQ(d.vtx.size(), 6u) << "two triangles";

    // An infinite reference reaches the plot edge.
    const double ys[] = {1, 2};
    // The infinite reference has to become the lower edge of the area, as an infinite coordinate
    // cannot be a vertex. A NaN reference names no place at all, and nothing is drawn for it.
    d = draw_item(rig, lim, [&] { pc::PlotShaded("down", sx, ys, 2, -INF); });
    float bottom = -FLT_MAX;
    for (const ImVec2& v : d.vtx) bottom = std::max(bottom, v.y);
    EXPECT_FLOAT_EQ(bottom, d.pos.y + CANVAS.y);
    d = draw_item(rig, lim, [&] { pc::PlotShaded("nan ref", ys, 2, NaN); });
    EXPECT_TRUE(d.vtx.empty());

    // Stairs: post-step by default, pre-step on request.
    const double tx[] = {0, 1, 2};
    const double ty[] = {1, 3, 2};
    struct StairRow {
        pc::ItemFlags flags;
        std::vector<ImVec2> points;
    };
    // Three points give five corners and so four segments. Post-step holds y 1 until x 1 and then
    // rises to 3; pre-step rises to 3 at x 0 and runs level from there.
    const StairRow stairs[] = {
        {0, {{0, 1}, {1, 1}, {1, 3}, {2, 3}, {2, 2}}},
        {pc::StairsFlags_PreStep, {{0, 1}, {0, 3}, {1, 3}, {1, 2}, {2, 2}}},
    };
    for (const StairRow& row : stairs) {
        d = draw_item(rig, lim, [&] { pc::PlotStairs("stairs", tx, ty, 3, row.flags); });
        const auto segs = quad_segments(d.vtx);
        ASSERT_EQ(segs.size(), row.points.size() - 1);
        // Turns data into pixels by hand, without PlotToPixels, so a fault in the mapping cannot
        // cancel itself out in the comparison.
        auto px = [&](ImVec2 p) { return ImVec2(d.pos.x + (p.x + 1) * 100, d.pos.y + (3 - p.y) * 50); };
        for (std::size_t i = 0; i < segs.size(); ++i) {
            EXPECT_NEAR(segs[i].a.x, px(row.points[i]).x, 1e-3);
            EXPECT_NEAR(segs[i].a.y, px(row.points[i]).y, 1e-3);
            EXPECT_NEAR(segs[i].b.x, px(row.points[i + 1]).x, 1e-3);
            EXPECT_NEAR(segs[i].b.y, px(row.points[i + 1]).y, 1e-3);
        }
    }

    // An empty series still registers its item.
    const std::vector<double> empty;
    // NoLegend is cleared from the flags so that in_legend can come out true, even with no points
    // to draw.
    draw_item(rig, lim, [&] { pc::PlotLine("empty", empty, empty); }, EXACT & ~pc::PlotFlags_NoLegend);
    ASSERT_EQ(pc::GetLastPlotItems().size(), 1u);
    EXPECT_EQ(pc::GetLastPlotItems()[0].count, 0);
    EXPECT_TRUE(pc::GetLastPlotItems()[0].in_legend);
}

TEST(PlotCanvas, HistogramDrawsItsBinsScaledAndReturnsTheTallest) {
    Rig rig;
    const double v[] = {1, 2, 2, 3, 3, 3, 4, 4, 4, 4};
    double tallest = 0;
    Drawn d = draw_item(rig, Limits{0, 5, 0, 10}, [&] {
        // Ten values under the square root rule give four bins, as sqrt(10) is rounded up. Over 1
        // to 4 each is 0.75 wide and they hold 1, 2, 3 and 4 values. The scale of 2 makes the
        // tallest 8. The range (0, 0) stands for the range of the data.
        tallest = pc::PlotHistogram("hist", v, 10, pc::Bin_Sqrt, 2.0, pc::Range(0, 0));
    });
    EXPECT_EQ(tallest, 8);
    EXPECT_EQ(d.vtx.size(), 4u * 4) << "four bars, one quad each";
    const pc::ItemRecord r = pc::GetLastPlotItems()[0];
    expect_range(r.extents.x, 1, 4);
    expect_range(r.extents.y, 0, 8);
    float top = FLT_MAX;
    for (const ImVec2& p : d.vtx) top = std::min(top, p.y);
    // A bar of 8 on a scale of 10 leaves a fifth of the height free, 40 px from the top.
    EXPECT_FLOAT_EQ(top, d.pos.y + CANVAS.y * (1 - 8.0f / 10.0f));

    // Without data the result is 0, but the item is still recorded, as an empty line is.
    draw_item(rig, Limits{0, 5, 0, 10}, [&] { tallest = pc::PlotHistogram("none", v, 0); });
    EXPECT_EQ(tallest, 0);
    EXPECT_EQ(pc::GetLastPlotItems().size(), 1u);
}

// A histogram takes as many bins as it is asked for: a million distinct
// values in a million bins are a million bars of one each, whatever the
// plot's width (bins narrower than a pixel are painted by column).
TEST(PlotCanvas, HistogramTakesEveryBinAskedFor) {
    Rig rig;
    for (const int n : {100'000, 1'000'000}) {
        SCOPED_TRACE(n);
        std::vector<double> v(static_cast<std::size_t>(n));
        // Values 0 to n - 1 in n bins, each slightly narrower than the spacing of the values, so
        // no two share a bin. With fewer bins some would hold two or more and the tallest would
        // not be 1.
        for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
        double tallest = 0;
        draw_item(rig, Limits{0, static_cast<double>(n), 0, 2}, [&] { tallest = pc::PlotHistogram("hist", v, n); });
        EXPECT_EQ(tallest, 1);
        expect_range(pc::GetLastPlotItems()[0].extents.y, 0, 1);

        pc::detail::HistogramBins h;
        // The plot only reports its tallest bar, which would not reveal an empty bin. The binning
        // is therefore also run directly, and all n counts have to be exactly 1.
        pc::detail::histogram_bins(v, n, pc::Range(), h);
        EXPECT_EQ(h.count, n);
        EXPECT_EQ(std::count(h.counts.begin(), h.counts.end(), 1), n);
    }
}

// Beyond MAX_HISTOGRAM_BINS a histogram is drawn in that many bins, wider
// and taller than those asked for, and the plot says so over its items, a
// note per histogram, wrapped where wider than the plot; within it, nothing
// is said.
TEST(PlotCanvas, HistogramCutToTheMostBinsSaysSoInThePlot) {
    Rig rig;
    // The notes are drawn in the inlay text colour; this value marks their words so they can be
    // picked out of the draw list.
    const ImU32 NOTE = IM_COL32(250, 240, 230, 255);
    const std::vector<double> v = {1, 2, 2, 3, 3, 3, 4, 4, 4, 4};
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, int>> histograms;  // label and bins
        std::string notes;                                     // the words of every note
    };
    // The shown part of the label leads the note, so "a##1" becomes "a", and a label with nothing
    // to show becomes "histogram". Two cut histograms give two notes, in the order they were
    // drawn.
    const Row rows[] = {
        {"one past the most", {{"hist", pc::MAX_HISTOGRAM_BINS + 1}},
         "hist: drawn in 16777216 bins, not the 16777217 asked for"},
        {"the most: nothing said", {{"hist", pc::MAX_HISTOGRAM_BINS}}, ""},
        {"a million: nothing said", {{"hist", 1'000'000}}, ""},
        {"two, one untitled", {{"a##1", INT_MAX}, {"##2", 20'000'000}},
         "a: drawn in 16777216 bins, not the 2147483647 asked for "
         "histogram: drawn in 16777216 bins, not the 20000000 asked for"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> tallest;
        PlotInfo info;
        rig.frame([&] {
            pc::PushStyleColor(pc::Col_InlayText, NOTE);
            info = exact_plot("##cut", CANVAS, Limits{0, 5, 0, 10}, [&] {
                for (const auto& [label, bins] : row.histograms) tallest.push_back(pc::PlotHistogram(label, v, bins));
            });
            pc::PopStyleColor();
        });
        // Each distinct value in a bin of its own, the four 4s in the last.
        for (double t : tallest) EXPECT_EQ(t, 4);
        // The words read in order, each within the plot area.
        std::string text;
        for (const Label& word : read_labels(rig.host_list(), NOTE)) {
            // Words are joined by single spaces, so the expected text is the same wherever a note
            // is wrapped.
            text += (text.empty() ? "" : " ") + word.text;
            EXPECT_GE(word.x0, info.pos.x);
            EXPECT_LE(word.x1, info.pos.x + info.size.x);
            EXPECT_GE(word.y0, info.pos.y);
            EXPECT_LE(word.y1, info.pos.y + info.size.y);
        }
        // For the rows within the limit the expected text is empty, so this also fails if a note
        // appears where none is due.
        EXPECT_EQ(text, row.notes);
    }
}

// ---------- 11. colours, legend, stacks ----------------------------------------------------------------------

// Legend rows drawn by the last EndPlot: swatch squares as tall as the text.
int legend_rows(const ImDrawList* dl, int from) {
    const float th = ImGui::GetFontSize();
    int rows = 0;
    // Starts at the given vertex, which the caller notes just before EndPlot, so markers or bars
    // of the items themselves are not taken for swatches.
    for (int i = from; i + 3 < dl->VtxBuffer.Size; ++i) {
        const ImVec2 a = dl->VtxBuffer[i].pos, c = dl->VtxBuffer[i + 2].pos;
        const ImU32 col = dl->VtxBuffer[i].col;
        bool same = true;
        for (int k = 1; k < 4; ++k) same = same && dl->VtxBuffer[i + k].col == col;
        // Corners 0 and 2 of a quad are opposite, so their distance gives its width and height.
        // Both have to equal the font size, and the colour has to be the same on all four corners.
        if (same && std::fabs(c.x - a.x - th) < 1e-3 && std::fabs(c.y - a.y - th) < 1e-3) {
            ++rows;
            i += 3;
        }
    }
    return rows;
}

TEST(PlotCanvas, ColoursLegendRowsAndStylePushes) {
    Rig rig;
    const double ys[] = {0.2, 0.8};
    int end_vtx = 0;
    auto legend_plot = [&](pc::PlotFlags flags, const std::function<void()>& items) {
        rig.frame([&] {
            if (pc::BeginPlot("##legend", CANVAS, flags)) {
                items();
                // Noted after the last item and before EndPlot, which draws the legend. The
                // vertices from here on are what legend_rows searches.
                end_vtx = pc::GetPlotDrawList()->VtxBuffer.Size;
                pc::EndPlot();
            }
        });
        return legend_rows(rig.host_list(), end_vtx);
    };

    EXPECT_EQ(legend_plot(0, [&] {
                  pc::PlotLine("a", ys, 2);
                  pc::PlotLine("b", ys, 2);
              }),
              2);
    auto items = pc::GetLastPlotItems();
    ImU32 c0 = 0, c1 = 0;
    rig.frame([&] {
        // Packed inside a frame by the same Dear ImGui call as the expected colours elsewhere, so
        // the style's alpha enters both sides alike.
        c0 = ImGui::GetColorU32(pc::GetColormapColor(0));
        c1 = ImGui::GetColorU32(pc::GetColormapColor(1));
    });
    EXPECT_EQ(items[0].color, c0);
    EXPECT_EQ(items[1].color, c1);

    // The label identifies the series: a repeated one shares the legend row and the colour of the
    // first, yet both calls leave a record.
    EXPECT_EQ(legend_plot(0, [&] {
                  pc::PlotLine("same", ys, 2);
                  pc::PlotLine("same", ys, 2);
              }),
              1);
    items = pc::GetLastPlotItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].color, items[1].color);

    struct Row {
        const char* label;
        pc::ItemFlags item_flags;
        pc::PlotFlags plot_flags;
        int rows;
    };
    // A row appears when the label has something before "##" and neither the item nor the plot
    // turns the legend off. One item per plot means the count is 0 or 1, which in_legend has to
    // match.
    const Row rows[] = {
        {"sin", 0, 0, 1},
        {"##line", 0, 0, 0},
        {"cos##2", 0, 0, 1},
        {"sin", pc::ItemFlags_NoLegend, 0, 0},
        {"sin", 0, pc::PlotFlags_NoLegend, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(legend_plot(row.plot_flags, [&] { pc::PlotLine(row.label, ys, 2, 1, 0, row.item_flags); }), row.rows);
        EXPECT_EQ(pc::GetLastPlotItems()[0].in_legend, row.rows == 1);
    }

    // Pushed colours are explicit, read at call time and saturated when packed;
    // callers push once per slot and pop the count.
    ImU32 want = 0;
    legend_plot(0, [&] {
        // The pushed red of -0.5 is packed as 0, so the expected colour is written with 0 there.
        want = ImGui::GetColorU32(ImVec4(0, 0.2f, 0.3f, 1));
        pc::PushStyleColor(pc::Col_Line, ImVec4(-0.5f, 0.2f, 0.3f, 1));
        pc::PlotLine("pushed", ys, 2);
        pc::PopStyleColor(1);
        pc::PushStyleColor(pc::Col_MarkerOutline, ImVec4(1, 0, 0, 1));
        // The alpha of 2 is held to 1 when packed. The scatter's record takes the fill colour and
        // not the outline, which is why green is expected further down.
        pc::PushStyleColor(pc::Col_MarkerFill, ImVec4(0, 1, 0, 2));
        pc::PlotScatter("scatter", ys, ys, 2);
        pc::PopStyleColor(2);
        // Applies to items drawn while it is pushed: "thick" records 3 and "after", drawn once it
        // is popped, is back at 1.
        pc::PushStyleVar(pc::StyleVar_LineWeight, 3.0f);
        pc::PlotLine("thick", ys, 2);
        pc::PopStyleVar(1);
        pc::PlotLine("after", ys, 2);
    });
    items = pc::GetLastPlotItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].color, want);
    rig.frame([&] {
        EXPECT_EQ(items[1].color, ImGui::GetColorU32(ImVec4(0, 1, 0, 1)));
        // Every item takes a colour position, pushed or not.
        EXPECT_EQ(items[3].color, ImGui::GetColorU32(pc::GetColormapColor(3)));
    });
    EXPECT_EQ(items[2].line_weight, 3.0f);
    EXPECT_EQ(items[3].line_weight, 1.0f);
    EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
    EXPECT_EQ(pc::GetStyleVarStackDepth(), 0);
}

// ---------- 12. footprint and balance ---------------------------------------------------------------------

TEST(PlotCanvas, APlotFrameLeavesEveryStackAsItFoundItAndIsTheLastItem) {
    Rig rig;
    const double ys[] = {1, 2, 3};
    rig.frame([&] {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // Taken before the push and compared after the pop, so the plot calls in between have to
        // undo whatever they add to Dear ImGui's stacks.
        const auto before = mosaro::testing::stack_depths();
        const int ids = w->IDStack.Size;
        const int clips = w->DrawList->_ClipRectStack.Size;
        pc::PushStyleColor(pc::Col_Line, ImVec4(1, 1, 1, 1));
        ASSERT_TRUE(pc::BeginPlot("Title##plot", CANVAS));
        pc::SetupAxes("x", "y");
        pc::SetupAxisLimits(pc::Axis_X1, 0, 3, pc::Cond_Always);
        pc::PlotBars("b", ys, 3);
        // A push in the caller's hands, to be matched by its own pop before EndPlot. The clip
        // stack size is compared at the end and would show one left behind.
        pc::PushPlotClipRect(2);
        pc::GetPlotDrawList()->AddCircleFilled(pc::PlotToPixels(1, 1), 3, IM_COL32_WHITE);
        pc::PopPlotClipRect();
        pc::PlotLine("l", ys, 3);
        pc::PlotHistogram("h", ys, 3);
        // Drawing items in the plot must not replace the last item, so code after EndPlot can
        // still ask Dear ImGui about the plot as a whole.
        EXPECT_EQ(ImGui::GetItemID(), ImGui::GetID("Title##plot"));
        pc::EndPlot();
        EXPECT_EQ(ImGui::GetItemID(), ImGui::GetID("Title##plot")) << "the plot frame is the last item";
        pc::PopStyleColor();
        EXPECT_EQ(w->IDStack.Size, ids);
        EXPECT_EQ(w->DrawList->_ClipRectStack.Size, clips);
        EXPECT_EQ(mosaro::testing::stack_depths(), before);
        EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
    });
    const auto items = pc::GetLastPlotItems();
    // The two bars, the line and the histogram are recorded in call order. The circle went
    // straight to the draw list and leaves no record.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, pc::ItemKind_Bars);
    EXPECT_EQ(items[1].kind, pc::ItemKind_Line);
    EXPECT_EQ(items[2].kind, pc::ItemKind_Histogram);
    EXPECT_STREQ(items[1].label_id, "l");
}

TEST(PlotCanvas, APlotLeftOpenIsDiscardedAndRecoveryEmptiesTheStacks) {
    Rig rig;
    rig.frame([&] {
        // One push comes before the plot and one inside it, so that neither place is favoured when
        // the leftovers are counted.
        pc::PushStyleVar(pc::StyleVar_LineWeight, 2.0f);
        ASSERT_TRUE(pc::BeginPlot("##open", CANVAS));
        pc::PushStyleColor(pc::Col_Line, ImVec4(1, 0, 0, 1));
        const double ys[] = {1, 2};
        pc::PlotLine("l", ys, 2);
        // the frame "throws" here: no pops, no EndPlot
    });
    // The next frame's BeginPlot discards the open plot.
    rig.frame([&] {
        ASSERT_TRUE(pc::BeginPlot("##open", CANVAS));
        pc::EndPlot();
    });
    // Discarding the open plot does not touch the style stacks: both pushes of the first frame are
    // still there a frame later. Only the recovery call clears them.
    EXPECT_EQ(pc::GetStyleColorStackDepth(), 1);
    EXPECT_EQ(pc::GetStyleVarStackDepth(), 1);
    rig.frame([&] {
        ASSERT_TRUE(pc::BeginPlot("##open", CANVAS));
        // Called with a plot open. It has to close that plot as well as empty both stacks, or the
        // BeginPlot below would count as nested.
        pc::ErrorCheckEndFrameRecover();
        EXPECT_EQ(pc::GetStyleColorStackDepth(), 0);
        EXPECT_EQ(pc::GetStyleVarStackDepth(), 0);
        // Closed: a new plot opens in the same frame.
        ASSERT_TRUE(pc::BeginPlot("##again", CANVAS));
        pc::EndPlot();
    });
}

// ---------- 13. decimation in the frame ----------------------------------------------------------------

// The decimated line covers, column by column, what drawing every point would,
// along every path a line can take: values form, sorted xs, unsorted xs,
// breaks, joined gaps, a rotated start and a partial view.
TEST(PlotCanvas, ABigLineLooksAsIfEveryPointWereDrawn) {
    const int n = 200'000;
    enum Xs { VALUES, SORTED, UNSORTED };
    struct Row {
        const char* name;
        Xs xs;
        int nan_every;  // 0: none
        pc::ItemFlags flags;
        int offset;
        double x0, x1;  // view
    };
    const Row rows[] = {
        {"values", VALUES, 0, 0, 0, 0, n - 1.0},
        {"values with breaks", VALUES, 5000, 0, 0, 0, n - 1.0},
        {"values, NaN every 7, joined", VALUES, 7, pc::LineFlags_SkipNaN, 0, 0, n - 1.0},
        {"values rotated, part of the view", VALUES, 997, 0, 12345, 50'000.5, 90'000.25},
        {"sorted xs with breaks", SORTED, 3000, 0, 0, -10, n + 10.0},
        {"sorted xs rotated, NaN every 5, joined", SORTED, 5, pc::LineFlags_SkipNaN, 777, 1000, 150'000},
        {"unsorted xs", UNSORTED, 4000, 0, 0, 0, n - 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        std::vector<double> ys = random_walk(n, 99);
        std::vector<double> xs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double t = i;
            // The unsorted form moves by 1 + 4 * cos(t / 100) per step, between 5 forwards and 3
            // back, so the line doubles back over columns it has already crossed.
            xs[static_cast<std::size_t>(i)] = row.xs == UNSORTED ? t + 400 * std::sin(t * 0.01) : t;
            // Puts a NaN at the end of each group: with 7 the gaps are at index 6, 13, 20 and so
            // on.
            if (row.nan_every && i % row.nan_every == row.nan_every - 1) ys[static_cast<std::size_t>(i)] = NaN;
        }
        const Limits lim{row.x0, row.x1, -400, 400};
        Drawn d = draw_item(rig, lim, [&] {
            if (row.xs == VALUES)
                pc::PlotLine("walk", ys.data(), n, 1.0, 0.0, row.flags, row.offset);
            else
                pc::PlotLine("walk", xs.data(), ys.data(), n, row.flags, row.offset);
        });
        if (row.xs != UNSORTED) {
            // For 400 px this allows 16 vertices for each of 408 columns plus 1600 more, 8128 in
            // total. Drawing each segment would take about 800,000.
            EXPECT_LE(d.vtx.size(), 4u * 4 * static_cast<std::size_t>(CANVAS.x + 8) + 4 * 4 * 100)
                << "vertices are bounded by the plot width";
        } else {  // x going back and forth crosses each column several times, each crossing a group
            // A looser bound of 40,000 vertices, a twentieth of the full count.
            EXPECT_LT(d.vtx.size(), 4u * n / 20);
        }

        std::vector<ImVec2> drawn;
        for (const Segment& s : quad_segments(d.vtx)) {
            drawn.push_back(s.a);
            drawn.push_back(s.b);
            // The NaN keeps the end of one quad from being joined to the start of the next, so
            // only what was really drawn counts as covered.
            drawn.emplace_back(NAN, NAN);
        }
        // Every point, in order, as the caller sees them.
        std::vector<ImVec2> full;
        const double sx = CANVAS.x / (lim.x1 - lim.x0);
        const double sy = CANVAS.y / (lim.y1 - lim.y0);
        for (int i = 0; i < n; ++i) {
            // Undoes the rotation as the line does: with offset 12345 the first point reads
            // element 12345, and reading wraps round to 0 after the last one.
            const std::size_t j = static_cast<std::size_t>((i + row.offset) % n);
            // In the values form x is the position in the drawing order and does not rotate. With
            // given xs it moves along with its y, so the line jumps back to the left at the wrap.
            const double x = row.xs == VALUES ? i : xs[j];
            const double y = ys[j];
            if (std::isnan(y)) {
                // A skipped NaN adds nothing, which joins its neighbours; otherwise the NaN is
                // handed on as a break in the path.
                if (!(row.flags & pc::LineFlags_SkipNaN)) full.emplace_back(NAN, NAN);
                continue;
            }
            full.emplace_back(static_cast<float>(d.pos.x + (x - lim.x0) * sx),
                              static_cast<float>(d.pos.y + CANVAS.y - (y - lim.y0) * sy));
        }
        const int c0 = static_cast<int>(d.pos.x);
        const int cols = static_cast<int>(CANVAS.x);
        const auto want = column_extents(full, c0, cols);
        const auto got = column_extents(drawn, c0, cols);
        const double top = d.pos.y, bottom = d.pos.y + CANVAS.y;
        int mismatches = 0;
        for (int c = 0; c < cols; ++c) {
            // Inside the area only: what lies beyond is clipped by the draw command.
            const bool empty_want = want[c].lo > want[c].hi || want[c].hi < top || want[c].lo > bottom;
            const bool empty_got = got[c].lo > got[c].hi || got[c].hi < top || got[c].lo > bottom;
            if (empty_want || empty_got) {
                // Empty on one side only is a mismatch; empty on both is agreement. Either way
                // there are no extents left to compare.
                mismatches += empty_want != empty_got;
                continue;
            }
            // Both ends are clamped to the area first, so lines that differ only in how far they
            // run beyond it still agree. The 0.01 px allows for float rounding.
            mismatches += std::fabs(std::clamp(got[c].lo, top, bottom) - std::clamp(want[c].lo, top, bottom)) > 0.01;
            mismatches += std::fabs(std::clamp(got[c].hi, top, bottom) - std::clamp(want[c].hi, top, bottom)) > 0.01;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(PlotCanvas, DeepZoomKeepsEveryVertexFiniteAndNearTheArea) {
    const int n = 1'000'000;
    const std::vector<double> ys = random_walk(n, 5);
    struct Row {
        const char* name;
        bool anti_aliased;
        float weight;
    };
    const Row rows[] = {{"plain", false, 1.0f}, {"anti-aliased thick", true, 3.0f}, {"anti-aliased thin", true, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // Has to follow the Rig, whose Dear ImGui context owns the style being changed. Each row
        // builds a new one, so the setting does not carry over.
        ImGui::GetStyle().AntiAliasedLines = row.anti_aliased;
        const double mid = ys[500'000];
        for (const bool values_form : {true, false}) {
            std::vector<double> xs;
            if (!values_form) {
                xs.resize(n);
                for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i;
            }
            // A view of 1e-6 units spreads one unit over 4e8 px, so the next point lies 400
            // million pixels to the right. The segment has to be cut near the area, as a float
            // that large cannot hold single pixels.
            Drawn d = draw_item(rig, Limits{500'000, 500'000 + 1e-6, mid - 1, mid + 1}, [&] {
                pc::PushStyleVar(pc::StyleVar_LineWeight, row.weight);
                if (values_form)
                    pc::PlotLine("zoomed", ys.data(), n);
                else
                    pc::PlotLine("zoomed", xs.data(), ys.data(), n);
                pc::PopStyleVar();
            });
            // The point at 500,000 sits on the left edge half way up, so its segment crosses the
            // view. Dropping it for having its far end out of sight would leave the list empty.
            ASSERT_FALSE(d.vtx.empty());
            // The margin allows for the line's thickness and its soft edge: 3.001 px at weight 1
            // and 5.001 px at weight 3.
            const float m = row.weight + 2 + 1e-3f;
            for (const ImVec2& v : d.vtx) {
                // Fatal, unlike the bounds below it: one vertex that is not finite ends the test
                // at once.
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
                EXPECT_GE(v.x, d.pos.x - m);
                EXPECT_LE(v.x, d.pos.x + CANVAS.x + m);
                EXPECT_GE(v.y, d.pos.y - m);
                EXPECT_LE(v.y, d.pos.y + CANVAS.y + m);
            }
        }
    }
}

}  // namespace
