// Reroute insertion: a link split by a reroute node placed between its two
// nodes, as one undo step, and a graph that runs through it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing_fixture.hpp"
#include "mosaro/node_editor/runtime.hpp"

using namespace mosaro;
using editor_test::EditingScene;
using editor_test::EditProbe;
using ::testing::ElementsAre;
namespace nc = mosaro::node_canvas;

namespace {

// Builds small graphs in a fixture's editor, splits one of their links with a reroute node, and
// checks what the insertion leaves in the graph, the status line, the selection and the undo
// history. Placement uses the nodes' positions and sizes on the canvas, so a test shows the graph
// once before it inserts, and steps another frame before it reads where the reroute landed. The
// refusal tests compare the whole graph with a copy taken beforehand, so a half-made insertion
// would show.
class Reroute : public ::testing::Test, public EditingScene {
protected:
    // Draws and inserts within one frame, so the canvas already knows both end nodes when their
    // midpoint is needed.
    void insert(std::int64_t link_id) {
        gui.h.frame_in_window([&] {
            draw();
            on_canvas([&] { ed._insert_reroute_on_link(ctx, *reg(), graph(), link_id); });
        });
    }
    // Top-left corner plus half the size: a node at (20, 40) measuring 100 by 50 gives (70, 65).
    // Both lookups are dereferenced directly, so the node must have been drawn before.
    std::array<double, 2> centre(std::int64_t node) {
        return on_canvas([&] {
            const ImVec2 p = *nc::GetNodeScreenSpacePos(static_cast<int>(node));
            const ImVec2 s = *nc::GetNodeDimensions(static_cast<int>(node));
            return std::array<double, 2>{p.x + s.x * 0.5, p.y + s.y * 0.5};
        });
    }
    std::string status() { return ed._pop_status(ctx); }
};

}  // namespace

TEST_F(Reroute, SplitsTheLinkWithFreshIdsAsOneUndoStep) {
    // Counters 7 / 130 / 1004; link 1002 from output 101 of node 1 to input 120 of node 5.
    GraphState& st = graph();
    NodeInstance src{.id = 1, .type = "num", .label = "Number", .pos = {0, 0}};
    src.out_attr.set("out", 101);
    NodeInstance dst{.id = 5, .type = "double", .label = "Double", .pos = {400, 200}};
    dst.in_attr.set("in", 120);
    dst.out_attr.set("out", 121);
    st.nodes.set(1, src);
    st.nodes.set(5, dst);
    st.links.set(1002, Link{1002, 101, 120});
    // The counters stand past the highest ids in use (5, 121 and 1002) with a gap, which shows
    // that new ids come from the counters: 7 and not 6, 130 and not 122, 1004 and not 1003.
    st.next_node_id = 7;
    st.next_attr_id = 130;
    st.next_link_id = 1004;
    // Committed so that the undo at the end leads back to this hand-made graph.
    ed._commit(ctx, st);
    const Value before = st.to_dict();
    show();
    // Both ends start out selected, so the checks below show that the reroute replaces the
    // selection and does not join it.
    select({1, 5});
    const std::size_t undo_before = history().undo.size();

    insert(1002);
    EXPECT_EQ(status(), "Inserted reroute.");
    const NodeInstance& rr = st.nodes.at(7);
    EXPECT_EQ(rr.type, "reroute");
    EXPECT_EQ(rr.label, "Reroute");
    // The input takes its attribute id before the output, 130 then 131, which leaves the counter
    // at 132.
    EXPECT_EQ(rr.in_attr.at("in"), 130);
    EXPECT_EQ(rr.out_attr.at("out"), 131);
    // Neither half keeps id 1002: the half into the reroute gets 1004, the half out of it 1005.
    EXPECT_THAT(st.links.keys(), ElementsAre(1004, 1005));
    EXPECT_EQ(st.links.at(1004), (Link{1004, 101, 130}));
    EXPECT_EQ(st.links.at(1005), (Link{1005, 131, 120}));
    EXPECT_EQ(st.next_node_id, 8);
    EXPECT_EQ(st.next_attr_id, 132);
    EXPECT_EQ(st.next_link_id, 1006);
    EXPECT_THAT(ed._selected_node_ids(ctx), ElementsAre(7));
    EXPECT_THAT(canvas_selection(), ElementsAre(7));
    EXPECT_EQ(ed._recent_types(ctx)->front(), "reroute");
    EXPECT_EQ(history().undo.size(), undo_before + 1);

    // Undo: the reroute and both links go, the split link is back under its id.
    ed._restore_snapshot(ctx, *history().undo_once());
    EXPECT_EQ(graph().to_dict(), before);
    EXPECT_TRUE(graph().links.contains(1002));
}

