// The canvas's scope guards (the canvas and colour pushes closed on every way
// out) and the report of the nodes a drag moved, which a host reads to copy
// dragged positions into its own model.

#include "canvas_fixture.hpp"

#include <stdexcept>
#include <vector>

namespace canvas_test {
namespace {

using mosaro::testing::stack_depths;
using mosaro::testing::StackDepths;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<int> moved_nodes() {
    const std::span<const int> moved = nc::GetMovedNodes();
    return {moved.begin(), moved.end()};
}

TEST(NodeCanvasScopes, TheEditorScopeClosesTheCanvasOnceOnEveryWayOut) {
    Canvas c;
    nc::ResetDiagnostics();
    StackDepths before;
    StackDepths after;
    int colours_inside = -1;
    c.h.frame_in_window([&] {
        nc::SetCurrentContext(c.ctx.get());
        before = stack_depths();
        try {
            const nc::EditorScope canvas;
            nc::ColorStyles colours;
            colours.push(nc::Col::NodeBackground, IM_COL32(1, 2, 3, 255));
            colours.push(nc::Col::NodeOutline, IM_COL32(4, 5, 6, 255));
            colours_inside = nc::GetColorStyleStackDepth();
            nc::BeginNode(1);
            ImGui::TextUnformatted("half drawn");
            throw std::runtime_error("body failed");
        } catch (const std::runtime_error&) {
        }
        after = stack_depths();
    });
    EXPECT_EQ(before, after);
    EXPECT_EQ(colours_inside, 2);
    EXPECT_EQ(nc::GetColorStyleStackDepth(), 0);
    EXPECT_EQ(nc::GetDiagnostics().scope_errors, 0);

    // end() closes the canvas for the queries after it, and the scope's own
    // exit adds no second EndNodeEditor.
    bool measured_after_end = false;
    c.h.frame_in_window([&] {
        nc::SetCurrentContext(c.ctx.get());
        nc::EditorScope canvas;
        draw_pair();
        canvas.end();
        measured_after_end = nc::GetNodeDimensions(1).value().x > 0.0f;
    });
    EXPECT_TRUE(measured_after_end);
    EXPECT_EQ(nc::GetDiagnostics().scope_errors, 0);
    c.h.step();
    c.click(c.title_point(2));
    EXPECT_THAT(c.selected_nodes(), ElementsAre(2));
}

TEST(NodeCanvasScopes, ADragReportsTheNodesItMovedInEachFrameItMovedThemUpToTheRelease) {
    Canvas c(three_nodes());
    std::vector<std::vector<int>> moved;
    c.after_editor = [&] { moved.push_back(moved_nodes()); };

    c.click(c.title_point(1));
    for (const auto& m : moved) EXPECT_THAT(m, IsEmpty());

    c.click(c.title_point(3), ImGuiKeyModFlags_Ctrl);
    moved.clear();
    const ImVec2 from = c.title_point(3);
    c.h.move_mouse(from);
    c.h.step();
    c.h.mouse_down();
    c.h.step();                                   // press: nothing moves yet
    c.h.move_mouse(from + ImVec2(40, 10));
    c.h.step();                                   // past the threshold: both selected nodes move
    c.h.step();                                   // the pointer holds still: nothing moves
    c.h.move_mouse(from + ImVec2(50, 10));
    c.h.mouse_up();
    c.h.step();                                   // the release frame still moves them
    c.h.step();
    ASSERT_EQ(moved.size(), 6u);
    EXPECT_THAT(moved[0], IsEmpty());
    EXPECT_THAT(moved[1], IsEmpty());
    EXPECT_THAT(moved[2], ElementsAre(1, 3));
    EXPECT_THAT(moved[3], IsEmpty());
    EXPECT_THAT(moved[4], ElementsAre(1, 3));
    EXPECT_FALSE(nc::IsNodeDragActive());
    EXPECT_THAT(moved[5], IsEmpty());
}

}  // namespace
}  // namespace canvas_test
