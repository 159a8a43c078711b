// Tick labels as the user reads them: the glyphs drawn, decoded back into text.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rig.hpp"

namespace {

using namespace plot_test;

const ImU32 AXIS_TEXT = IM_COL32(250, 240, 230, 255);

// Digits after the decimal point, and whether the text is in exponent form.
std::pair<int, bool> shape_of(const std::string& s) {
    const auto dot = s.find('.');
    const auto e = s.find('e');
    const auto end = e == std::string::npos ? s.size() : e;
    return {dot == std::string::npos ? 0 : static_cast<int>(end - dot - 1), e != std::string::npos};
}

bool is_number(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

struct Drawn {
    std::vector<Label> x, y;
    ImRect frame;
};

// A plot with tick labels on both axes, padded by `padding`, showing the ranges given.
Drawn draw_ticks(Rig& rig, ImVec2 size, pc::Range x, pc::Range y, ImVec2 padding) {
    Drawn d;
    rig.frame([&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        d.frame = ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
        pc::PushStyleColor(pc::Col_AxisText, AXIS_TEXT);
        pc::PushStyleVar(pc::StyleVar_PlotPadding, padding);
        if (pc::BeginPlot("##ticks", size, pc::PlotFlags_CanvasOnly)) {
            pc::SetupAxes(nullptr, nullptr, pc::AxisFlags_NoGridLines, pc::AxisFlags_NoGridLines);
            pc::SetupAxisLimits(pc::Axis_X1, x.min, x.max, pc::Cond_Always);
            pc::SetupAxisLimits(pc::Axis_Y1, y.min, y.max, pc::Cond_Always);
            pc::EndPlot();
        }
        pc::PopStyleVar();
        pc::PopStyleColor();
    });
    // x labels share one line below the plot area; y labels stand left of it.
    const std::vector<Label> all = read_labels(rig.host_list(), AXIS_TEXT);
    float bottom_line = -1;
    for (const Label& l : all) bottom_line = std::max(bottom_line, l.y0);
    for (const Label& l : all) (std::fabs(l.y0 - bottom_line) < 1 ? d.x : d.y).push_back(l);
    return d;
}

// Every tick label is drawn whole inside the plot frame, or not at all: an
// edge label that would stick out is moved in (or left out when it would then
// overlap its neighbour), never cut into what reads as another number.
TEST(PlotTicks, EveryTickLabelShowsWholeInsideTheFrame) {
    struct Row {
        const char* name;
        ImVec2 size;
        pc::Range x, y;
        ImVec2 padding;
        const char* edge_label;  // an x label at an edge that has room to be moved in
    };
    const Row rows[] = {
        {"2.10 at the right edge", {780, 200}, {1.9, 2.1}, {0, 1}, {10, 10}, "2.10"},
        {"exponent form at both edges", {500, 200}, {1e6 - 4e-9, 1e6}, {0, 1}, {10, 10}, "1.000000000000000e+06"},
        {"no padding", {400, 200}, {-1, 1}, {-10, 10}, {0, 0}, "1"},
        {"narrow plot", {120, 120}, {0, 1000}, {0, 1}, {2, 2}, "1000"},
        {"large numbers", {300, 200}, {0, 5e12}, {0, 1e13}, {4, 4}, "5e+12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        const Drawn d = draw_ticks(rig, row.size, row.x, row.y, row.padding);
        EXPECT_TRUE(std::any_of(d.x.begin(), d.x.end(), [&](const Label& l) { return l.text == row.edge_label; }));
        for (const std::vector<Label>* axis : {&d.x, &d.y}) {
            const bool is_x = axis == &d.x;
            SCOPED_TRACE(is_x ? "x" : "y");
            ASSERT_GE(axis->size(), 2u);
            const auto shape = shape_of(axis->front().text);
            for (std::size_t i = 0; i < axis->size(); ++i) {
                const Label& l = (*axis)[i];
                SCOPED_TRACE(l.text);
                EXPECT_TRUE(is_number(l.text));
                EXPECT_EQ(shape_of(l.text), shape) << "every label of an axis is written the same way";
                EXPECT_GE(l.x0, d.frame.Min.x);
                EXPECT_LE(l.x1, d.frame.Max.x);
                EXPECT_GE(l.y0, d.frame.Min.y);
                EXPECT_LE(l.y1, d.frame.Max.y);
                for (std::size_t j = 0; j < i; ++j) {
                    const Label& o = (*axis)[j];
                    const bool apart = is_x ? (l.x0 >= o.x1 || o.x0 >= l.x1) : (l.y0 >= o.y1 || o.y0 >= l.y1);
                    EXPECT_TRUE(apart) << "overlaps " << o.text;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Zooming in with the wheel (or box after box) stops where an axis could no
// longer show tick labels that differ: every label stays distinct however far
// the user goes, and zooming out still works from there.
TEST(PlotTicks, ZoomStopsWhereTickLabelsWouldRepeat) {
    struct Row {
        const char* name;
        pc::Range x, y;
        bool box;  // zoom by boxes of a few pixels instead of the wheel
    };
    const Row rows[] = {
        {"around 0.5", {0, 1}, {0, 1}, false},
        {"around a million", {1e6 - 1, 1e6 + 1}, {-1e6 - 1, -1e6 + 1}, false},
        {"around zero", {-1, 1}, {-1e-3, 1e-3}, false},
        {"around 1e15", {1e15, 1e15 + 1e3}, {9.5e15, 1e16}, false},
        {"tiny values", {1e-200, 3e-200}, {-1e-250, 1e-250}, false},
        {"boxes, around 0.5 and a million", {0, 1}, {1e6 - 1, 1e6 + 1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        PlotInfo info;
        std::vector<Label> labels;
        rig.set_ui([&] {
            pc::PushStyleColor(pc::Col_AxisText, AXIS_TEXT);
            pc::PushStyleVar(pc::StyleVar_PlotPadding, ImVec2(10, 10));
            if (pc::BeginPlot("##zoom", ImVec2(500, 300), pc::PlotFlags_CanvasOnly & ~pc::PlotFlags_NoBoxSelect)) {
                pc::SetupAxisLimits(pc::Axis_X1, row.x.min, row.x.max, pc::Cond_Once);
                pc::SetupAxisLimits(pc::Axis_Y1, row.y.min, row.y.max, pc::Cond_Once);
                info.pos = pc::GetPlotPos();
                info.size = pc::GetPlotSize();
                info.limits = pc::GetPlotLimits();
                pc::EndPlot();
            }
            pc::PopStyleVar();
            pc::PopStyleColor();
        });
        rig.h.step();
        // Off the centre, so the zoom drifts across values as it narrows.
        const ImVec2 mouse(info.pos.x + info.size.x * 0.37f, info.pos.y + info.size.y * 0.61f);
        rig.h.hover(mouse);
        auto zoom_in = [&] {
            if (row.box)
                rig.h.drag(mouse, ImVec2(mouse.x + 5, mouse.y + 5), 2, ImGuiMouseButton_Right);  // about 1/90 a time
            else
                rig.h.wheel(mouse, 10);
        };
        for (int i = 0; i < 60; ++i) zoom_in();  // 0.85^600 or 90^-60: far below any double's precision
        const pc::Rect stopped = info.limits;
        zoom_in();
        EXPECT_EQ(info.limits.x.min, stopped.x.min);
        EXPECT_EQ(info.limits.x.max, stopped.x.max);
        EXPECT_EQ(info.limits.y.min, stopped.y.min);
        EXPECT_EQ(info.limits.y.max, stopped.y.max);

        const std::vector<Label> all = read_labels(rig.host_list(), AXIS_TEXT);
        float bottom_line = -1;
        for (const Label& l : all) bottom_line = std::max(bottom_line, l.y0);
        std::set<std::string> x_texts, y_texts;
        int x_count = 0, y_count = 0;
        for (const Label& l : all) {
            const bool is_x = std::fabs(l.y0 - bottom_line) < 1;
            (is_x ? x_texts : y_texts).insert(l.text);
            ++(is_x ? x_count : y_count);
        }
        EXPECT_GE(x_count, 1);  // labels of 16 digits are long: on x one may be all that fits
        EXPECT_GE(y_count, 2);
        EXPECT_EQ(static_cast<int>(x_texts.size()), x_count) << "x labels repeat";
        EXPECT_EQ(static_cast<int>(y_texts.size()), y_count) << "y labels repeat";

        rig.h.hover(mouse);
        rig.h.wheel(mouse, -1);
        EXPECT_GT(info.limits.x.max - info.limits.x.min, stopped.x.max - stopped.x.min);
        EXPECT_GT(info.limits.y.max - info.limits.y.min, stopped.y.max - stopped.y.min);
    }
}

}  // namespace
