#pragma once
// The layout-interaction controller: turns what the user does with tabs and
// splitters into new layout trees.
//
// Two halves:
//  - static tree operations on the runtime layout tree (core/layout): look a
//    node up or put one at a path, walk the tree, bring it into normal form,
//    activate a tab, resize a split, move a tab, drop a tab on a pane's edge to
//    split it, close a tab. Each takes the current root and returns the root
//    to use from then on; the tree it was given stays as it was (nodes are
//    shared and immutable), and the result shares every subtree it did not
//    change. A guard that turns a call down returns the given root itself.
//  - the state of one tab drag, fed by the pane renderer during a frame
//    (begin_frame, register_region, maybe_start_drag) and finished by
//    update(), which draws the drag feedback and applies the drop.
//
// Normal form (what simplify gives, and every edit returns when it changes
// anything): every tab group's `active` is in range (0 for an empty group),
// and no split has an empty tab group as a child, so an empty group occurs
// only as the whole tree.
//
// Thread safety: the static operations keep no state and may run on any
// thread. A controller instance belongs to the interface thread, inside the
// Dear ImGui frame (maybe_start_drag and update make GUI calls).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/core/layout.hpp"
#include "mosaro/core/world.hpp"
#include "mosaro/ui/hit_test.hpp"

namespace mosaro {

struct Theme;

// One tabs pane as a drop target for the current frame.
struct TabsRegion {
    NodePath path;                   // the pane's path from the root
    Rect rect;                       // the whole pane, title bar and content, in screen pixels
    Rect tabbar_rect;                // the title bar strip at the top of `rect`
    std::vector<TabSpan> tab_bounds; // each tab button's left and right x, in tab order
    std::vector<Entity> tab_entities;  // each tab's tile entity, in tab order

    bool operator==(const TabsRegion&) const = default;
    MOSARO_RECORD(TabsRegion, path, rect, tabbar_rect, tab_bounds, tab_entities)
};

// What a drop does: add the tab to the target's group, or split the target.
enum class DropKind { Insert, Split };
// "insert" or "split".
std::string_view drop_kind_name(DropKind kind) noexcept;
std::string record_text(DropKind kind);

// Where the dragged tab would land if the button were released now.
struct DropCandidate {
    DropKind kind = DropKind::Insert;
    NodePath dst_path;   // the target pane
    int dst_index = -1;  // Insert: the gap in the target's tab bar as drawn (dragged tab included); -1 for Split
    Axis axis = Axis::X;              // Split: X divides left/right, Y top/bottom
    PathStep side = PathStep::First;  // Split: which half the dragged tab gets

    bool operator==(const DropCandidate&) const = default;
    MOSARO_RECORD(DropCandidate, kind, dst_path, dst_index, axis, side)
};

// A tab drag in progress.
struct DragState {
    Entity tile_entity = 0;  // the dragged tab's tile
    std::string label;       // drawn beside the pointer; the entity number when empty
    NodePath src_path;       // the pane the tab was dragged out of
    int src_index = 0;       // its index there when the drag started
    std::optional<DropCandidate> drop;  // under the pointer as of the last update(); none over no pane

    bool operator==(const DragState&) const = default;
    MOSARO_RECORD(DragState, tile_entity, label, src_path, src_index, drop)
};

// Arguments of move_tab: the tab at src_index of the group at src_path goes
// to position dst_index of the group at dst_path (counted after the tab left
// when both are the same group).
struct MoveTab {
    NodePath src_path;
    int src_index = 0;
    NodePath dst_path;
    int dst_index = 0;
};

// Arguments of split_drop_tab: the tab at src_index of the group at src_path
// becomes a one-tab group that splits the node at target_path along `axis`,
// on `side`, with `ratio` as the share of the split's first child.
struct SplitDropTab {
    NodePath src_path;
    int src_index = 0;
    NodePath target_path;
    Axis axis = Axis::X;
    double ratio = 0.5;
    PathStep side = PathStep::Second;
};

class LayoutController {
public:
    // --- tree operations ------------------------------------------------------
    // Paths that take a step below a tab group throw KeyError "Path enters
    // non-split node"; then nothing is built and the caller's tree is intact.

