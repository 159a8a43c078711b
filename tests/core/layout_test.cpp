/*
 * Checks the geometry of Rect and the tree of splits and tab groups that describes a pane layout.
 * A LayoutNode acts as a handle to a shared node, so copying one is not the same as copying the
 * tree. The tests therefore keep two questions apart: operator== compares structure, while
 * is_same_node() asks whether two handles refer to the same node. Most tree tests start from
 * sample_tree() and reach inner nodes with node_at() and a path of first/second steps.
 */
#include "mosaro/core/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace mosaro;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Comparisons with NaN are false, so a clamp built from plain comparisons can let it through; the
// NaN row pins the result to a full first part and an empty second one.
TEST(Rect, SplitClampsTheRatioWithNaNActingAsOne) {
    struct Case {
        double ratio;
        double first_extent;  // width of the left part, height of the top part
    };
    // (0, 0, 100, 40): the left part of a vertical cut is 100 * r wide, the
    // top part of a horizontal cut 40 * r high.
    const Case cases[] = {{0.25, 0.25}, {1.5, 1.0}, {-2.0, 0.0}, {NaN, 1.0}, {0.0, 0.0}, {1.0, 1.0}};
    const Rect r{0, 0, 100, 40};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        // The expected sizes are exact in floating point, so the rectangles can be compared with
        // ==: ratio 0.25 gives a width of 25 and a height of 10.
        const double w1 = 100 * c.first_extent, h1 = 40 * c.first_extent;
        const auto [left, right] = r.split_x(c.ratio);
        EXPECT_EQ(left, (Rect{0, 0, w1, 40}));
        EXPECT_EQ(right, (Rect{w1, 0, 100 - w1, 40}));
        const auto [top, bottom] = r.split_y(c.ratio);
        EXPECT_EQ(top, (Rect{0, 0, 100, h1}));
        EXPECT_EQ(bottom, (Rect{0, h1, 100, 40 - h1}));
    }
    // An offset rectangle keeps its origin in both parts.
    const auto [left, right] = Rect{10, 20, 30, 40}.split_x(0.5);
    // Half of width 30 is 15, so the right part starts at 10 + 15 = 25.
    EXPECT_EQ(left, (Rect{10, 20, 15, 40}));
    EXPECT_EQ(right, (Rect{25, 20, 15, 40}));
}

// Since edges count as inside, two parts of a split both contain a point on their common edge.
// Code that picks one of them has to settle the tie itself.
TEST(Rect, ContainsIncludesAllFourEdges) {
    struct Case {
        Rect rect;
        double px, py;
        bool inside;
    };
    // The first rectangle spans x from 10 to 40 and y from 20 to 60; the misses lie half a unit
    // beyond one edge each.
    const Case cases[] = {
        {{10, 20, 30, 40}, 10, 20, true},    // top-left corner
        {{10, 20, 30, 40}, 40, 60, true},    // bottom-right corner
        {{10, 20, 30, 40}, 40, 20, true},    // top-right corner
        {{10, 20, 30, 40}, 25, 40, true},    // inside
        {{10, 20, 30, 40}, 40.5, 30, false}, // right of it
        {{10, 20, 30, 40}, 25, 19.5, false}, // above it
        {{10, 20, 30, 40}, 9.5, 30, false},  // left of it
        {{10, 20, 30, 40}, 25, 60.5, false}, // below it
        // Zero width: just its vertical edge, between y and y + h.
        {{5, 0, 0, 10}, 5, 0, true},
        {{5, 0, 0, 10}, 5, 10, true},
        {{5, 0, 0, 10}, 5.001, 5, false},
        {{5, 0, 0, 10}, 5, 10.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(c.rect) + " point " + std::to_string(c.px) + "," + std::to_string(c.py));
        EXPECT_EQ(c.rect.contains(c.px, c.py), c.inside);
    }
}

TEST(TabsNode, ClampActiveAndTheCheckedAccessor) {
    struct Case {
        std::vector<Entity> tabs;
        int active;
        int clamped;
        bool in_range;  // before clamping
    };
    // With three tabs, 5 is pulled down to the last index 2 and -1 up to 0. An empty group ends at
    // 0, although 0 names no tab there.
    const Case cases[] = {
        {{}, 3, 0, false}, {{}, 0, 0, false},   {{7, 8, 9}, 5, 2, false},
        {{7, 8, 9}, -1, 0, false}, {{7, 8, 9}, 1, 1, true}, {{7, 8, 9}, 2, 2, true},
    };
    for (const Case& c : cases) {
        TabsNode node{c.tabs, c.active};
        SCOPED_TRACE(to_string(node));
        // Has to come before clamp_active(): an index out of range must yield no entity instead of
        // reading past the tabs.
        EXPECT_EQ(node.active_entity().has_value(), c.in_range);
        if (c.in_range) {
            EXPECT_EQ(*node.active_entity(), c.tabs[static_cast<std::size_t>(c.active)]);
        }

        node.clamp_active();
        EXPECT_EQ(node.active, c.clamped);
        EXPECT_EQ(node.tabs, c.tabs);
        node.clamp_active();  // idempotent
        EXPECT_EQ(node.active, c.clamped);
        if (!c.tabs.empty()) {
            // Skipped for an empty group, where even the clamped index has no entity behind it.
            EXPECT_EQ(node.active_entity(), c.tabs[static_cast<std::size_t>(c.clamped)]);
        }
    }
}