TEST_F(Reroute, PlacedAtTheMidpointOfTheTwoNodeCentres) {
    const std::int64_t a = add("num", {20, 40}), b = add("double", {500, 300});
    const std::int64_t ab = link(a, "out", b, "in");
    show();
    const auto ca = centre(a), cb = centre(b);
    insert(ab);
    // A new node goes to the end of the map, so the last key is the reroute.
    const std::int64_t rr = graph().nodes.keys().back();
    gui.h.step();
    const auto placed = on_canvas([&] { return *nc::GetNodeScreenSpacePos(static_cast<int>(rr)); });
    // The reroute's corner, not its centre, lies on the midpoint: centres (70, 65) and (550, 325)
    // would put it at (310, 195).
    EXPECT_NEAR(placed.x, (ca[0] + cb[0]) * 0.5, 1e-3);
    EXPECT_NEAR(placed.y, (ca[1] + cb[1]) * 0.5, 1e-3);

    // Both ends on one node: the reroute's corner on that node's centre.
    const std::int64_t self = link(b, "out", b, "in");
    const auto cself = centre(b);
    insert(self);
    const std::int64_t rr2 = graph().nodes.keys().back();
    gui.h.step();
    const auto placed2 = on_canvas([&] { return *nc::GetNodeScreenSpacePos(static_cast<int>(rr2)); });
    EXPECT_NEAR(placed2.x, cself[0], 1e-3);
    EXPECT_NEAR(placed2.y, cself[1], 1e-3);
}

TEST_F(Reroute, TheGraphRunsThroughIt) {
    const std::int64_t a = add("num", {20, 40}), b = add("double", {400, 40});
    graph().nodes.at(a).params.set("value", Value(21));
    const std::int64_t ab = link(a, "out", b, "in");
    show();
    insert(ab);
    const std::int64_t rr = graph().nodes.keys().back();
    EXPECT_TRUE(validate_graph(*reg(), graph()).empty());
    const GraphOutputs outputs = run_graph(*reg(), graph());
    // The reroute hands 21 on unchanged, and the node behind it doubles that to 42.
    EXPECT_EQ(*outputs.at(rr).get("out"), Value(21));
    EXPECT_EQ(*outputs.at(b).get("out"), Value(42.0));
}

TEST_F(Reroute, RefusalsChangeNothing) {
    const std::int64_t a = add("num", {20, 40}), b = add("double", {400, 40});
    const std::int64_t ab = link(a, "out", b, "in");
    // A dangling link, and a link between two nodes the canvas never drew.
    GraphState& st = graph();
    // No node owns attribute 4242, so this link has a start node but no end node.
    st.links.set(1500, Link{1500, out(a, "out"), 4242});
    // Moved past the id set by hand, so the link made below cannot be given 1500 again.
    st.next_link_id = 1501;
    show();
    ed._commit(ctx, st);
    // Added after show(), so these two are valid in the graph but have no place on the canvas.
    const std::int64_t c = add("num"), d = add("double");
    const std::int64_t cd = link(c, "out", d, "in");
    const std::size_t undo_before = history().undo.size();
    struct Row {
        std::int64_t link;
        std::string status;
    };
    const std::vector<Row> rows = {
        {1234, "Unknown link: 1234"},
        {1500, "Insert reroute failed: missing endpoint node."},
        {cd, "Insert reroute failed: missing endpoint node."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        const GraphState before = st;
        // insert() is not used here: its draw() would put the last two nodes on the canvas, and
        // the third row would no longer be refused.
        gui.h.frame_in_window([&] {
            // The canvas pass of the first two nodes only.
            on_canvas([&] { ed._insert_reroute_on_link(ctx, *reg(), st, row.link); });
        });
        EXPECT_EQ(status(), row.status);
        EXPECT_EQ(st, before);
        EXPECT_EQ(history().undo.size(), undo_before);
    }
    EXPECT_TRUE(st.links.contains(ab));
}

TEST_F(Reroute, AReplacedRerouteTypeWithoutItsPortsIsRefusedBeforeAnythingIsMade) {
    // The type name is still registered, so only the port names, x and y in place of in and out,
    // cause the refusal.
    reg()->register_node(NodeSchema{.type = "reroute", .label = "Bend", .inputs = {PortSchema{.name = "x"}},
                                    .outputs = {PortSchema{.name = "y"}}});
    const std::int64_t a = add("num", {20, 40}), b = add("double", {400, 40});
    const std::int64_t ab = link(a, "out", b, "in");
    show();
    const GraphState before = graph();
    gui.h.frame_in_window([&] {
        draw();
        on_canvas([&] {
            // Caught inside the callback, so the exception does not unwind through the open canvas
            // and window.
            try {
                ed._insert_reroute_on_link(ctx, *reg(), graph(), ab);
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError& e) {
                EXPECT_STREQ(e.what(), "reroute node schema missing in/out attributes");
            }
        });
    });
    EXPECT_EQ(graph(), before) << "no stray node, no id taken";
    EXPECT_TRUE(ed._recent_types(ctx)->empty());
}
