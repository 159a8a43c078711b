// Layout operations: arrange (through the tools popup), align and
// distribute (as the canvas menu calls them), writing positions and
// snapping to the grid. Positions are checked in the graph (exact doubles)
// and on the editor's canvas.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "toolbar_fixture.hpp"

using namespace mosaro;
using namespace editor_test;
namespace nc = mosaro::node_canvas;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

using Pos = std::array<double, 2>;

// Where the editor's canvas holds a node, if anywhere.
std::optional<ImVec2> canvas_pos(ToolbarProbe& ed, const WidgetRenderContext& ctx, std::int64_t id) {
    // Held in a local so that the raw pointer passed to SetCurrentContext has an owner for the
    // length of the lookup.
    const nc::ContextPtr canvas = ed._imnodes_ctx(ctx);
    // The position lookup takes an id but no context, so the editor's canvas has to be current
    // while it runs. The previous context is put back afterwards, because a caller may check which
    // one is current.
    nc::Context* previous = nc::GetCurrentContext();
    nc::SetCurrentContext(canvas.get());
    const std::optional<ImVec2> pos = nc::GetNodeGridSpacePos(static_cast<int>(id));
    nc::SetCurrentContext(previous);
    return pos;
}

// The result follows the order of ids, not the graph's own order, so it can be compared directly
// with a table row. An id without a node makes at() throw, so missing ids must be filtered out
// first.
std::vector<Pos> positions(const GraphState& st, const std::vector<std::int64_t>& ids) {
    std::vector<Pos> out;
    for (const std::int64_t id : ids) out.push_back(st.nodes.at(id).pos);
    return out;
}

// The graph's nodes placed on the canvas where the graph says.
void expect_canvas_agrees(ToolbarProbe& ed, const WidgetRenderContext& ctx, const GraphState& st,
                          const std::vector<std::int64_t>& ids) {
    for (const std::int64_t id : ids) {
        // The optional is empty until something has placed the node on this canvas. The ASSERT
        // below guards the dereferences, but it leaves just this helper: the calling test carries
        // on.
        const std::optional<ImVec2> at = canvas_pos(ed, ctx, id);
        ASSERT_TRUE(at) << "node " << id << " not on the canvas";
        // The graph holds doubles and the canvas floats, so the graph value is narrowed before
        // comparing. 20.0 / 3, for instance, has no equal float.
        EXPECT_FLOAT_EQ(at->x, static_cast<float>(st.nodes.at(id).pos[0])) << "node " << id;
        EXPECT_FLOAT_EQ(at->y, static_cast<float>(st.nodes.at(id).pos[1])) << "node " << id;
    }
}

// An editor whose graph holds nodes at the given positions (ids 1, 2, ...),
// the history starting from it.
struct Nodes {
    // tile must stay declared before ctx: members are initialised in declaration order, and ctx is
    // built from tile.
    Tile tile;
    ToolbarProbe ed;
    WidgetRenderContext ctx = tile.ctx();
    std::vector<std::int64_t> ids;