// x split: [tabs 1] | (y split: [tabs 2, 3] over [tabs 4])
LayoutNode sample_tree() {
    // Each call builds new nodes, so two results are equal but never the same node. The group {2,
    // 3} has index 1 active, which is entity 3; the others use the default index 0.
    return SplitNode{Axis::X, 0.25, TabsNode{{1}},
                     SplitNode{Axis::Y, 0.5, TabsNode{{2, 3}, 1}, TabsNode{{4}}}};
}

TEST(LayoutNode, CopiesWithAFieldReplacedShareTheUntouchedChildren) {
    const LayoutNode root = sample_tree();
    ASSERT_NE(root.as_split(), nullptr);
    EXPECT_EQ(root.as_tabs(), nullptr);

    // Copies the split's own fields and the handles to its children, not the subtrees. Changing
    // the ratio of the copy therefore leaves the tree under root as it was.
    SplitNode resized = *root.as_split();
    resized.ratio = 0.6;
    const LayoutNode new_root = resized;

    EXPECT_TRUE(new_root.as_split()->first.is_same_node(root.as_split()->first));
    EXPECT_TRUE(new_root.as_split()->second.is_same_node(root.as_split()->second));
    EXPECT_NE(new_root, root);
    EXPECT_EQ(root.as_split()->ratio, 0.25);  // the old tree is untouched

    // Equality is structural, not identity.
    EXPECT_EQ(sample_tree(), root);
    EXPECT_FALSE(sample_tree().is_same_node(root));
}

TEST(LayoutNode, DeepCopyIsEqualAndSharesNothing) {
    const LayoutNode root = sample_tree();
    const LayoutNode copy = deep_copy(root);
    EXPECT_EQ(copy, root);

    // These five paths reach every node of the sample tree: the root, its two children and the two
    // tab groups under the second. A single node shared by the copy would fail the loop.
    const NodePath paths[] = {{}, {PathStep::First}, {PathStep::Second},
                              {PathStep::Second, PathStep::First}, {PathStep::Second, PathStep::Second}};
    for (const NodePath& path : paths) {
        SCOPED_TRACE(path.size());
        EXPECT_FALSE(node_at(copy, path)->is_same_node(*node_at(root, path)));
    }
}

TEST(LayoutNode, PathsResolveToTheirNodes) {
    const LayoutNode root = sample_tree();
    // The empty path takes no step and names the root itself.
    EXPECT_TRUE(node_at(root, {})->is_same_node(root));
    EXPECT_EQ(*node_at(root, {PathStep::First}), LayoutNode(TabsNode{{1}}));
    EXPECT_EQ(*node_at(root, {PathStep::Second, PathStep::First}), LayoutNode(TabsNode{{2, 3}, 1}));
    EXPECT_EQ(*node_at(root, {PathStep::Second, PathStep::Second}), LayoutNode(TabsNode{{4}}));
    EXPECT_EQ(node_at(root, {PathStep::Second})->as_split()->axis, Axis::Y);
    // A step below a tab group addresses nothing.
    EXPECT_FALSE(node_at(root, {PathStep::First, PathStep::First}).has_value());
    // A default node is a tab group, so even one step leads nowhere.
    EXPECT_FALSE(node_at(LayoutNode(), {PathStep::Second}).has_value());

    // Paths compare by value.
    EXPECT_EQ((NodePath{PathStep::Second, PathStep::First}), (NodePath{PathStep::Second, PathStep::First}));
    EXPECT_NE((NodePath{PathStep::Second}), (NodePath{PathStep::First}));
}

TEST(LayoutNode, DefaultIsOneEmptyPaneAndOldTreesOutliveTheirReplacement) {
    LayoutNode root;
    ASSERT_NE(root.as_tabs(), nullptr);
    EXPECT_TRUE(root.as_tabs()->tabs.empty());

    // A frame that took the tree keeps it whole while the owner replaces it.
    root = sample_tree();
    const LayoutNode drawing = root;
    // A bare pointer that owns nothing. It stays valid after root is reassigned only because
    // drawing still holds the old tree.
    const TabsNode* pane = node_at(drawing, {PathStep::Second, PathStep::First})->as_tabs();
    root = LayoutNode(TabsNode{{9}});
    EXPECT_EQ(pane->tabs, (std::vector<Entity>{2, 3}));
    EXPECT_EQ(pane->active_entity(), 3);
}

TEST(LayoutNode, TextForm) {
    // The fields left out in sample_tree() are printed as well, as in active=0 for the group
    // holding 1.
    EXPECT_EQ(to_string(*sample_tree().as_split()),
              "SplitNode(axis='x', ratio=0.25, first=TabsNode(tabs=[1], active=0), "
              "second=SplitNode(axis='y', ratio=0.5, first=TabsNode(tabs=[2, 3], active=1), "
              "second=TabsNode(tabs=[4], active=0)))");
    EXPECT_EQ(path_step_name(PathStep::Second), "second");
}

}  // namespace
