// A plot without the layer's inputs claiming the wheel for itself: the
// scrolling window it sits in must not scroll while the plot has the wheel.

#include <gtest/gtest.h>

#include "rig.hpp"

namespace {

using namespace plot_test;

// A scrolling child holding a 300x200 plot at its top and tall content below.
float scroll_after_wheel(bool claim, ImVec2 at) {
    Rig rig;
    float scroll = -1.0f;
    rig.set_ui([&] {
        ImGui::BeginChild("scroller", ImVec2(400, 300));
        if (pc::BeginPlot("##quiet", ImVec2(300, 200), pc::PlotFlags_NoInputs)) {
            if (claim && pc::IsPlotHovered()) pc::SetPlotUsingMouseWheel();
            pc::EndPlot();
        }
        ImGui::Dummy(ImVec2(10, 1000));
        scroll = ImGui::GetScrollY();
        ImGui::EndChild();
    });
    rig.h.hover(at);
    rig.h.hover(at);
    rig.h.wheel(at, -1.0f);
    rig.h.step(2);
    return scroll;
}

TEST(PlotCanvasWheel, AClaimedWheelDoesNotScrollTheWindowUnderThePlot) {
    const ImVec2 over_plot(150, 100);
    EXPECT_GT(scroll_after_wheel(false, over_plot), 0.0f) << "an unclaimed wheel scrolls the child";
    EXPECT_EQ(scroll_after_wheel(true, over_plot), 0.0f);
    // Below the plot the window keeps its wheel, claim or not.
    EXPECT_GT(scroll_after_wheel(true, ImVec2(150, 260)), 0.0f);
}

}  // namespace
