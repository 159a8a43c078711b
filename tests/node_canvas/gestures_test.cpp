// Mouse gestures on the canvas: links drawn and detached, clicks and boxes that
// select, node drags, panning and the minimap.

#include "canvas_fixture.hpp"

#include <cmath>
#include <cstring>

namespace canvas_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One drag from a pin and the single event, if there is one, that its release must report.
struct LinkRow {
    const char* name;
    int from_pin;
    // Where the drag ends: a pin, or a point given by the scene.
    int to_pin;
    // When set, this wins over to_pin. It is a function because node positions on screen are known
    // only once the row's canvas has been drawn.
    std::function<ImVec2(Canvas&)> to_point;
    int steps;
    enum { NOTHING, CREATED, DROPPED } expect;
    // Read only for CREATED rows; the others leave it at 0.
    int expect_end;
};

TEST(NodeCanvasLinks, DragBetweenPinsReportsOnceInTheReleaseFrameUnfiltered) {
    const std::vector<LinkRow> rows = {
        {"output to input", 11, 21, nullptr, 4, LinkRow::CREATED, 21},
        {"input to output, not normalised", 21, 11, nullptr, 4, LinkRow::CREATED, 11},
        {"output to another output", 11, 31, nullptr, 4, LinkRow::CREATED, 31},
        {"to another pin of the same node", 11, 12, nullptr, 4, LinkRow::CREATED, 12},
        {"back onto the start pin", 11, 11, nullptr, 4, LinkRow::NOTHING, 0},
        {"onto empty canvas", 11, 0, [](Canvas&) { return Canvas::EMPTY; }, 4, LinkRow::DROPPED, 0},
        {"click on a pin without moving", 11, 11, nullptr, 0, LinkRow::NOTHING, 0},
        {"onto a node body", 11, 0, [](Canvas& c) { return c.title_point(2); }, 4, LinkRow::DROPPED, 0},
    };
    for (const LinkRow& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas c(three_nodes());
        // Pin positions come from the frames the constructor drew, so they are valid before the
        // gesture starts.
        const ImVec2 to = row.to_point ? row.to_point(c) : c.pin(row.to_pin);
        const std::vector<Report> r = c.gesture(c.pin(row.from_pin), to, row.steps);
        // Report 0 is the press frame and one report follows for each step, so 4 steps put the
        // release at index 5 and a click with 0 steps puts it at 1.
        const int release = row.steps + 1;
        const auto created = frames_where(r, [](const Report& x) { return x.created; });
        const auto dropped = frames_where(r, [](const Report& x) { return x.dropped; });
        const auto dropped_strict = frames_where(r, [](const Report& x) { return x.dropped_without_detached; });
        const auto destroyed = frames_where(r, [](const Report& x) { return x.destroyed; });
        EXPECT_THAT(destroyed, IsEmpty());
        switch (row.expect) {
        case LinkRow::CREATED:
            // ElementsAre with one index checks two things at once: the event came in the release
            // frame, and it came in no other.
            EXPECT_THAT(created, ElementsAre(release));
            EXPECT_THAT(dropped, IsEmpty());
            // The start is the pin where the drag began, even when that is an input pin; the
            // canvas does not swap the ends to put the output first.
            EXPECT_EQ(r[release].created_start, row.from_pin);
            EXPECT_EQ(r[release].created_end, row.expect_end);
            // Report starts this field as true, so false shows that the query really wrote its
            // answer.
            EXPECT_FALSE(r[release].created_from_snap);
            break;
        case LinkRow::DROPPED:
            EXPECT_THAT(created, IsEmpty());
            EXPECT_THAT(dropped, ElementsAre(release));
            // The link was newly drawn, not pulled off another one, so the query that leaves out
            // detached links reports the drop too.
            EXPECT_THAT(dropped_strict, ElementsAre(release));
            EXPECT_EQ(r[release].dropped_start, row.from_pin);
            break;
        case LinkRow::NOTHING:
            EXPECT_THAT(created, IsEmpty());
            EXPECT_THAT(dropped, IsEmpty());
            break;
        }
        // A link drag changes no selection.
        EXPECT_THAT(c.selected_nodes(), IsEmpty());
    }
}