    // The node at `path`; the empty path gives the root, whatever its kind.
    static LayoutNode get_node(const LayoutNode& root, const NodePath& path);
    // The root of a tree in which `new_node` stands at `path`; the nodes on
    // the way are new, everything off it is shared.
    static LayoutNode set_node(const LayoutNode& root, const NodePath& path, const LayoutNode& new_node);
    // Calls visit(path, node) for every node, depth first, each node before
    // its children and `first` before `second`, until visit returns true.
    // Returns whether a visit returned true.
    template <class Visit>
    static bool iter_paths(const LayoutNode& root, Visit&& visit) {
        NodePath path;
        return _iter_paths(root, path, visit);
    }
    // Whether `n` is a tab group without tabs.
    static bool is_empty_tabs(const LayoutNode& n) noexcept;
    // The tree in normal form: out-of-range `active` indices clamped, empty
    // tab groups collapsed bottom-up (a split with one empty child becomes
    // its other child; a split of two becomes one empty group).
    static LayoutNode simplify(const LayoutNode& root);
    // The group at `target_path` shows tab `index`, limited to its tabs (0
    // for none); a split there returns `root` unchanged. Simplifies.
    static LayoutNode set_active_tab(const LayoutNode& root, const NodePath& target_path, int index);
    // The split at `target_path` gets `ratio`, limited to [0.05, 0.95] (NaN:
    // 0.95); a tab group there returns `root` unchanged. Simplifies.
    static LayoutNode resize_split(const LayoutNode& root, const NodePath& target_path, double ratio);
    // Moves one tab within its group or into another group, where it becomes
    // the shown tab. Both paths are looked up before anything else; a source
    // or destination that is not a tab group, an empty source or a src_index
    // out of range return `root` unchanged; dst_index is limited.
    static LayoutNode move_tab(const LayoutNode& root, const MoveTab& args);
    // Takes one tab out of its group and splits the node at target_path
    // (looked up after the removal, any kind) with a new group holding that
    // tab. Guards as move_tab's for the source; the ratio is limited as in
    // resize_split.
    static LayoutNode split_drop_tab(const LayoutNode& root, const SplitDropTab& args);
    // Removes the first tab showing `tile_entity` from the first group in
    // walk order holding it; `root` unchanged when no group holds it.
    static LayoutNode close_tab(const LayoutNode& root, Entity tile_entity);

    // --- tab drag -------------------------------------------------------------

    explicit LayoutController(double threshold_px = 6.0) : _threshold_px(threshold_px) {}

    // Pixels a held tab must be dragged before a drag starts.
    double threshold_px() const noexcept { return _threshold_px; }
    // The drag in progress, if any.
    const std::optional<DragState>& drag() const noexcept { return _drag; }
    // The tabs panes registered since the last begin_frame(), in order.
    std::span<const TabsRegion> regions() const noexcept { return {_regions.data(), _region_count}; }
    // The tile moved by the drop that update() applied in this frame; the
    // pane manager takes it right after update().
    std::optional<Entity> pending_active_tile_entity() const noexcept { return _pending_active_tile_entity; }
    std::optional<Entity> take_pending_active_tile_entity() noexcept;

    // Forgets last frame's drop targets; a running drag and a pending entity stay.
    void begin_frame() noexcept { _region_count = 0; }
    // Adds one pane as a drop target for this frame, unchecked.
    void register_region(const TabsRegion& region);
    // Call right after submitting a tab's button (the last item): starts a
    // drag of that tab when no drag runs, the button is held and mouse
    // button 0 has been dragged past the threshold.
    void maybe_start_drag(Entity tile_entity, std::string_view label, const NodePath& src_path, int src_index);
    // Ends a drag without a drop (the layout it started on is gone).
    void cancel_drag() noexcept;

    // The frame step of a drag, after every pane has registered. Returns the
    // root to keep: `root` itself except in the frame that applies a drop.
    //  - no drag: nothing;
    //  - button 0 held: draws the dragged tab's label and, over a pane, the
    //    preview of the drop candidate (on the foreground draw list), and
    //    records the candidate;
    //  - button 0 up: ends the drag and applies the last candidate. The
    //    source tab is found again by its entity and the target must still
    //    show the tabs it showed when the candidate was recorded; a drop whose
    //    tab or target has gone meanwhile is cancelled and changes nothing.
    LayoutNode update(const Theme& theme, const LayoutNode& root);

private:
    template <class Visit>
    static bool _iter_paths(const LayoutNode& node, NodePath& path, Visit& visit) {
        if (visit(static_cast<const NodePath&>(path), node)) return true;
        const SplitNode* split = node.as_split();
        if (!split) return false;
        path.push_back(PathStep::First);
        bool stop = _iter_paths(split->first, path, visit);
        path.back() = PathStep::Second;
        if (!stop) stop = _iter_paths(split->second, path, visit);
        path.pop_back();
        return stop;
    }

    LayoutNode _apply_drop(const DragState& drag, const LayoutNode& root);
    void _draw_label(const DragState& drag) const;
    void _draw_preview(const Theme& theme, const DropCandidate& cand, const TabsRegion& target) const;

    double _threshold_px;
    std::optional<DragState> _drag;
    // The first _region_count are this frame's; the records beyond are kept
    // so that their sequences' storage serves the next frames.
    std::vector<TabsRegion> _regions;
    std::size_t _region_count = 0;
    std::optional<Entity> _pending_active_tile_entity;
    // The target pane's tabs when the candidate was recorded: a drop applies
    // only while the pane at the candidate's path still shows them.
    std::vector<Entity> _drop_target_tabs;
};

}  // namespace mosaro
