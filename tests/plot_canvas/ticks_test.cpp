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

// One run of glyphs on a line, and the box its glyph quads cover.
struct Label {
    std::string text;
    float x0, y0, x1, y1;
};

// The text drawn in colour `col` into dl: each glyph quad is matched to the
// font's glyph by its texture coordinates; glyphs on one line that follow one
// another closely make one label.
std::vector<Label> read_labels(const ImDrawList* dl, ImU32 col) {
    const ImFont* font = ImGui::GetFont();
    std::vector<Label> out;
    float last_x1 = 0;
    for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
        const ImDrawVert* v = &dl->VtxBuffer[i];
        if (v[0].col != col || v[1].col != col || v[2].col != col || v[3].col != col) continue;
        const ImFontGlyph* glyph = nullptr;
        for (const ImFontGlyph& g : font->Glyphs) {
            if (g.U0 == v[0].uv.x && g.V0 == v[0].uv.y && g.U1 == v[2].uv.x && g.V1 == v[2].uv.y) glyph = &g;
        }
        if (!glyph) continue;
        const float x0 = v[0].pos.x, y0 = v[0].pos.y, x1 = v[2].pos.x, y1 = v[2].pos.y;
        const char c = static_cast<char>(glyph->Codepoint);
        const bool joins = !out.empty() && y0 < out.back().y1 && y1 > out.back().y0 && x0 >= last_x1 - 1 &&
                           x0 - last_x1 < ImGui::GetFontSize() * 0.5f;
        if (joins) {
            Label& l = out.back();
            l.text += c;
            l.x0 = std::min(l.x0, x0);
            l.y0 = std::min(l.y0, y0);
            l.x1 = std::max(l.x1, x1);
            l.y1 = std::max(l.y1, y1);
        } else {
            out.push_back({std::string(1, c), x0, y0, x1, y1});
        }
        last_x1 = x1;
        i += 3;
    }
    return out;
}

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
