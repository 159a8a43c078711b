#pragma once
// The runtime layout tree: the live arrangement of the application's panes.
//
// A binary tree whose inner nodes (SplitNode) divide a region in two, side by
// side (Axis::X, `first` on the left) or stacked (Axis::Y, `first` on top), and
// whose leaves (TabsNode) are tab groups showing one of their tiles at a time.
// A tree may be a single leaf, and a leaf may hold no tabs (an empty pane).
//
// Nodes are shared, immutable values. A LayoutNode is a never-null handle to a
// TabsNode or a SplitNode that nobody can change once it is made, so a tree
// that is replaced while a frame is still drawing it stays valid for as long
// as the frame holds its handle. A tree is changed by building copies with
// some fields replaced, which keep (share) the untouched subtrees:
//
//   SplitNode resized = *root.as_split();   // copies two child handles, not the subtrees
//   resized.ratio = 0.3;
//   LayoutNode new_root = resized;
//
// TabsNode::clamp_active() changes the record it is called on; for a node
// inside a tree, clamp a copy and put the copy in. Readers that must not
// index out of range use active_entity(), which checks the bounds.
//
// Paths address nodes from the root: each step moves from a SplitNode to the
// child it names; the empty path is the root. Paths compare by value.
//
// Thread safety: handles and the nodes they reach are immutable, so trees may
// be read from any thread; a LayoutNode variable itself is an ordinary value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/core/world.hpp"

namespace mosaro {

// How a split divides its region: X side by side, Y stacked.
enum class Axis { X, Y };
// "x" or "y".
std::string_view axis_name(Axis axis) noexcept;
std::string record_text(Axis axis);

// An axis-aligned rectangle in screen pixels.
struct Rect {
    double x = 0.0;  // left edge
    double y = 0.0;  // top edge
    double w = 0.0;
    double h = 0.0;

    // Whether (px, py) lies in the rectangle, all four edges included.
    bool contains(double px, double py) const noexcept;
    // The (left, right) parts of a vertical cut giving `first` the share
    // `ratio` of the width, clamped into [0, 1] (NaN counts as 1).
    std::pair<Rect, Rect> split_x(double ratio) const noexcept;
    // The (top, bottom) parts of a horizontal cut, the same along the height.
    std::pair<Rect, Rect> split_y(double ratio) const noexcept;

    bool operator==(const Rect&) const = default;
    MOSARO_RECORD(Rect, x, y, w, h)
};

namespace detail {

// A shared, immutable, never-null tree node: a tab-group leaf of type Leaf or
// a split of type Inner (the runtime tree and the declarative layout share it). Equality compares the nodes field by field, recursively.
template <class Leaf, class Inner>
class SharedNode {
public:
    using Variant = std::variant<Leaf, Inner>;

    // An empty leaf.
    SharedNode() : _node(std::make_shared<const Variant>(std::in_place_index<0>)) {}
    SharedNode(Leaf leaf) : _node(std::make_shared<const Variant>(std::in_place_index<0>, std::move(leaf))) {}
    SharedNode(Inner inner) : _node(std::make_shared<const Variant>(std::in_place_index<1>, std::move(inner))) {}

    bool is_tabs() const noexcept { return _node->index() == 0; }
    // The node as a tab group or as a split; null when it is the other kind.
    const Leaf* as_tabs() const noexcept { return std::get_if<0>(_node.get()); }
    const Inner* as_split() const noexcept { return std::get_if<1>(_node.get()); }
    // For std::visit.
    const Variant& variant() const noexcept { return *_node; }

    // Whether both handles reach the very same node (not just an equal one).
    bool is_same_node(const SharedNode& other) const noexcept { return _node == other._node; }

    friend bool operator==(const SharedNode& a, const SharedNode& b) {
        return a._node == b._node || *a._node == *b._node;
    }
    // "TabsNode(tabs=[1], active=0)" and the like.
    friend std::string record_text(const SharedNode& node) {
        return std::visit([](const auto& n) { return to_string(n); }, *node._node);
    }

private:
    std::shared_ptr<const Variant> _node;
};

}  // namespace detail

struct TabsNode;
struct SplitNode;

// Any node of the runtime tree: a TabsNode (leaf) or a SplitNode.
class LayoutNode : public detail::SharedNode<TabsNode, SplitNode> {
public:
    using SharedNode::SharedNode;
};

// A leaf: one pane holding a group of tiles shown as tabs.
struct TabsNode {
    std::vector<Entity> tabs;  // the tiles' entities in tab order; may be empty
    int active = 0;            // index of the shown tab; not held in range (see clamp_active)

    // Brings `active` into the range of `tabs`, in place: 0 for an empty
    // group, otherwise clamped to 0 .. tabs.size() - 1.
    void clamp_active() noexcept;
    // The entity of the shown tab; none when `active` is out of range.
    std::optional<Entity> active_entity() const noexcept;

    bool operator==(const TabsNode&) const = default;
    MOSARO_RECORD(TabsNode, tabs, active)
};

// An inner node: one region divided between two children.
struct SplitNode {
    Axis axis = Axis::X;
    double ratio = 0.5;  // share of `first` in the split extent; neither checked nor clamped
    LayoutNode first;    // left or top
    LayoutNode second;   // right or bottom

    bool operator==(const SplitNode&) const = default;
    MOSARO_RECORD(SplitNode, axis, ratio, first, second)
};

// One step from a SplitNode to one of its children.
enum class PathStep { First, Second };
// "first" or "second".
std::string_view path_step_name(PathStep step) noexcept;
std::string record_text(PathStep step);

// A node's address from the root; empty for the root itself.
using NodePath = std::vector<PathStep>;

// A copy of the tree that shares no node with `node`.
LayoutNode deep_copy(const LayoutNode& node);

// The node that `path` addresses in the tree under `root`; none when a step
// leads below a tab group.
std::optional<LayoutNode> node_at(const LayoutNode& root, const NodePath& path);

}  // namespace mosaro