// The hooks ask at three moments: inside the editor scope, right after it, and between frames.
// Only the second may see the event.
TEST(NodeCanvasLinks, EventsAreReadableOnlyAfterTheirEndInTheSameFrame) {
    Canvas c;
    // Starts as true so that the final check fails if the hook never ran. Every frame overwrites
    // it, and the last frame of the gesture is the one after the release.
    bool inside_scope_created = true;
    c.before_nodes = [&] { inside_scope_created = nc::IsLinkCreated(nullptr, nullptr); };
    int asked_twice = 0;
    c.after_editor = [&] {
        int a = 0;
        int b = 0;
        // report() has already asked once by the time this hook runs, so a true answer here shows
        // that reading an event does not use it up. The count of 1 ties it to a single frame.
        if (nc::IsLinkCreated(&a, &b) && nc::IsLinkCreated(&a, &b)) ++asked_twice;
    };
    const std::vector<Report> r = c.drag(c.pin(11), c.pin(21));
    // drag() moves in 4 steps, so index 5 is the release frame.
    EXPECT_TRUE(r[5].created);
    EXPECT_EQ(asked_twice, 1);
    EXPECT_FALSE(inside_scope_created);  // asked in the next frame's scope
    // Between frames the events of the last frame are gone as well.
    c.h.step();
    EXPECT_FALSE(nc::IsLinkCreated(nullptr, nullptr));
}