    explicit Nodes(const std::vector<Pos>& at) {
        for (const Pos& p : at) ids.push_back(add_node_at(graph(), p[0], p[1]));
        // Runs after the nodes have been added, so undo_steps() counts what the operation under
        // test commits and not the setup.
        ed._history(ctx, graph())->reset(graph().to_dict());
    }
    GraphState& graph() { return *ed._get_state(ctx); }
    // The ids of the given 1-based node numbers (0 or beyond: an id without a node).
    std::vector<std::int64_t> pick(std::initializer_list<std::int64_t> which) const {
        std::vector<std::int64_t> out;
        // Numbers without a node are shifted by 90 to keep them clear of real ids: 9 becomes 99
        // and 0 becomes 90, while the fixtures here hold at most seven nodes.
        for (const std::int64_t w : which) out.push_back(w >= 1 && w <= std::ssize(ids) ? ids[w - 1] : 90 + w);
        return out;
    }
    std::size_t undo_steps() { return ed._history(ctx, graph())->undo.size(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Arrange, through the tools popup's menu

struct ArrangeCase {
    std::string name;
    std::vector<Pos> nodes;
    std::vector<int> selected;  // 1-based node numbers in selection order; 99: an id without a node
    // The label of the entry to choose in the tools popup, which must match the menu's text
    // exactly.
    std::string item;
    std::vector<Pos> want;  // every node afterwards, in node order
};

TEST(ArrangeMenu, TablesOnThreeAndFourNodes) {
    // Distributing sorts by coordinate and places entry i at min + i * (max - min) / (n - 1). For
    // 0, 100, 10 the order is 0, 10, 100 and the step 50, so the node at 10 goes to 50. With ties
    // at 5, the one selected first gets 20/3 and the other 40/3. Two nodes are accepted here and
    // simply keep their places, unlike in the canvas menu's distribute.
    const std::vector<ArrangeCase> cases = {
        {"left", {{10, 40}, {30, 5}, {50, 20}}, {1, 2, 3}, "Align Left (X=min)", {{10, 40}, {10, 5}, {10, 20}}},
        {"right", {{10, 40}, {30, 5}, {50, 20}}, {3, 1, 2}, "Align Right (X=max)", {{50, 40}, {50, 5}, {50, 20}}},
        {"top", {{10, 40}, {30, 5}, {50, 20}}, {1, 2, 3}, "Align Top (Y=min)", {{10, 5}, {30, 5}, {50, 5}}},
        {"bottom, a stale id", {{10, 40}, {30, 5}, {50, 20}}, {2, 99, 3, 1}, "Align Bottom (Y=max)",
         {{10, 40}, {30, 40}, {50, 40}}},
        {"distribute x, selected 0, 100, 10", {{0, 1}, {100, 2}, {10, 3}}, {1, 2, 3}, "Distribute X",
         {{0, 1}, {100, 2}, {50, 3}}},
        {"distribute x, ties keep selection order", {{5, 0}, {5, 1}, {0, 2}, {20, 3}}, {1, 2, 3, 4}, "Distribute X",
         {{20.0 / 3, 0}, {40.0 / 3, 1}, {0, 2}, {20, 3}}},
        {"distribute y, four nodes", {{1, 0}, {2, 100}, {3, 10}, {4, 90}}, {1, 2, 3, 4}, "Distribute Y",
         {{1, 0}, {2, 100}, {3, 33.333333333333336}, {4, 66.66666666666667}}},
        {"distribute y, all on one line", {{1, 7}, {2, 7}, {3, 7}, {4, 7}}, {4, 3, 2, 1}, "Distribute Y",
         {{1, 7}, {2, 7}, {3, 7}, {4, 7}}},
        {"distribute x, exactly two", {{0, 0}, {30, 5}, {60, 60}}, {3, 1}, "Distribute X",
         {{0, 0}, {30, 5}, {60, 60}}},
    };
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each row, so ids, undo history and status never carry over from the row
        // before.
        ToolbarBench b;
        std::vector<std::int64_t> ids, selection;
        for (const Pos& p : c.nodes) ids.push_back(add_node_at(b.graph(), p[0], p[1]));
        // 99 goes through unchanged as the stale id; the rows have at most four nodes, so it
        // cannot hit a real one.
        for (const int n : c.selected) selection.push_back(n == 99 ? 99 : ids[n - 1]);
        // Commits the added nodes first, so that steps_before already includes them and the later
        // difference comes from the menu action alone.
        b.ed._commit(b.ctx, b.graph());
        b.ed._set_selected_node_ids(b.ctx, selection);
        const std::size_t steps_before = b.history()->undo.size();
        b.step();

        b.tools(c.item);
        // Compared as exact doubles, so the expected fractions must round the same way as the
        // editor's arithmetic.
        EXPECT_EQ(positions(b.graph(), ids), c.want);
        // Every selected node is put on the canvas again, moved or not.
        std::vector<std::int64_t> placed;
        // The stale id is left out because expect_canvas_agrees looks each id up in the graph with
        // at(), which would throw.
        for (const std::int64_t id : selection)
            if (id != 99) placed.push_back(id);
        expect_canvas_agrees(b.ed, b.ctx, b.graph(), placed);
        // One undo step when something moved (the menu's own commit adds none), none otherwise.
        const bool moved = positions(b.graph(), ids) != c.nodes;
        EXPECT_EQ(b.history()->undo.size(), steps_before + (moved ? 1 : 0));
        EXPECT_EQ(b.status(), "");
        b.step();
        EXPECT_FALSE(b.popup_open());  // a menu item closes the popup
    }
}

TEST(ArrangeMenu, FewerThanTwoSelectedNodesOnlySetTheStatus) {
    // The third selection has two ids but one existing node, which shows that the minimum counts
    // nodes found in the graph, not ids selected.
    for (const std::vector<std::int64_t>& selection :
         {std::vector<std::int64_t>{}, std::vector<std::int64_t>{1}, std::vector<std::int64_t>{1, 99}}) {
        ToolbarBench b;
        add_node_at(b.graph(), 10, 10);
        add_node_at(b.graph(), 20, 30);
        b.ed._commit(b.ctx, b.graph());
        b.ed._set_selected_node_ids(b.ctx, selection);
        // Whole copies of the graph and the history, taken before the menu is used, so that any
        // change at all shows up in the comparisons below.
        const GraphState before = b.graph();
        const UndoRedo history = *b.history();
        b.step();
        b.tools("Align Left (X=min)");
        EXPECT_EQ(b.graph(), before);
        // Node 1 is in two of the selections, yet has no canvas position: the early exit comes
        // before any placing.
        EXPECT_FALSE(canvas_pos(b.ed, b.ctx, 1));
        EXPECT_EQ(*b.history(), history);
        EXPECT_EQ(b.status(), "Arrange needs at least 2 selected nodes.");
        b.step();
        // The message has to reach the drawn toolbar as well as the stored status, hence the
        // further step before the text is searched.
        EXPECT_NE(b.toolbar_text().find("Arrange needs at least 2 selected nodes."), std::nullopt);
    }
}

// ---------------------------------------------------------------------------
// Arrange, called directly

TEST(Arrange, DistributingPlacesTheLastNodeByTheStepNotAtTheLargestValue) {
    // Sorted, the values run 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 1.0, so node 2 is last at index 6
    // and node 4 is at index 2.
    Nodes n({{0.1, 0}, {1.0, 1}, {0.25, 2}, {0.4, 3}, {0.55, 4}, {0.7, 5}, {0.85, 6}});
    n.ed._set_selected_node_ids(n.ctx, n.ids);
    n.ed._arrange_selected(n.ctx, n.graph(), "distribute_x");
    // Kept as the same expression the placement is compared with: start + step * index. Writing
    // 0.15 instead could differ in the last bit and fail the exact checks.
    const double step = (1.0 - 0.1) / 6;
    EXPECT_EQ(n.graph().nodes.at(n.ids[1]).pos[0], 0.1 + step * 6);
    // The product rounds to the double just below 1.0, so the largest node moves by one last bit
    // instead of keeping its old value.
    EXPECT_EQ(n.graph().nodes.at(n.ids[1]).pos[0], std::nextafter(1.0, 0.0));
    EXPECT_EQ(n.graph().nodes.at(n.ids[3]).pos[0], 0.1 + step * 2);
    EXPECT_EQ(n.undo_steps(), 1u);
}

TEST(Arrange, ANodeSelectedTwiceTakesTwoPlacesAndEndsAtItsLaterOne) {
    Nodes n({{0, 0}, {30, 0}});
    // The entries sort as 0, 0, 30 with a step of 15. Node 1 is given 0 and then 15, and the later
    // value stays.
    n.ed._set_selected_node_ids(n.ctx, n.pick({1, 1, 2}));
    n.ed._arrange_selected(n.ctx, n.graph(), "distribute_x");
    EXPECT_EQ(positions(n.graph(), n.ids), (std::vector<Pos>{{15, 0}, {30, 0}}));
    expect_canvas_agrees(n.ed, n.ctx, n.graph(), n.ids);
}

TEST(Arrange, AnUnknownModeFailsWithNothingChanged) {
    Nodes n({{0, 0}, {30, 10}});
    n.ed._set_selected_node_ids(n.ctx, n.ids);
    const GraphState before = n.graph();
    // A wrong letter case, an unknown word and the empty string: modes are matched exactly, and
    // the message repeats the mode as given.
    for (const char* mode : {"Align_Left", "align_centre", ""}) {
        EXPECT_THAT([&] { n.ed._arrange_selected(n.ctx, n.graph(), mode); },
                    ThrowsMessage<ValueError>(StrEq(std::string("Unknown arrange mode: ") + mode)));
        EXPECT_EQ(n.graph(), before);
    }
    // The mode is rejected before anything is placed, so the canvas still has no position for the
    // node.
    EXPECT_FALSE(canvas_pos(n.ed, n.ctx, n.ids[0]));
    EXPECT_EQ(n.undo_steps(), 0u);
    EXPECT_EQ(n.tile.redraws, 0);
    // With one node the count is tested first: no failure, only the status.
    n.ed._set_selected_node_ids(n.ctx, n.pick({1}));
    n.ed._arrange_selected(n.ctx, n.graph(), "nonsense");
    EXPECT_EQ(n.ed._pop_status(n.ctx), "Arrange needs at least 2 selected nodes.");
}

// ---------------------------------------------------------------------------
// Align and distribute, as the canvas menu calls them

struct MoveCase {
    std::string name;
    std::vector<Pos> nodes;
    std::vector<std::int64_t> ids;  // 1-based node numbers; others name no node
    std::string mode;
    std::vector<Pos> want;
    // False for rows where the operation returns without writing: too few existing nodes or a mode
    // it does not know. It is separate from want because a row may write positions equal to the
    // old ones, as "one id twice passes the minimum" does.
    bool writes = true;  // whether the operation writes positions at all
};

// Each case in a frame of the headless GUI, as the canvas menu calls the operation.
void run_moves(const std::vector<MoveCase>& cases, bool distribute) {
    Gui gui;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Nodes n(c.nodes);
        std::vector<std::int64_t> ids;
        // The same mapping as Nodes::pick, repeated because pick takes an initializer_list, which
        // cannot be made from a vector. 99 becomes 189 here, still an id without a node.
        for (const std::int64_t k : c.ids) ids.push_back(k >= 1 && k <= std::ssize(n.ids) ? n.ids[k - 1] : 90 + k);
        gui.frame([&] {
            if (distribute)
                n.ed._distribute_selected(n.ctx, n.graph(), ids, c.mode);
            else
                n.ed._align_selected(n.ctx, n.graph(), ids, c.mode);
        });
        // Covers the nodes that were not passed in too, so a stray write to one of them fails the
        // row.
        EXPECT_EQ(positions(n.graph(), n.ids), c.want);
        // The canvas gets every node that took part, moved or not; nothing
        // else happens: no commit, no status, no redraw.
        std::vector<std::int64_t> placed;
        for (const std::int64_t id : ids)
            if (n.graph().nodes.contains(id)) placed.push_back(id);
        // When nothing is written, every node of the graph must be missing from the canvas, not
        // just the ids passed in.
        if (c.writes)
            expect_canvas_agrees(n.ed, n.ctx, n.graph(), placed);
        else
            for (const std::int64_t id : n.ids) EXPECT_FALSE(canvas_pos(n.ed, n.ctx, id));
        EXPECT_EQ(n.undo_steps(), 0u);
        EXPECT_EQ(n.ed._pop_status(n.ctx), "");
        EXPECT_EQ(n.tile.redraws, 0);
    }
}

TEST(Align, TablesOnThreeAndFourNodes) {
    // Centring uses the mean, not the middle of the extent: x is (10 + 25 - 3) / 3 = 32/3, where
    // the middle of -3 and 25 would be 11. Missing ids are left out of the mean, while a repeated
    // id weighs twice: (0 + 0 + 30) / 3 = 10.
    const std::vector<Pos> three = {{10, 40}, {25, 5}, {-3, 17}};
    run_moves(
        {
            {"left", three, {1, 2, 3}, "left", {{-3, 40}, {-3, 5}, {-3, 17}}},
            {"right", three, {1, 2, 3}, "right", {{25, 40}, {25, 5}, {25, 17}}},
            {"top", three, {1, 2, 3}, "top", {{10, 5}, {25, 5}, {-3, 5}}},
            {"bottom", three, {3, 2, 1}, "bottom", {{10, 40}, {25, 40}, {-3, 40}}},
            {"center x", three, {1, 2, 3}, "center_x", {{32.0 / 3, 40}, {32.0 / 3, 5}, {32.0 / 3, 17}}},
            {"center y", three, {1, 2, 3}, "center_y", {{10, 62.0 / 3}, {25, 62.0 / 3}, {-3, 62.0 / 3}}},
            {"four nodes, one missing id", {{10, 0}, {30, 0}, {0, 9}, {50, 9}}, {1, 99, 2}, "center_x",
             {{20, 0}, {20, 0}, {0, 9}, {50, 9}}},
            {"an id twice counts twice", {{0, 0}, {30, 0}, {60, 0}}, {1, 1, 2}, "center_x",
             {{10, 0}, {10, 0}, {60, 0}}},
            {"one id twice passes the minimum", {{7, 8}, {30, 0}, {60, 0}}, {1, 1}, "left", {{7, 8}, {30, 0}, {60, 0}}},
            {"other letter case", three, {1, 2, 3}, "Left", three, false},
            {"empty mode", three, {1, 2, 3}, "", three, false},
            {"one node", three, {2, 98, 99}, "left", three, false},
        },
        false);
}

TEST(Distribute, TablesOnThreeAndFourNodesIncludingExactlyTwo) {
    // Three entries are needed here, counted after missing ids are dropped and with repeats
    // included: 1, 1, 2 passes, but 1, 98, 3, 99 leaves two and writes nothing. The last entry is
    // computed from the step too, so 0.9 ends at 0.3 * 3 = 0.8999999999999999.
    const std::vector<Pos> three = {{0, 5}, {10, 50}, {100, 500}};
    run_moves(
        {
            {"x", three, {1, 2, 3}, "x", {{0, 5}, {50, 50}, {100, 500}}},
            {"y", three, {3, 1, 2}, "y", {{0, 5}, {10, 252.5}, {100, 500}}},
            {"four nodes", {{0, 0}, {90, 1}, {10, 2}, {100, 3}}, {1, 2, 3, 4}, "x",
             {{0, 0}, {66.66666666666667, 1}, {33.333333333333336, 2}, {100, 3}}},
            {"four nodes up to 0.9", {{0, 0}, {0.2, 0}, {0.5, 0}, {0.9, 0}}, {4, 3, 2, 1}, "x",
             {{0, 0}, {0.3, 0}, {0.6, 0}, {0.8999999999999999, 0}}},
            {"ties in the order given, B first", {{0, 0}, {0, 1}, {30, 2}}, {2, 1, 3}, "x",
             {{15, 0}, {0, 1}, {30, 2}}},
            {"ties in the order given, A first", {{0, 0}, {0, 1}, {30, 2}}, {1, 2, 3}, "x",
             {{0, 0}, {15, 1}, {30, 2}}},
            {"an id twice counts twice", {{0, 0}, {30, 0}}, {1, 1, 2}, "x", {{15, 0}, {30, 0}}},
            {"exactly two", three, {1, 3}, "x", three, false},
            {"four ids, two missing", three, {1, 98, 3, 99}, "x", three, false},
            {"other axis names", three, {1, 2, 3}, "X", three, false},
            {"horizontal", three, {1, 2, 3}, "horizontal", three, false},
        },
        true);
}

// ---------------------------------------------------------------------------
// Positions and the grid

TEST(NodePositions, WrittenInOrderIntoTheGraphAndOntoTheCanvasSkippingMissingNodes) {
    Nodes n({{0, 0}, {1, 1}});
    ToolbarProbe::NodePositions to;
    // The missing id goes in first, so the test also shows that skipping it does not stop the
    // entries after it.
    to.insert_or_assign(99, Pos{5, 5});
    to.insert_or_assign(n.ids[1], Pos{10, 20.5});
    n.ed._set_node_positions(n.ctx, n.graph(), to);
    EXPECT_EQ(positions(n.graph(), n.ids), (std::vector<Pos>{{0, 0}, {10, 20.5}}));
    EXPECT_FALSE(canvas_pos(n.ed, n.ctx, 99));
    // Node 1 is in the graph but not in the map, so it gets no canvas position: only the entries
    // passed in are placed.
    EXPECT_FALSE(canvas_pos(n.ed, n.ctx, n.ids[0]));
    expect_canvas_agrees(n.ed, n.ctx, n.graph(), {n.ids[1]});
    EXPECT_EQ(n.undo_steps(), 0u);
    // An empty map is accepted and leaves the positions written before as they were.
    n.ed._set_node_positions(n.ctx, n.graph(), {});
    EXPECT_EQ(n.graph().nodes.at(n.ids[1]).pos, (Pos{10, 20.5}));
}

TEST(NodePositions, TheEditorsOwnCanvasGetsThemWhateverCanvasIsCurrent) {
    Nodes n({{0, 0}});
    const nc::ContextPtr other = nc::CreateContext();
    // Makes a foreign canvas current, so that writing to whatever is current would put the node in
    // the wrong place.
    nc::SetCurrentContext(other.get());
    ToolbarProbe::NodePositions to;
    to.insert_or_assign(n.ids[0], Pos{3, 4});
    n.ed._set_node_positions(n.ctx, n.graph(), to);
    // The call must also put the caller's context back, not leave the editor's own one current.
    EXPECT_EQ(nc::GetCurrentContext(), other.get());
    EXPECT_FALSE(nc::GetNodeGridSpacePos(static_cast<int>(n.ids[0])));
    expect_canvas_agrees(n.ed, n.ctx, n.graph(), n.ids);
    // other is released when the test ends, so it must not stay behind as the current context for
    // later tests.
    nc::SetCurrentContext(nullptr);
}

TEST(SnapToGrid, NearestPointHalvesToEvenNeverNegativeZero) {
    struct Case {
        double c, want;
    };
    // Each value is divided by 24, rounded and multiplied back. Halves go to the even multiple: 36
    // is 1.5 steps and goes to 48, 60 is 2.5 and also goes to 48, 84 is 3.5 and goes to 96. -12 is
    // -0.5 steps and rounds to zero.
    const std::vector<Case> at24 = {{35.9, 24}, {36, 48}, {60, 48}, {84, 96}, {-12, 0}, {-36, -48}, {48, 48}, {0, 0}};
    for (const Case& c : at24) {
        SCOPED_TRACE(c.c);
        Nodes n({{c.c, c.c}});
        n.ed._snap_nodes_to_grid(n.ctx, n.graph(), n.ids);
        const Pos got = n.graph().nodes.at(n.ids[0]).pos;
        EXPECT_EQ(got, (Pos{c.want, c.want}));
        // -0.0 == 0.0 holds, so the comparison above cannot see a negative zero; the sign bit can.
        // The -12 row is the one that would produce it.
        EXPECT_EQ(std::signbit(got[0]), c.want < 0);
        expect_canvas_agrees(n.ed, n.ctx, n.graph(), n.ids);
        EXPECT_EQ(n.undo_steps(), 0u);
    }
}

TEST(SnapToGrid, TheStepComesFromTheCanvasStyleAndAStepNotAboveZeroIs24) {
    // 37 is 3.7 steps of 10 and goes to 40. With a spacing of 0 or -5 the step is 24, and 37 / 24
    // = 1.54 rounds to 2, giving 48.
    for (const auto& [spacing, want] : std::vector<std::pair<float, double>>{{10, 40}, {0, 48}, {-5, 48}}) {
        Nodes n({{37, 44}, {1, 1}});
        // The style is changed on the editor's own context, without making that context current.
        nc::GetStyle(*n.ed._imnodes_ctx(n.ctx)).GridSpacing = spacing;
        // An id given twice ends where it would once; ids without a node are skipped.
        n.ed._snap_nodes_to_grid(n.ctx, n.graph(), n.pick({1, 9, 1}));
        EXPECT_EQ(n.graph().nodes.at(n.ids[0]).pos[0], want) << spacing;
        // Node 2 was not passed in. Snapping would have taken it to 0, so staying at 1 shows it
        // was left alone.
        EXPECT_EQ(n.graph().nodes.at(n.ids[1]).pos, (Pos{1, 1}));
    }
}

TEST(SnapToGrid, ACoordinateThatIsNoFiniteNumberFailsAfterTheNodesBeforeIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Nodes 1 and 4 start at the same place, so what happens to them differs only by their
    // position in the list relative to the failing node.
    Nodes n({{13, 13}, {nan, 0}, {0, -inf}, {13, 13}});
    // Nodes are snapped one by one with no rollback: node 1 is already at 24 when node 2 throws,
    // and node 4 is never reached.
    EXPECT_THAT([&] { n.ed._snap_nodes_to_grid(n.ctx, n.graph(), n.pick({1, 2, 4})); },
                ThrowsMessage<ValueError>(StrEq("cannot convert float NaN to integer")));
    EXPECT_EQ(n.graph().nodes.at(n.ids[0]).pos, (Pos{24, 24}));
    EXPECT_EQ(n.graph().nodes.at(n.ids[3]).pos, (Pos{13, 13}));
    // Infinity fails with a different exception type than NaN, so a caller that catches ValueError
    // for one must not count on it for the other.
    EXPECT_THAT([&] { n.ed._snap_nodes_to_grid(n.ctx, n.graph(), n.pick({3})); },
                ThrowsMessage<OverflowError>(StrEq("cannot convert float infinity to integer")));
    // The valid x is 0 and would snap to 0 anyway; what this shows is that the infinite y remains
    // in the graph after the failure.
    EXPECT_EQ(n.graph().nodes.at(n.ids[2]).pos, (Pos{0, -inf}));
}
