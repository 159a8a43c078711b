// What scatters, bars and shaded areas look like on screen: the item's
// triangles rasterised, compared with every point drawn one by one, the way
// the item draws a single one, on data small enough to draw whole.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "raster.hpp"
#include "rig.hpp"

namespace {

using namespace plot_test;

const ImVec2 CANVAS{240, 160};

// Plot units to pixels on an exact canvas at pos.
struct Pixels {
    ImVec2 pos;
    Limits lim;
    ImVec2 operator()(double x, double y) const {
        return ImVec2(static_cast<float>(pos.x + (x - lim.x0) / (lim.x1 - lim.x0) * CANVAS.x),
                      static_cast<float>(pos.y + CANVAS.y - (y - lim.y0) / (lim.y1 - lim.y0) * CANVAS.y));
    }
};

struct Pictures {
    Coverage got, want;     // the item as drawn; every point drawn
    int got_vtx, want_vtx;  // vertices of each
};

// The item drawn by `item` in an exact plot, and every point drawn by
// `every` into a draw list of its own with the same flags and clip, both
// rasterised over the plot area.
Pictures draw_both(Rig& rig, const Limits& lim, const std::function<void()>& item,
                   const std::function<void(ImDrawList&, const Pixels&)>& every) {
    ImVec2 pos{};
    int idx0 = 0, idx1 = 0, vtx0 = 0, vtx1 = 0;
    rig.frame([&] {
        exact_plot("##items", CANVAS, lim, [&] {
            pos = pc::GetPlotPos();
            const ImDrawList* dl = pc::GetPlotDrawList();
            idx0 = dl->IdxBuffer.Size;
            vtx0 = dl->VtxBuffer.Size;
            item();
            idx1 = dl->IdxBuffer.Size;
            vtx1 = dl->VtxBuffer.Size;
        });
    });
    const int x0 = static_cast<int>(pos.x), y0 = static_cast<int>(pos.y);
    Pictures p{Coverage(x0, y0, static_cast<int>(CANVAS.x), static_cast<int>(CANVAS.y)),
               Coverage(x0, y0, static_cast<int>(CANVAS.x), static_cast<int>(CANVAS.y)), vtx1 - vtx0, 0};
    rasterize(*rig.host_list(), idx0, idx1, p.got);

    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.Flags = rig.host_list()->Flags | ImDrawListFlags_AllowVtxOffset;
    dl.PushClipRect(pos, ImVec2(pos.x + CANVAS.x, pos.y + CANVAS.y));
    every(dl, Pixels{pos, lim});
    p.want_vtx = dl.VtxBuffer.Size;
    rasterize(dl, 0, dl.IdxBuffer.Size, p.want);
    return p;
}

// Pixels one picture covers that the other leaves out, within one pixel
// (a centre that rounds to a quarter pixel moves a marker by up to 1/8 px).
void expect_same_coverage(const Pictures& p) {
    int missing = 0, extra = 0;
    for (int y = p.want.y0; y < p.want.y0 + p.want.h; ++y) {
        for (int x = p.want.x0; x < p.want.x0 + p.want.w; ++x) {
            missing += p.want.at(x, y) && !p.got.near(x, y);
            extra += p.got.at(x, y) && !p.want.near(x, y);
        }
    }
    EXPECT_EQ(missing, 0) << "pixels every point covers that the item leaves out, of " << p.want.count();
    EXPECT_EQ(extra, 0) << "pixels the item covers that no point does";
}

// A cloud about a sine: x sorted, y with noise; `copies` of each point.
std::vector<double> cloud_x(int n) {
    std::vector<double> xs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i * 10.0 / n;
    return xs;
}
std::vector<double> cloud_y(int n, double noise) {
    std::vector<double> ys(static_cast<std::size_t>(n));
    unsigned long long state = 99;
    for (int i = 0; i < n; ++i) {
        double u = 0;
        for (int k = 0; k < 3; ++k) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            u += static_cast<double>(state >> 11) / 9007199254740992.0;
        }
        ys[static_cast<std::size_t>(i)] = std::sin(i * 6.283185307179586 / n) + (u - 1.5) * noise;
    }
    return ys;
}