TEST(NodeCanvasLinks, AltPressOnALinkDetachesItAndDragsItsFarEnd) {
    struct Row {
        const char* name;
        // Called after the canvas is built, as the targets are computed from its pins.
        std::function<ImVec2(Canvas&)> to;
        bool expect_created;
        int created_end;
        bool expect_dropped;
    };
    const std::vector<Row> rows = {
        {"released where it was pressed", [](Canvas& c) { return c.link_mid(11, 21) + ImVec2(3, 0); }, false, 0,
         false},
        {"dropped on empty canvas", [](Canvas&) { return Canvas::EMPTY; }, false, 0, true},
        {"re-routed onto another pin", [](Canvas& c) { return c.pin(32); }, true, 32, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas c(three_nodes(), {{100, 11, 21}});
        // Slightly nearer the end pin, so the start pin is the far, anchored end.
        const ImVec2 press = c.link_mid(11, 21) + ImVec2(3, 0);
        // With Alt held, the press itself removes the link, so the destroyed event belongs to
        // frame 0, long before the release at frame 5 decides between a new link and a drop.
        const std::vector<Report> r = c.drag(press, row.to(c), ImGuiKeyModFlags_Alt);
        EXPECT_THAT(frames_where(r, [](const Report& x) { return x.destroyed; }), ElementsAre(0));
        EXPECT_EQ(r[0].destroyed_link, 100);
        EXPECT_THAT(frames_where(r, [](const Report& x) { return x.created; }),
                    row.expect_created ? std::vector<int>{5} : std::vector<int>{});
        if (row.expect_created) {
            // The new link starts at the anchored pin 11, not at the end that was pulled off.
            EXPECT_EQ(r[5].created_start, 11);
            EXPECT_EQ(r[5].created_end, row.created_end);
        }
        // The first row ends neither as created nor as dropped: press and release are at the same
        // point, so the pointer never moved.
        EXPECT_THAT(frames_where(r, [](const Report& x) { return x.dropped; }),
                    row.expect_dropped ? std::vector<int>{5} : std::vector<int>{});
        // Pulling a link off and letting go only deletes it for those who exclude detached drops.
        EXPECT_THAT(frames_where(r, [](const Report& x) { return x.dropped_without_detached; }), IsEmpty());
        // An Alt press on a link detaches it without selecting it first.
        EXPECT_THAT(c.selected_links(), IsEmpty());
    }
}

TEST(NodeCanvasLinks, ALinkWhosePinWasNotDrawnIsNeitherDrawnNorHoverable) {
    // Link 101 names pin 999, which no node draws, so it is incomplete from the first frame on.
    Canvas c({{1, "Input", {40, 40}, {}, {11}}, {2, "Output", {360, 120}, {21}, {}}},
             {{100, 11, 21}, {101, 11, 999}});
    // Taken while both nodes are drawn, because the midpoint needs the position of pin 21.
    const ImVec2 mid = c.link_mid(11, 21);
    // Drop node 2: link 100 loses its end pin.
    c.nodes.pop_back();
    c.h.move_mouse(mid);
    c.h.step(2);
    // A value that no link here has, so the check below shows that the query left its output alone
    // when it answered false.
    int hovered = -1;
    EXPECT_FALSE(nc::IsLinkHovered(&hovered));
    EXPECT_EQ(hovered, -1);
    EXPECT_THAT(c.click(mid), ::testing::Each(::testing::Property(&Report::any, false)));
    EXPECT_THAT(c.selected_links(), IsEmpty());
    // A link to an absent pin is simply left out; it does not count as a mistake in the Begin/End
    // calls.
    EXPECT_EQ(nc::GetDiagnostics().scope_errors, 0);
}

TEST(NodeCanvasLinks, LinkDragIsCancelledWhenItsStartPinDisappears) {
    Canvas c;
    // Leaves the button down, so the link is still being dragged when its node goes.
    c.press_and_move(c.pin(11), Canvas::EMPTY);
    c.nodes.erase(c.nodes.begin());  // node 1 and its pin are gone
    // One frame with the button held and the pin absent is enough to end the drag. The reports are
    // cleared after it, so only the release frame is judged.
    c.h.step();
    c.reports.clear();
    c.h.mouse_up();
    c.h.step();
    EXPECT_THAT(c.reports, ::testing::Each(::testing::Property(&Report::any, false)));
    // The cancelled drag has to give up Dear ImGui's active item too, or other widgets would stay
    // blocked.
    EXPECT_FALSE(ImGui::IsAnyItemActive());
}

TEST(NodeCanvasLinks, PinsOfANodeEntirelyOutsideTheCanvasTakeNoPress) {
    // Node 3 sits just past a canvas edge, so that its pin's hover circle
    // reaches a few pixels into the canvas while no part of the node does.
    struct Row {
        const char* name;
        // Chooses the side on which node 3 is placed, and with it which of its pins faces the
        // canvas.
        bool left_edge;  // else the right edge
        int culled_pin;  // node 3's pin nearest the canvas
        bool press_on_culled;  // else: drag from a visible pin onto it
    };
    const std::vector<Row> rows = {
        {"output pin past the left edge, pressed", true, 31, true},
        {"input pin past the right edge, pressed", false, 32, true},
        {"output pin past the left edge, dropped on", true, 31, false},
        {"input pin past the right edge, dropped on", false, 32, false},
    };
    // Each row moves node 3 just out of view, finds a point in the canvas close to its pin, and
    // either presses there or drops a link there.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas c(three_nodes());
        const ImRect canvas = c.host()->ContentRegionRect;
        const ImVec2 size = nc::GetNodeDimensions(3).value();
        const float gap = 3.0f;
        // The node's position is its top-left corner, so on the left its width is subtracted as
        // well. With a canvas starting at x = 8 and a node 100 wide, 8 - 3 - 100 = -95, which
        // leaves the right edge at 5, three pixels outside.
        const float x = row.left_edge ? canvas.Min.x - gap - size.x : canvas.Max.x + gap;
        nc::SetNodeScreenSpacePos(3, {x, 300});
        // The pin's position follows the node only once it has gone through another frame.
        c.h.step();
        const ImVec2 pin = c.pin(row.culled_pin);
        const ImVec2 inside(row.left_edge ? canvas.Min.x + 4.0f : canvas.Max.x - 4.0f, pin.y);
        // Guards the premise: the point has to be within reach of the pin, otherwise the row would
        // pass just because the pointer was too far away.
        ASSERT_LE(std::hypot(inside.x - pin.x, inside.y - pin.y), nc::GetStyle().PinHoverRadius);

        // Pressed: the press falls on empty canvas (a box selection, whose release
        // reports nothing). Dropped on: the drag ends on empty canvas.
        const std::vector<Report> r =
            row.press_on_culled ? c.drag(inside, Canvas::EMPTY) : c.drag(c.pin(11), inside);
        EXPECT_THAT(frames_where(r, [](const Report& x) { return x.created; }), IsEmpty());
        // Pin 11 is visible, so that drag is a real link drag and its release at index 5 reports a
        // drop, not a link to the pin outside.
        EXPECT_THAT(frames_where(r, [](const Report& x) { return x.dropped; }),
                    row.press_on_culled ? std::vector<int>{} : std::vector<int>{5});
    }
}

