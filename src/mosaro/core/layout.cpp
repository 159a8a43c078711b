/*
 * Works on the values of the layout tree: cuts rectangles, bounds the shown tab's index, and
 * copies or walks trees. Trees are only read through their shared handles; clamp_active() alone
 * changes the record it is called on. deep_copy() builds new nodes, while node_at() hands back a
 * handle that shares the node it found.
 */
#include "mosaro/core/layout.hpp"

#include <algorithm>

namespace mosaro {

std::string_view axis_name(Axis axis) noexcept { return axis == Axis::X ? "x" : "y"; }
std::string record_text(Axis axis) { return quote_string(axis_name(axis)); }

std::string_view path_step_name(PathStep step) noexcept { return step == PathStep::First ? "first" : "second"; }
std::string record_text(PathStep step) { return quote_string(path_step_name(step)); }

namespace {

// The ratio clamped into [0, 1]. The upper bound goes first, so that a NaN
// ratio gives 1 (std::min returns its first argument when the comparison
// with NaN fails).
double clamp_ratio(double ratio) noexcept { return std::max(0.0, std::min(1.0, ratio)); }

}  // namespace

bool Rect::contains(double px, double py) const noexcept {
    return x <= px && px <= x + w && y <= py && py <= y + h;
}

std::pair<Rect, Rect> Rect::split_x(double ratio) const noexcept {
    const double w1 = w * clamp_ratio(ratio);
    // The second part takes the remainder, not its own product: w = 100 at ratio 0.3 gives 30 and
    // 70, at ratio 1.5 gives 100 and 0.
    return {Rect{x, y, w1, h}, Rect{x + w1, y, w - w1, h}};
}

std::pair<Rect, Rect> Rect::split_y(double ratio) const noexcept {
    const double h1 = h * clamp_ratio(ratio);
    return {Rect{x, y, w, h1}, Rect{x, y + h1, w, h - h1}};
}

void TabsNode::clamp_active() noexcept {
    if (tabs.empty()) {
        active = 0;
        return;
    }
    // The early return keeps this at 0 or more, as std::clamp needs ordered bounds. With three
    // tabs, active 7 becomes 2 and -1 becomes 0.
    const auto last = static_cast<std::int64_t>(tabs.size()) - 1;
    active = static_cast<int>(std::clamp<std::int64_t>(active, 0, last));
}

std::optional<Entity> TabsNode::active_entity() const noexcept {
    if (active < 0 || static_cast<std::size_t>(active) >= tabs.size()) return std::nullopt;
    return tabs[static_cast<std::size_t>(active)];
}

LayoutNode deep_copy(const LayoutNode& node) {
    if (const TabsNode* tabs = node.as_tabs()) return *tabs;
    const SplitNode& split = *node.as_split();
    return SplitNode{split.axis, split.ratio, deep_copy(split.first), deep_copy(split.second)};
}

std::optional<LayoutNode> node_at(const LayoutNode& root, const NodePath& path) {
    LayoutNode node = root;
    for (PathStep step : path) {
        const SplitNode* split = node.as_split();
        if (!split) return std::nullopt;
        // Only a handle is reassigned; root keeps the whole tree alive, so split stays valid
        // meanwhile.
        node = step == PathStep::First ? split->first : split->second;
    }
    return node;
}

}  // namespace mosaro
