// The layers of scatter markers laid straight, without a plot: which markers'
// tables can be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "mosaro/canvas/plot_canvas_marker_layers.hpp"
#include "raster.hpp"
#include "support/gui_harness.hpp"

namespace {

namespace internal = mosaro::plot_canvas::internal;
using internal::MarkerLayers;

// A draw list as a plot's, anti-aliased, in the current frame.
struct Lists {
    ImDrawList like{ImGui::GetDrawListSharedData()};
    Lists() { reset(like); }
    static void reset(ImDrawList& dl) {
        dl._ResetForNewFrame();
        dl.Flags = ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines |
                   ImDrawListFlags_AntiAliasedLinesUseTex | ImDrawListFlags_AllowVtxOffset;
        dl._FringeScale = 1.0f;
        dl.PushClipRect(ImVec2(0, 0), ImVec2(4096, 4096));
        dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
    }
};

// A marker big enough that its outline does not fold over its middle, at
// both scales and between them: its pixels can be laid, whatever its size,
// so that large markers need not be drawn (or counted pixel by pixel) one
// by one. Where a pixel centre fell on an edge two triangles share, both
// took it, and the tables found a hard edge there and refused the marker.
TEST(MarkerLayers, TablesAreMadeForMarkersOfEverySize) {
    mosaro::testing::GuiHarness gui;
    gui.frame([] {
        Lists lists;
        MarkerLayers layers;
        for (const double scale : {1.0, 1.5, 2.0, 1.5006}) {
            for (const float radius : {4.0f, 10.0f, 20.0f, 31.0f}) {
                if (radius * scale > 60) continue;  // beyond the reach the layers lay
                for (const float weight : {0.0f, 1.0f}) {
                    SCOPED_TRACE("scale " + std::to_string(scale) + ", radius " + std::to_string(radius) +
                                 ", outline " + std::to_string(weight));
                    EXPECT_TRUE(layers.tables(lists.like, radius, weight, scale, scale));
                }
            }
        }
        EXPECT_TRUE(layers.tables(lists.like, 46.6f, 1.0f, 1.0, 1.0));
    });
}

}  // namespace