// ---- selection -------------------------------------------------------------------------------

TEST(NodeCanvasSelection, ClicksAndBoxesSelectInOrder) {
    // The scene of each row is two nodes joined by link 100. The expected ids are listed in the
    // order of selection.
    struct Row {
        const char* name;
        std::function<void(Canvas&)> act;
        std::vector<int> nodes;
        std::vector<int> links;
    };
    // The row lambdas capture this by reference, so it has to live as long as the table.
    const ImGuiKeyModFlags CTRL = ImGuiKeyModFlags_Ctrl;
    const std::vector<Row> rows = {
        {"click 1", [](Canvas& c) { c.click(c.title_point(1)); }, {1}, {}},
        {"click 1, ctrl+click 2",
         [&](Canvas& c) {
             c.click(c.title_point(1));
             // Ctrl adds the node behind those already selected, which gives 1, 2 and not the
             // reverse.
             c.click(c.title_point(2), CTRL);
         },
         {1, 2},
         {}},
        {"click 1, ctrl+click 2, ctrl+click 1",
         [&](Canvas& c) {
             c.click(c.title_point(1));
             c.click(c.title_point(2), CTRL);
             // Ctrl on a selected node takes it out and leaves the others in place.
             c.click(c.title_point(1), CTRL);
         },
         {2},
         {}},
        {"click 1, click empty canvas",
         [](Canvas& c) {
             c.click(c.title_point(1));
             c.click(Canvas::EMPTY);
         },
         {},
         {}},
        {"click 1, click link",
         [](Canvas& c) {
             c.click(c.title_point(1));
             // A plain click on a link replaces the node selection as well.
             c.click(c.link_mid(11, 21));
         },
         {},
         {100}},
        {"click link, ctrl+click link",
         [&](Canvas& c) {
             c.click(c.link_mid(11, 21));
             c.click(c.link_mid(11, 21), CTRL);
         },
         {},
         {}},
        {"box over both nodes", [](Canvas& c) { c.drag({20, 20}, {700, 400}); }, {1, 2}, {100}},
        {"click 2, ctrl+box over 1",
         [&](Canvas& c) {
             c.click(c.title_point(2));
             // The box ends on node 1's title and covers only a corner of the node, so touching a
             // node is enough. Node 1 joins behind node 2, hence the order 2, 1.
             c.drag({20, 20}, c.title_point(1), CTRL);
         },
         {2, 1},
         {}},
        {"ctrl+box grows then shrinks back",
         [&](Canvas& c) {
             // Written out by hand because gesture() moves along one straight line, while this box
             // has to grow and then shrink before the release. Node 2 stays selected throughout,
             // as Ctrl keeps what was there before the box.
             c.click(c.title_point(2));
             c.h.set_modifiers(CTRL);
             c.h.move_mouse({20, 20});
             c.h.step();
             c.h.mouse_down();
             c.h.step();
             c.h.move_mouse(c.title_point(1));
             c.h.step();
             c.h.move_mouse({30, 30});  // the box no longer reaches node 1
             c.h.step();
             c.h.mouse_up();
             c.h.step();
             c.h.set_modifiers(0);
         },
         {2},
         {}},
        {"click 1, right clicks everywhere",
         [](Canvas& c) {
             c.click(c.title_point(1));
             // Right clicks on a node, a link and empty canvas must leave the selection alone.
             c.click(c.title_point(2), 0, ImGuiMouseButton_Right);
             c.click(c.link_mid(11, 21), 0, ImGuiMouseButton_Right);
             c.click(Canvas::EMPTY, 0, ImGuiMouseButton_Right);
         },
         {1},
         {}},
        {"box over both nodes and the link, click selected 1",
         [](Canvas& c) {
             c.drag({20, 20}, {700, 400});
             // Clicking a node that is already selected narrows the nodes to that one but keeps
             // the selected links.
             c.click(c.title_point(1));
         },
         {1},
         {100}},
        {"click 1, ctrl+click link, click selected 1",
         [&](Canvas& c) {
             c.click(c.title_point(1));
             c.click(c.link_mid(11, 21), CTRL);
             c.click(c.title_point(1));
         },
         {1},
         {100}},
        {"click link, click 1: an unselected node takes over",
         [](Canvas& c) {
             c.click(c.link_mid(11, 21));
             // Node 1 was not selected, so this click starts a new selection and link 100 goes,
             // unlike in the two rows above.
             c.click(c.title_point(1));
         },
         {1},
         {}},
        {"click selected 1 of two selected",
         [&](Canvas& c) {
             c.click(c.title_point(1));
             c.click(c.title_point(2), CTRL);
             // Node 2 leaves although the press hit a selected node. A drag from the same spot
             // would keep both.
             c.click(c.title_point(1));
         },
         {1},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas c(two_nodes(), {{100, 11, 21}});
        row.act(c);
        EXPECT_EQ(c.selected_nodes(), row.nodes);
        EXPECT_EQ(c.selected_links(), row.links);
        // Checks the query for a single node against the expected list, so the two ways of asking
        // cannot disagree.
        for (int id : {1, 2})
            EXPECT_EQ(nc::IsNodeSelected(id), std::find(row.nodes.begin(), row.nodes.end(), id) != row.nodes.end());
    }
}

TEST(NodeCanvasSelection, APressedNodeGoesOnTopForDrawingAndHits) {
    // Node 2 overlaps node 1's lower right part; 2 was drawn later, so it is on top.
    Canvas c({{1, "Lower", {40, 40}, {}, {}}, {2, "Upper", {60, 50}, {}, {}}});
    // A point covered by both nodes; which of them a click selects tells which one is on top.
    const ImVec2 overlap = c.title_point(2) + ImVec2(2, 2);
    c.click(overlap);
    EXPECT_THAT(c.selected_nodes(), ElementsAre(2));
    // Press node 1 where 2 does not cover it: 1 goes on top.
    c.click(c.title_point(1) - ImVec2(6, 6));
    EXPECT_THAT(c.selected_nodes(), ElementsAre(1));
    // The same point as before now selects node 1, so the new order outlasts the click that caused
    // it.
    c.click(overlap);
    EXPECT_THAT(c.selected_nodes(), ElementsAre(1));
}

TEST(NodeCanvasSelection, ProgrammaticSelectionLivesUntilAFrameWithoutTheNode) {
    Canvas c;
    // Placed and selected after the canvas, drawn in the next frame: still selected.
    c.after_editor = [&c] {
        // Lets the hook act only once. Adding to the nodes is possible here because draw_nodes()
        // has finished its loop over them.
        if (c.nodes.size() == 2) {
            // The fixture passes on the positions of its specs only in the constructor, so a node
            // added later has to be placed by hand.
            nc::SetNodeGridSpacePos(3, {600, 300});
            nc::SelectNode(3);
            c.nodes.push_back({3, "New", {600, 300}, {}, {}});
        }
    };
    c.h.step();
    c.after_editor = nullptr;
    EXPECT_THAT(c.selected_nodes(), ElementsAre(3));
    // This is the first frame that draws node 3, and its selection has to survive the end of it.
    c.h.step();
    EXPECT_THAT(c.selected_nodes(), ElementsAre(3));

    // An unknown id changes nothing.
    nc::SelectNode(77);
    EXPECT_THAT(c.selected_nodes(), ElementsAre(3));
    EXPECT_FALSE(nc::IsNodeSelected(77));

    // A node selected but not drawn leaves the selection at the next end of the canvas.
    nc::SelectNode(1);
    c.nodes.erase(c.nodes.begin());
    // No frame has run since the node was removed, so it still counts as selected; the next step
    // takes it out.
    EXPECT_THAT(c.selected_nodes(), ElementsAre(3, 1));
    c.h.step();
    EXPECT_THAT(c.selected_nodes(), ElementsAre(3));
    EXPECT_FALSE(nc::IsNodeSelected(1));
}

TEST(NodeCanvasSelection, ASelectedLinkNoLongerDrawnLeavesTheSelection) {
    Canvas c(two_nodes(), {{100, 11, 21}});
    c.click(c.link_mid(11, 21));
    EXPECT_THAT(c.selected_links(), ElementsAre(100));
    c.links.clear();
    // The selection is brought up to date at the end of a frame, so the missing link is noticed
    // only after this step.
    c.h.step();
    EXPECT_EQ(nc::NumSelectedLinks(), 0);
}

// ---- node drags --------------------------------------------------------------------------------------

TEST(NodeCanvasDrag, NodeFollowsThePointerExactlyFromTheFrameItPassesTheThreshold) {
    Canvas c;
    const ImVec2 start = nc::GetNodeGridSpacePos(1).value();
    const ImVec2 from = c.title_point(1);
    // Whole pixels: Dear ImGui floors the pointer position it reads.
    const std::vector<ImVec2> path = {from + ImVec2(2, 1), from + ImVec2(25, 12), from + ImVec2(50, 25),
                                      from + ImVec2(75, 37), from + ImVec2(100, 50)};
    c.h.move_mouse(from);
    c.h.step();
    // Drops the reports made so far, so that index 0 is the press frame.
    c.reports.clear();
    c.h.mouse_down();
    c.h.step();
    for (ImVec2 p : path) {
        c.h.move_mouse(p);
        c.h.step();
        // Only the first point, 2 pixels away, may leave the drag inactive; from 25 pixels on it
        // has to be active.
        EXPECT_TRUE(nc::IsNodeDragActive() || p.x - from.x < 6);
    }
    c.h.mouse_up();
    c.h.step();
    // One press, five moves and one release.
    ASSERT_EQ(c.reports.size(), 7u);
    EXPECT_EQ(*c.reports[0].node1_grid, start);  // press
    EXPECT_EQ(*c.reports[1].node1_grid, start);  // below the threshold
    // The node gets the whole way of the pointer, with nothing held back for the threshold. Report
    // 2 belongs to path[1], so the node stands at start + (25, 12).
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(*c.reports[i].node1_grid, start + (path[i - 1] - from)) << i;
    EXPECT_EQ(*c.reports[6].node1_grid, start + ImVec2(100, 50));  // release frame
    // The flag in report() lifts only the rule about popups. An active item can still make a
    // window count as not hovered, and this shows that the canvas's own drag does not.
    for (const Report& r : c.reports) EXPECT_TRUE(r.host_hovered);
    // The view follows: the title is drawn under the pointer in the release frame.
    EXPECT_EQ(c.title_rects[1].Min, nc::GetNodeScreenSpacePos(1).value() + nc::GetStyle().NodePadding);
    EXPECT_FALSE(nc::IsNodeDragActive());
}

TEST(NodeCanvasDrag, AClickMovesNothingAndADragMovesTheWholeSelection) {
    Canvas c;
    const ImVec2 before = nc::GetNodeGridSpacePos(1).value();
    c.click(c.title_point(1));
    const ImVec2 after = nc::GetNodeGridSpacePos(1).value();
    // Compares the bytes: a click must not even round the position.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    // Node 1 is selected already, so both nodes take part in the drag that follows, though only
    // node 1 is grabbed.
    c.click(c.title_point(2), ImGuiKeyModFlags_Ctrl);
    const ImVec2 two = nc::GetNodeGridSpacePos(2).value();
    c.drag(c.title_point(1), c.title_point(1) + ImVec2(-20, 30));
    EXPECT_EQ(nc::GetNodeGridSpacePos(1).value(), before + ImVec2(-20, 30));
    EXPECT_EQ(nc::GetNodeGridSpacePos(2).value(), two + ImVec2(-20, 30));
    EXPECT_THAT(c.selected_nodes(), ElementsAre(1, 2));  // a drag keeps the selection
}

TEST(NodeCanvasDrag, APositionSetDuringADragIsKeptAndTheDragContinuesFromIt) {
    Canvas c;
    const ImVec2 from = c.title_point(1);
    // The node has moved by (20, 0) and the button is still down when the position is set.
    c.press_and_move(from, from + ImVec2(20, 0));
    nc::SetNodeGridSpacePos(1, {500, 500});
    nc::ClearNodeSelection();  // does not stop the drag either
    c.h.move_mouse(from + ImVec2(30, 5));
    c.h.step();
    c.h.mouse_up();
    c.h.step();
    // Only the movement since the last frame is added: from (20, 0) to (30, 5) is (10, 5), so 500
    // becomes 510 and 505. Counting from the press would give (530, 505).
    EXPECT_EQ(nc::GetNodeGridSpacePos(1).value(), ImVec2(510, 505));
}

TEST(NodeCanvasDrag, GesturesHoldTheActiveItemAndNeverMoveTheHostWindow) {
    // Uses its own harness because the test needs a host window that the mouse can move.
    mosaro::testing::GuiHarness h({.display_size = {1280, 800}});
    nc::ContextPtr ctx = nc::CreateContext();
    nc::SetCurrentContext(ctx.get());
    bool any_active = false;
    h.set_ui([&] {
        movable_window_canvas("movable", 100);
        // Collected over all frames, since the item is active only while the button is down.
        any_active = any_active || ImGui::IsAnyItemActive();
    });
    h.move_mouse({600, 500});
    h.step(2);
    const ImVec2 pos = h.find_window("movable")->Pos;
    // Starts on empty canvas. Dear ImGui moves a window dragged by its bare background, so the
    // canvas has to claim the press to keep the window still.
    h.drag({600, 500}, {700, 560});
    EXPECT_EQ(h.find_window("movable")->Pos, pos);
    EXPECT_TRUE(any_active);
    EXPECT_FALSE(ImGui::IsAnyItemActive());
    // The current context must not point at ctx once it is destroyed at the end of the scope.
    nc::SetCurrentContext(nullptr);
}

// ---- panning and the minimap -------------------------------------------------------------------------

TEST(NodeCanvasPan, BuiltInPanIsOffByDefaultAndFollowsTheChosenButton) {
    Canvas c;
    c.gesture(Canvas::EMPTY, Canvas::EMPTY + ImVec2(30, 10), 4, ImGuiMouseButton_Middle);
    EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(0, 0));

    // The same gesture as before now pans by the distance the pointer travels, 30 and 10.
    nc::GetIO().PanMouseButton = ImGuiMouseButton_Middle;
    c.gesture(Canvas::EMPTY, Canvas::EMPTY + ImVec2(30, 10), 4, ImGuiMouseButton_Middle);
    EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(30, 10));
    // Panning over a node is panning too, and selects nothing.
    c.gesture(c.title_point(1), c.title_point(1) + ImVec2(-10, 5), 4, ImGuiMouseButton_Middle);
    // Panning adds up: 30 - 10 = 20 and 10 + 5 = 15.
    EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(20, 15));
    EXPECT_THAT(c.selected_nodes(), IsEmpty());
    // Panning shifts the view only, so the node's grid position stays as it was.
    EXPECT_EQ(nc::GetNodeGridSpacePos(1).value(), ImVec2(40, 40));
}

