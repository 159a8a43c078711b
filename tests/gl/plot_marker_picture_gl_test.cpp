// What lines and stairs look like on screen at every framebuffer scale,
// against every segment drawn (see plot_picture_support.hpp).

#include "plot_picture_support.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas.hpp"

namespace {

using namespace mosaro::testing::pictures;

// Each test runs at every framebuffer scale.
class ScaledPictureGl : public PlotPictureGl, public ::testing::WithParamInterface<float> {};

INSTANTIATE_TEST_SUITE_P(AtEveryScale, ScaledPictureGl, ::testing::ValuesIn(SCALES),
                         [](const ::testing::TestParamInfo<float>& info) {
                             std::string name = at_scale("", info.param).substr(4);  // "scale 1.5"
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---------- lines and stairs ---------------------------------------------------------------------

// Lines and stairs drawn by the layer against every segment drawn, without
// anti-aliasing.
TEST_P(ScaledPictureGl, LinesAndStairsLookLikeEverySegmentDrawn) {
    struct Row {
        const char* name;
        bool stairs;
        Form form;
        int n;
        float weight = 1.0f;
    };
    const Row rows[] = {
        {"10k points against the index", false, VALUES, 10'000},
        {"1M points against the index", false, VALUES, 1'000'000},
        {"1M points at sorted xs", false, XS, 1'000'000},
        {"10k points, 3 wide", false, VALUES, 10'000, 3.0f},
        {"10k stairs against the index", true, VALUES, 10'000},
        {"1M stairs at sorted xs", true, XS, 1'000'000},
    };
    const float scale = GetParam();
    PlotWindow pw(*window, scale);
    ImGui::GetStyle().AntiAliasedLines = false;
    for (const Row& row : rows) {
        const std::string name = at_scale(row.name, scale);
        SCOPED_TRACE(name);
        const Points pts(row.form, row.n, 5);
        const Bounds b = bounds(pts.ys);
        const double* xs = pts.xs.empty() ? nullptr : pts.xs.data();
        const double* ys = pts.ys.data();
        const auto p = pw.pictures(
            View{-1.0, static_cast<double>(row.n), b.lo - 1.3, b.hi + 1.7},
            [&] {
                pc::PushStyleVar(pc::StyleVar_LineWeight, row.weight);
                if (row.stairs)
                    xs ? pc::PlotStairs("stairs", xs, ys, row.n) : pc::PlotStairs("stairs", ys, row.n);
                else
                    xs ? pc::PlotLine("line", xs, ys, row.n) : pc::PlotLine("line", ys, row.n);
                pc::PopStyleVar();
            },
            [&](ImDrawList* dl, const Pixels& px) {
                // Through every point (and stair corner), a piece at a time,
                // so that each piece's vertices fit 16-bit indices.
                std::vector<ImVec2> piece;
                auto flush = [&] {
                    if (piece.size() > 1)
                        dl->AddPolyline(piece.data(), static_cast<int>(piece.size()), fill_color(nullptr), 0,
                                        row.weight);
                    piece.erase(piece.begin(), piece.end() - std::min<std::size_t>(piece.size(), 1));
                };
                auto through = [&](double x, double y) {
                    piece.push_back(v2(x, y));
                    if (piece.size() == 8192) flush();
                };
                for (std::size_t i = 0; i < pts.ys.size(); ++i) {
                    const double x = px.x(pts.x(i)), y = px.y(pts.ys[i]);
                    if (row.stairs && i > 0) through(x, piece.back().y);
                    through(x, y);
                }
                flush();
            });
        expect_alike(p, name);
    }
}

}  // namespace