// ---------- scatter -----------------------------------------------------------------------------------------

// Markers left out because they land on others of the same item leave the
// picture as it is, whatever the colours, sizes and density; a dense cloud
// of one opaque colour draws a small part of what every marker would.
TEST(ItemPicture, ScatterLeavesOutOnlyMarkersThatChangeNothing) {
    struct Row {
        const char* name;
        int n;
        double noise;
        float size, weight;
        ImVec4 fill, outline;  // w < 0: the item's own colour
        double at_most;        // of every marker's vertices
    };
    const ImVec4 OWN(0, 0, 0, -1);
    const Row rows[] = {
        {"dense cloud, one opaque colour", 40'000, 0.8, 4, 1, OWN, OWN, 0.15},
        {"dense band, its edges in view", 20'000, 0.3, 4, 1, OWN, OWN, 0.4},
        {"dense band, big markers, thick outline", 20'000, 0.3, 9, 3, OWN, OWN, 0.5},
        {"dense band, no outline", 20'000, 0.3, 4, 0, OWN, OWN, 0.4},
        {"dense cloud, outline in another colour", 40'000, 0.8, 4, 1, OWN, ImVec4(1, 0, 0, 1), 1.0},
        {"dense cloud, see-through", 40'000, 0.8, 4, 1, ImVec4(0, 1, 0, 0.6f), ImVec4(0, 1, 0, 0.6f), 1.0},
        {"a thin line of points", 40'000, 0.0, 4, 1, OWN, OWN, 0.1},
        {"sparse points", 500, 0.8, 4, 1, OWN, OWN, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        ImGui::GetStyle().AntiAliasedLines = true;
        ImGui::GetStyle().AntiAliasedFill = true;
        const std::vector<double> xs = cloud_x(row.n), ys = cloud_y(row.n, row.noise);
        const Limits lim{-0.5, 10.5, -2.5, 2.5};
        ImU32 fill = 0, outline = 0;
        const Pictures p = draw_both(
            rig, lim,
            [&] {
                int colors = 0;
                if (row.fill.w >= 0) pc::PushStyleColor(pc::Col_MarkerFill, row.fill), ++colors;
                if (row.outline.w >= 0) pc::PushStyleColor(pc::Col_MarkerOutline, row.outline), ++colors;
                pc::PushStyleVar(pc::StyleVar_MarkerSize, row.size);
                pc::PushStyleVar(pc::StyleVar_MarkerWeight, row.weight);
                pc::PlotScatter("cloud", xs.data(), ys.data(), row.n);
                pc::PopStyleVar(2);
                pc::PopStyleColor(colors);
                fill = ImGui::GetColorU32(row.fill.w >= 0 ? row.fill : pc::GetColormapColor(0));
                outline = ImGui::GetColorU32(row.outline.w >= 0 ? row.outline : pc::GetColormapColor(0));
            },
            [&](ImDrawList& dl, const Pixels& at) {
                for (int i = 0; i < row.n; ++i) {
                    const ImVec2 c = at(xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]);
                    dl.AddCircleFilled(c, row.size, fill);
                    if (row.weight > 0) dl.AddCircle(c, row.size, outline, 0, row.weight);
                }
            });
        ASSERT_GT(p.want.count(), 0);
        expect_same_coverage(p);
        EXPECT_LE(p.got_vtx, p.want_vtx * row.at_most);
        // What a marker paints solid, the item paints solid too. (Where only
        // the fringes of many markers pile up to full strength, fewer of them
        // pile up less.)
        int faint = 0;
        for (int y = p.want.y0; y < p.want.y0 + p.want.h; ++y)
            for (int x = p.want.x0; x < p.want.x0 + p.want.w; ++x)
                faint += p.want.solid_at(x, y) && p.got.opacity_at(x, y) < 0.99f;
        EXPECT_EQ(faint, 0) << "pixels a marker paints solid that the item leaves see-through";
    }
}

}  // namespace