TEST(NodeCanvasMiniMap, PressCentresThePointedSpotWithoutSelecting) {
    Canvas c(two_nodes(), {{100, 11, 21}});
    c.minimap = true;
    // A colour that nothing else in the scene is meant to use, so find_color() picks out node 1 on
    // the map. It is the colour for selected nodes, so node 1 has to be clicked first.
    const ImU32 MARK = IM_COL32(1, 2, 3, 255);
    nc::GetStyle().Colors[static_cast<int>(nc::Col::MiniMapNodeSelected)] = MARK;
    c.click(c.title_point(1));
    ASSERT_THAT(c.selected_nodes(), ElementsAre(1));

    // Node 1 as the map shows it; the map sits in the bottom-right corner by default.
    const std::optional<ImRect> shown = find_color(c.h.host_draw_list(), MARK);
    ASSERT_TRUE(shown.has_value());
    const ImRect content = c.host()->ContentRegionRect;
    const ImVec2 canvas_centre = content.GetCenter();
    // The node itself is in the upper left of the canvas, so a mark beyond the centre both ways
    // can only come from the map.
    EXPECT_GT(shown->Min.x, canvas_centre.x);
    EXPECT_GT(shown->Min.y, canvas_centre.y);

    bool hovered_over_map = false;
    // Overwritten in each frame, so it ends with the answer of the last frame, with the pointer
    // still over the map.
    c.after_editor = [&] { hovered_over_map = nc::IsEditorHovered(); };
    const std::vector<Report> r = c.click(shown->GetCenter());
    EXPECT_TRUE(hovered_over_map);
    EXPECT_THAT(r, ::testing::Each(::testing::Property(&Report::any, false)));
    EXPECT_THAT(c.selected_nodes(), ElementsAre(1));  // no box, no click on what lies beneath

    // The pointed spot, node 1's centre, is now the canvas centre.
    const ImVec2 node_centre = nc::GetNodeScreenSpacePos(1).value() + nc::GetNodeDimensions(1).value() * 0.5f;
    // The pointer is floored to whole pixels and the map is drawn at a reduced scale, so a small
    // error there grows on the canvas; hence the wide tolerance.
    EXPECT_NEAR(node_centre.x, canvas_centre.x, 8.0f);
    EXPECT_NEAR(node_centre.y, canvas_centre.y, 8.0f);
}

