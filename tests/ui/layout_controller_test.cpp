#include "mosaro/ui/layout_controller.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"

using namespace mosaro;
using LC = LayoutController;

namespace {

constexpr PathStep F = PathStep::First;
constexpr PathStep S = PathStep::Second;

LayoutNode T(std::vector<Entity> tabs, int active = 0) { return TabsNode{std::move(tabs), active}; }
LayoutNode X(LayoutNode a, LayoutNode b, double ratio = 0.5) { return SplitNode{Axis::X, ratio, std::move(a), std::move(b)}; }
LayoutNode Y(LayoutNode a, LayoutNode b, double ratio = 0.5) { return SplitNode{Axis::Y, ratio, std::move(a), std::move(b)}; }

// The tree in text, for failure messages.
std::string txt(const LayoutNode& n) { return record_text(n); }

void expect_key_error(const std::function<void()>& fn) {
    try {
        fn();
        ADD_FAILURE() << "no KeyError";
    } catch (const KeyError& e) {
        EXPECT_STREQ(e.what(), "Path enters non-split node");
    }
}

// A: first, B: second/first, C: second/second.
struct ThreePanes {
    LayoutNode a = T({1, 2});
    LayoutNode b = T({3});
    LayoutNode c = T({4, 5}, 1);
    LayoutNode inner = Y(b, c, 0.4);
    LayoutNode root = X(a, inner, 0.3);
};

TEST(LayoutTree, GetAndSetNodeByPath) {
    ThreePanes t;
    EXPECT_TRUE(LC::get_node(t.root, {}).is_same_node(t.root));
    EXPECT_TRUE(LC::get_node(t.a, {}).is_same_node(t.a));  // a lone pane is its own root
    EXPECT_TRUE(LC::get_node(t.root, {S, S}).is_same_node(t.c));
    expect_key_error([&] { LC::get_node(t.root, {F, S}); });  // one step below a pane
    expect_key_error([&] { LC::get_node(t.a, {F}); });

    EXPECT_TRUE(LC::set_node(t.root, {}, t.b).is_same_node(t.b));
    const LayoutNode swapped = LC::set_node(t.root, {S, F}, T({9}));
    EXPECT_EQ(swapped, X(t.a, Y(T({9}), t.c, 0.4), 0.3)) << txt(swapped);
    // Off the path the records are shared; on it they are new; the input is untouched.
    EXPECT_TRUE(swapped.as_split()->first.is_same_node(t.a));
    EXPECT_TRUE(swapped.as_split()->second.as_split()->second.is_same_node(t.c));
    EXPECT_FALSE(swapped.as_split()->second.is_same_node(t.inner));
    EXPECT_TRUE(LC::get_node(t.root, {S, F}).is_same_node(t.b));
    expect_key_error([&] { LC::set_node(t.root, {F, F}, T({9})); });
}

TEST(LayoutTree, WalkIsPreOrderFirstBeforeSecond) {
    ThreePanes t;
    std::vector<NodePath> paths;
    std::vector<LayoutNode> nodes;
    LC::iter_paths(t.root, [&](const NodePath& p, const LayoutNode& n) {
        paths.push_back(p);
        nodes.push_back(n);
        return false;
    });
    EXPECT_EQ(paths, (std::vector<NodePath>{{}, {F}, {S}, {S, F}, {S, S}}));
    EXPECT_TRUE(nodes[3].is_same_node(t.b));
    // Stops at the first visit that says so.
    int visits = 0;
    EXPECT_TRUE(LC::iter_paths(t.root, [&](const NodePath&, const LayoutNode&) { return ++visits == 2; }));
    EXPECT_EQ(visits, 2);
}

TEST(LayoutTree, SimplifyTable) {
    const LayoutNode full = X(T({1}), T({2}));
    struct Case {
        const char* what;
        LayoutNode in;
        LayoutNode out;
    };
    const std::vector<Case> cases = {
        {"two empties", X(T({}), T({})), T({})},
        {"empty beside a split", X(T({}), Y(T({1}, 5), T({2}))), Y(T({1}), T({2}))},
        {"all empty", X(T({}), Y(T({}), T({}))), T({})},
        {"active past the end", T({1, 2, 3}, 7), T({1, 2, 3}, 2)},
        {"active below 0", T({1, 2, 3}, -4), T({1, 2, 3}, 0)},
        {"no tabs", T({}, 5), T({}, 0)},
        {"normal form", full, full},
        {"empty deep down", X(T({1}), Y(T({2}), X(T({}), T({3})))), X(T({1}), Y(T({2}), T({3})))},
    };
    for (const Case& c : cases) EXPECT_EQ(LC::simplify(c.in), c.out) << c.what << ": " << txt(LC::simplify(c.in));
    // A tree already in normal form comes back as it was.
    EXPECT_TRUE(LC::simplify(full).is_same_node(full));
}

TEST(LayoutTree, SetActiveTab) {
    const LayoutNode pane = T({1, 2, 3}, 1);
    EXPECT_EQ(LC::set_active_tab(pane, {}, -1), T({1, 2, 3}, 0));  // the first, not the last
    EXPECT_EQ(LC::set_active_tab(pane, {}, 99), T({1, 2, 3}, 2));
    EXPECT_EQ(LC::set_active_tab(T({}, 3), {}, 2), T({}, 0));
    // The old root still shows the old index.
    EXPECT_EQ(pane, T({1, 2, 3}, 1));

    // A split as target: the very root, empty panes and all.
    const LayoutNode with_empty = X(T({}), T({4}));
    EXPECT_TRUE(LC::set_active_tab(with_empty, {}, 0).is_same_node(with_empty));
    // A change anywhere simplifies the whole tree.
    const LayoutNode deep = X(T({1, 2}), Y(T({}), T({4})));
    EXPECT_EQ(LC::set_active_tab(deep, {F}, 1), X(T({1, 2}, 1), T({4})));
    expect_key_error([&] { LC::set_active_tab(pane, {F}, 0); });
}

TEST(LayoutTree, ResizeSplitClampsTheRatio) {
    const LayoutNode split = X(T({1}), T({2}), 0.5);
    struct Case {
        double ratio, expected;
    };
    const std::vector<Case> cases = {{0.0, 0.05},  {0.05, 0.05}, {0.3, 0.3},  {0.95, 0.95},
                                     {1.0, 0.95},  {-3.0, 0.05}, {std::numeric_limits<double>::quiet_NaN(), 0.95}};
    for (const Case& c : cases) {
        const LayoutNode out = LC::resize_split(split, {}, c.ratio);
        EXPECT_EQ(out.as_split()->ratio, c.expected) << "ratio " << c.ratio;
        EXPECT_TRUE(out.as_split()->first.is_same_node(split.as_split()->first));
    }
    EXPECT_TRUE(LC::resize_split(split, {F}, 0.2).is_same_node(split));  // a pane: unchanged
    expect_key_error([&] { LC::resize_split(split, {F, F}, 0.2); });
    // Nested: only the addressed split changes.
    const LayoutNode nested = X(T({1}), Y(T({2}), T({3}), 0.5), 0.5);
    EXPECT_EQ(LC::resize_split(nested, {S}, 0.25), X(T({1}), Y(T({2}), T({3}), 0.25), 0.5));
}

TEST(TabEdits, ClosingFixesTheShownTab) {
    struct Case {
        LayoutNode in;
        Entity closed;
        LayoutNode out;
    };
    const std::vector<Case> cases = {
        {T({10, 11, 12, 13}, 2), 10, T({11, 12, 13}, 1)},  // 12 stays shown
        {T({10, 11, 12, 13}, 2), 12, T({10, 11, 13}, 2)},  // the one moving up is shown
        {T({10, 11, 12, 13}, 2), 13, T({10, 11, 12}, 2)},
        {T({10, 11, 12}, 2), 12, T({10, 11}, 1)},           // the last left: the new last
        {T({10, 11}, 7), 10, T({11}, 0)},                   // out of range before: in range after
        {T({10, 11}, -2), 11, T({10}, 0)},
        {T({10}), 10, T({})},                               // the root pane stays, empty
        {T({10, 11}), 99, T({10, 11})},                     // held by no pane
        {X(T({10}), T({20})), 10, T({20})},                 // an emptied pane disappears
        {X(T({10, 20}), T({20})), 20, X(T({10}), T({20}))},  // only the first occurrence
        {T({20, 10, 20}, 1), 20, T({10, 20}, 0)},
    };
    for (const Case& c : cases) {
        const LayoutNode out = LC::close_tab(c.in, c.closed);
        EXPECT_EQ(out, c.out) << txt(c.in) << " closing " << c.closed << " gave " << txt(out);
    }
    const LayoutNode unchanged = T({10, 11});
    EXPECT_TRUE(LC::close_tab(unchanged, 99).is_same_node(unchanged));
}

TEST(TabEdits, MoveWithinAGroup) {
    const LayoutNode group = T({10, 11, 12, 13}, 0);
    struct Case {
        int src, dst;
        LayoutNode out;
    };
    const std::vector<Case> cases = {
        {1, 3, T({10, 12, 13, 11}, 3)}, {3, 1, T({10, 13, 11, 12}, 1)}, {1, 1, T({10, 11, 12, 13}, 1)},
        {1, 9, T({10, 12, 13, 11}, 3)}, {1, -4, T({11, 10, 12, 13}, 0)},
    };
    for (const Case& c : cases) {
        const LayoutNode out = LC::move_tab(group, {.src_path = {}, .src_index = c.src, .dst_path = {}, .dst_index = c.dst});
        EXPECT_EQ(out, c.out) << c.src << " -> " << c.dst << " gave " << txt(out);
    }
    EXPECT_EQ(LC::move_tab(T({10}), {.src_index = 0, .dst_index = 0}), T({10}));
}

TEST(TabEdits, MoveBetweenGroups) {
    const LayoutNode root = X(T({10, 11, 12}, 2), T({20, 21}));
    EXPECT_EQ(LC::move_tab(root, {.src_path = {F}, .src_index = 0, .dst_path = {S}, .dst_index = 1}),
              X(T({11, 12}, 1), T({20, 10, 21}, 1)));
    EXPECT_EQ(LC::move_tab(root, {.src_path = {F}, .src_index = 0, .dst_path = {S}, .dst_index = 5}),
              X(T({11, 12}, 1), T({20, 21, 10}, 2)));
    // The only tab of one side: the split goes, the receiver takes its place.
    const LayoutNode pair = Y(T({10}), T({20, 21}, 1), 0.3);
    EXPECT_EQ(LC::move_tab(pair, {.src_path = {F}, .src_index = 0, .dst_path = {S}, .dst_index = 0}), T({10, 20, 21}, 0));
}

TEST(TabEdits, GuardsReturnTheVeryRoot) {
    const LayoutNode root = X(T({10, 11}), Y(T({}), T({20})));  // not in normal form on purpose
    const std::vector<MoveTab> refused = {
        {.src_path = {}, .src_index = 0, .dst_path = {F}, .dst_index = 0},        // source is a split
        {.src_path = {F}, .src_index = 0, .dst_path = {S}, .dst_index = 0},       // destination is a split
        {.src_path = {S, F}, .src_index = 0, .dst_path = {F}, .dst_index = 0},    // empty source
        {.src_path = {F}, .src_index = -1, .dst_path = {S, S}, .dst_index = 0},
        {.src_path = {F}, .src_index = 2, .dst_path = {S, S}, .dst_index = 0},
    };
    for (const MoveTab& m : refused) EXPECT_TRUE(LC::move_tab(root, m).is_same_node(root));
    EXPECT_TRUE(LC::split_drop_tab(root, {.src_path = {F}, .src_index = 2, .target_path = {}}).is_same_node(root));
    EXPECT_TRUE(LC::split_drop_tab(root, {.src_path = {S}, .src_index = 0, .target_path = {}}).is_same_node(root));
    // A bad destination fails although the source guard would refuse.
    expect_key_error([&] { LC::move_tab(root, {.src_path = {}, .src_index = 0, .dst_path = {F, F}, .dst_index = 0}); });
}

TEST(TabEdits, SplitDrop) {
    // Tab 11 dropped on its own pane's right edge.
    EXPECT_EQ(LC::split_drop_tab(T({10, 11, 12}), {.src_path = {}, .src_index = 1, .target_path = {}, .axis = Axis::X,
                                                   .ratio = 0.5, .side = S}),
              X(T({10, 12}), T({11})));
    // The only tab of a pane dropped on that pane's edge: nothing visible changes.
    EXPECT_EQ(LC::split_drop_tab(X(T({10}), T({20})), {.src_path = {F}, .src_index = 0, .target_path = {F}, .side = F}),
              X(T({10}), T({20})));
    // 10 dropped on the left edge of [20]: one split, the emptied pane gone.
    EXPECT_EQ(LC::split_drop_tab(X(T({10}), T({20}), 0.3),
                                 {.src_path = {F}, .src_index = 0, .target_path = {S}, .axis = Axis::X, .ratio = 0.5,
                                  .side = F}),
              X(T({10}), T({20})));
    // A split as target becomes one child of the new split as a whole.
    const LayoutNode root = X(T({10, 11}), Y(T({20}), T({30})));
    EXPECT_EQ(LC::split_drop_tab(root, {.src_path = {F}, .src_index = 1, .target_path = {S}, .axis = Axis::Y,
                                        .ratio = 0.5, .side = S}),
              X(T({10}), Y(Y(T({20}), T({30})), T({11}))));
    // Ratios are limited as in resize_split.
    struct Case {
        double ratio, expected;
    };
    for (const Case& c : std::vector<Case>{{0.0, 0.05}, {0.05, 0.05}, {0.5, 0.5}, {0.97, 0.95}, {1.0, 0.95},
                                           {std::numeric_limits<double>::quiet_NaN(), 0.95}}) {
        const LayoutNode out = LC::split_drop_tab(T({1, 2}), {.src_path = {}, .src_index = 0, .target_path = {}, .ratio = c.ratio});
        EXPECT_EQ(out.as_split()->ratio, c.expected) << "ratio " << c.ratio;
    }
    expect_key_error([&] { LC::split_drop_tab(T({1, 2}), {.src_path = {}, .src_index = 0, .target_path = {F, F}}); });
}

TEST(LayoutRecords, Defaults) {
    const LayoutController ctl;
    EXPECT_EQ(ctl.threshold_px(), 6.0);
    EXPECT_FALSE(ctl.drag());
    EXPECT_TRUE(ctl.regions().empty());
    EXPECT_FALSE(ctl.pending_active_tile_entity());
    EXPECT_EQ(LayoutController(10).threshold_px(), 10.0);
    const DropCandidate insert{.kind = DropKind::Insert, .dst_path = {}};
    EXPECT_EQ(insert.dst_index, -1);
    EXPECT_EQ(to_string(insert), "DropCandidate(kind='insert', dst_path=[], dst_index=-1, axis='x', side='first')");
    EXPECT_FALSE(DragState{}.drop);
}

}  // namespace