TEST(NodeCanvasMiniMap, NoMapForAZeroOrNaNFractionAndCornersAreHonoured) {
    // NaN compares false with every number, so a test such as fraction <= 0 alone would not catch
    // it.
    for (float fraction : {0.0f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(fraction);
        Canvas c;
        c.minimap = true;
        c.minimap_fraction = fraction;
        c.h.step();
        // Inside the corner where the map sits by default. If one were drawn there, the click
        // would pan the view.
        const ImVec2 corner = c.host()->ContentRegionRect.Max - ImVec2(30, 30);
        c.click(corner);  // a box click on empty canvas, not a pan
        EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(0, 0));
    }
    // Top-right: the bottom-right corner is plain canvas, the top-right corner pans.
    Canvas c;
    c.minimap = true;
    c.minimap_location = nc::MiniMapLocation::TopRight;
    c.h.step();
    c.click(c.host()->ContentRegionRect.Max - ImVec2(30, 30));
    EXPECT_EQ(nc::EditorContextGetPanning(), ImVec2(0, 0));
    // The same distance from the right edge, but near the top, where the map is now.
    c.click(ImVec2(c.host()->ContentRegionRect.Max.x - 30, 40));
    // Only a change is checked, because how far the view moves depends on the layout of the map.
    EXPECT_NE(nc::EditorContextGetPanning(), ImVec2(0, 0));
}

}  // namespace
}  // namespace canvas_test
