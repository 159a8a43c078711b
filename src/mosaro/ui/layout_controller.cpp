/*
 * Edits immutable layout trees and runs the drag of one tab across the panes. Each edit looks up
 * its nodes by path, changes a copy of a group or split, lets set_node rebuild the splits above
 * it, and ends in simplify. During a drag, update() picks the pane under the pointer from the
 * regions registered this frame and records a drop candidate together with the tabs that pane
 * shows. On release, _apply_drop checks both against the current tree and hands over to the same
 * static edits.
 */
#include "mosaro/ui/layout_controller.hpp"

#include <algorithm>
#include <cstdint>

#include <imgui.h>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/theme.hpp"

namespace mosaro {

std::string_view drop_kind_name(DropKind kind) noexcept { return kind == DropKind::Insert ? "insert" : "split"; }
std::string record_text(DropKind kind) { return quote_string(drop_kind_name(kind)); }

namespace {

[[noreturn]] void throw_non_split() { throw KeyError("Path enters non-split node"); }

// `ratio` limited to [0.05, 0.95]; the upper bound is tested first, so NaN gives 0.95.
double clamp_split_ratio(double ratio) noexcept {
    if (!(ratio < 0.95)) return 0.95;
    return ratio > 0.05 ? ratio : 0.05;
}

// `count` itself is a valid result: it is the insertion position behind the last element.
int clamp_index(std::int64_t index, std::size_t count) noexcept {
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(count)));
}

// The group without its tab at `i` (0 <= i < size), showing the tab shown
// before when that one stays, else the one that moved up into its place (or
// the new last one).
TabsNode without_tab(const TabsNode& group, std::size_t i) {
    TabsNode out;
    out.tabs.reserve(group.tabs.size() - 1);
    out.tabs.insert(out.tabs.end(), group.tabs.begin(), group.tabs.begin() + static_cast<std::ptrdiff_t>(i));
    out.tabs.insert(out.tabs.end(), group.tabs.begin() + static_cast<std::ptrdiff_t>(i) + 1, group.tabs.end());
    const auto removed = static_cast<std::int64_t>(i);
    // The index of the last tab after the removal. It is -1 when the group had one tab, and the
    // max below lifts that to 0.
    const auto last_after = static_cast<std::int64_t>(group.tabs.size()) - 2;
    std::int64_t a = group.active;
    // With three tabs and tab 2 shown, removing tab 0 gives 1, the same tab in its new place.
    // Removing tab 2 itself gives min(2, 1) = 1, the new last tab.
    if (a > removed) --a;
    else if (a == removed) a = std::min(a, last_after);
    out.active = static_cast<int>(std::max<std::int64_t>(0, a));
    out.clamp_active();
    return out;
}

// The source group and its tab index, when the guards let the tab out.
const TabsNode* movable_source(const LayoutNode& src_node, int src_index) {
    // The returned pointer points into the node that `src_node` holds, so callers keep that handle
    // in a local for as long as they use the group.
    const TabsNode* src = src_node.as_tabs();
    if (!src || src->tabs.empty()) return nullptr;
    if (src_index < 0 || static_cast<std::size_t>(src_index) >= src->tabs.size()) return nullptr;
    return src;
}

}  // namespace

// ------------------------------------------------------------------ tree operations

LayoutNode LayoutController::get_node(const LayoutNode& root, const NodePath& path) {
    std::optional<LayoutNode> node = node_at(root, path);
    if (!node) throw_non_split();
    return *std::move(node);
}

LayoutNode LayoutController::set_node(const LayoutNode& root, const NodePath& path, const LayoutNode& new_node) {
    // Walk down first, so that a failing path builds nothing; then rebuild
    // the splits on the way back up.
    std::vector<const SplitNode*> splits;
    splits.reserve(path.size());
    // Raw pointers suffice for the walk, because `root` keeps the nodes alive until the rebuild is
    // done.
    const LayoutNode* node = &root;
    for (PathStep step : path) {
        const SplitNode* split = node->as_split();
        if (!split) throw_non_split();
        splits.push_back(split);
        node = step == PathStep::First ? &split->first : &split->second;
    }
    LayoutNode out = new_node;
    // For the path {First, Second}, the new node first replaces the second child of the inner
    // split, and that split then becomes the first child of a new root. An empty path skips the
    // loop and gives `new_node` itself.
    for (std::size_t k = path.size(); k-- > 0;) {
        // The copy takes over axis, ratio and the sibling's handle; only the child on the path is
        // replaced, so the sibling's subtree stays shared.
        SplitNode copy = *splits[k];
        (path[k] == PathStep::First ? copy.first : copy.second) = std::move(out);
        out = std::move(copy);
    }
    return out;
}

bool LayoutController::is_empty_tabs(const LayoutNode& n) noexcept {
    const TabsNode* tabs = n.as_tabs();
    return tabs && tabs->tabs.empty();
}

// Works bottom-up, so a split whose children collapse to empty groups is itself seen as empty by
// its parent. An unchanged subtree comes back as the very node passed in, which the caller's
// is_same_node test relies on.
LayoutNode LayoutController::simplify(const LayoutNode& root) {
    if (const TabsNode* tabs = root.as_tabs()) {
        TabsNode clamped = *tabs;
        clamped.clamp_active();
        if (clamped.active == tabs->active) return root;
        return clamped;
    }
    // A node that is not a tab group is taken to be a split, so the pointer is not tested.
    const SplitNode& split = *root.as_split();
    LayoutNode a = simplify(split.first);
    LayoutNode b = simplify(split.second);
    const bool a_empty = is_empty_tabs(a);
    const bool b_empty = is_empty_tabs(b);
    if (a_empty && b_empty) return TabsNode{};
    if (a_empty) return b;
    if (b_empty) return a;
    // Reached with two non-empty children. Returning `root` here instead of an equal new split
    // keeps unchanged parts of the tree shared.
    if (a.is_same_node(split.first) && b.is_same_node(split.second)) return root;
    return SplitNode{.axis = split.axis, .ratio = split.ratio, .first = std::move(a), .second = std::move(b)};
}

LayoutNode LayoutController::set_active_tab(const LayoutNode& root, const NodePath& target_path, int index) {
    const LayoutNode n = get_node(root, target_path);
    const TabsNode* tabs = n.as_tabs();
    if (!tabs) return root;
    TabsNode copy = *tabs;
    // An empty group is handled apart because std::clamp requires its lower bound not to exceed
    // the upper one, which would be -1.
    copy.active = copy.tabs.empty() ? 0 : std::clamp(index, 0, static_cast<int>(copy.tabs.size()) - 1);
    // simplify covers the whole tree and may collapse splits elsewhere, so paths taken from `root`
    // need not fit the result.
    return simplify(set_node(root, target_path, copy));
}

LayoutNode LayoutController::resize_split(const LayoutNode& root, const NodePath& target_path, double ratio) {
    const LayoutNode n = get_node(root, target_path);
    const SplitNode* split = n.as_split();
    if (!split) return root;
    SplitNode copy = *split;
    copy.ratio = clamp_split_ratio(ratio);
    return simplify(set_node(root, target_path, copy));
}

LayoutNode LayoutController::move_tab(const LayoutNode& root, const MoveTab& args) {
    const LayoutNode src_node = get_node(root, args.src_path);
    const LayoutNode dst_node = get_node(root, args.dst_path);
    const TabsNode* src = movable_source(src_node, args.src_index);
    const TabsNode* dst = dst_node.as_tabs();
    if (!src || !dst) return root;

    const auto i = static_cast<std::size_t>(args.src_index);
    const Entity moved = src->tabs[i];
    TabsNode new_src = without_tab(*src, i);
    // Within one group the tab goes back into the shortened list. Moving tab 0 of [A, B, C] to
    // position 2 first leaves [B, C] and then gives [B, C, A].
    if (args.src_path == args.dst_path) {
        const int pos = clamp_index(args.dst_index, new_src.tabs.size());
        new_src.tabs.insert(new_src.tabs.begin() + pos, moved);
        new_src.active = pos;
        return simplify(set_node(root, args.src_path, new_src));
    }
    // The paths differ here, so the removal did not touch this group and the copy from the
    // original root is still current.
    TabsNode new_dst = *dst;
    const int pos = clamp_index(args.dst_index, new_dst.tabs.size());
    new_dst.tabs.insert(new_dst.tabs.begin() + pos, moved);
    new_dst.active = pos;
    new_dst.clamp_active();
    // The source first: both paths stay valid, the removal changes no shape.
    const LayoutNode with_src = set_node(root, args.src_path, new_src);
    // simplify has to wait until both groups are in place. If the source at {First} just lost its
    // only tab, simplifying earlier would make the destination the root, and its path {Second}
    // would then throw.
    return simplify(set_node(with_src, args.dst_path, new_dst));
}

LayoutNode LayoutController::split_drop_tab(const LayoutNode& root, const SplitDropTab& args) {
    const LayoutNode src_node = get_node(root, args.src_path);
    const TabsNode* src = movable_source(src_node, args.src_index);
    if (!src) return root;

    const auto i = static_cast<std::size_t>(args.src_index);
    TabsNode single{.tabs = {src->tabs[i]}, .active = 0};
    const LayoutNode intermediate = set_node(root, args.src_path, without_tab(*src, i));
    // Read after the removal, so that a tab dropped on an edge of its own pane splits what
    // remains: [A, B] with A dropped right becomes [B] beside [A]. If A was the only tab, the
    // target is an empty group, and simplify reduces the split to [A] again.
    LayoutNode target = get_node(intermediate, args.target_path);
    SplitNode split{.axis = args.axis, .ratio = clamp_split_ratio(args.ratio)};
    if (args.side == PathStep::First) {
        split.first = std::move(single);
        split.second = std::move(target);
    } else {
        split.first = std::move(target);
        split.second = std::move(single);
    }
    return simplify(set_node(intermediate, args.target_path, split));
}

LayoutNode LayoutController::close_tab(const LayoutNode& root, Entity tile_entity) {
    NodePath found_path;
    const TabsNode* found = nullptr;
    std::size_t found_index = 0;
    // The walker reuses a single path object, so the visitor copies it; the group pointer stays
    // valid because `root` owns the nodes.
    iter_paths(root, [&](const NodePath& path, const LayoutNode& node) {
        const TabsNode* tabs = node.as_tabs();
        if (!tabs) return false;
        auto it = std::find(tabs->tabs.begin(), tabs->tabs.end(), tile_entity);
        if (it == tabs->tabs.end()) return false;
        found_path = path;
        found = tabs;
        found_index = static_cast<std::size_t>(it - tabs->tabs.begin());
        return true;
    });
    if (!found) return root;
    return simplify(set_node(root, found_path, without_tab(*found, found_index)));
}

// ------------------------------------------------------------------ tab drag

void LayoutController::register_region(const TabsRegion& region) {
    if (_region_count < _regions.size()) _regions[_region_count] = region;  // reuses the slot's storage
    else _regions.push_back(region);
    ++_region_count;
}

std::optional<Entity> LayoutController::take_pending_active_tile_entity() noexcept {
    // Reads and clears in one step, so a second call gives nothing until another drop sets the
    // entity.
    return std::exchange(_pending_active_tile_entity, std::nullopt);
}

void LayoutController::maybe_start_drag(Entity tile_entity, std::string_view label, const NodePath& src_path,
                                        int src_index) {
    if (_drag) return;
    // IsMouseDragging knows only the mouse, not the item. This test ties the movement to the tab
    // button submitted last; without it, a drag begun elsewhere would pick up the first tab that
    // asks.
    if (!ImGui::IsItemActive()) return;
    if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left, static_cast<float>(_threshold_px))) return;
    _drag = DragState{.tile_entity = tile_entity, .label = std::string(label), .src_path = src_path,
                      .src_index = src_index};
}

void LayoutController::cancel_drag() noexcept {
    // The recorded target tabs belong to the drag's candidate, so both go together.
    _drag.reset();
    _drop_target_tabs.clear();
}

namespace {

ImU32 packed(double r, double g, double b, double a) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)));
}

ImVec2 vec(double x, double y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); }

// Where the tab is now: at its recorded place when it is still there, else
// elsewhere in the recorded pane, else in the first pane (walk order) that
// holds it.
std::optional<std::pair<NodePath, int>> find_tab(const LayoutNode& root, Entity e, const NodePath& path, int index) {
    // The recorded place is tried first, which matters when the same tile sits in more than one
    // tab. If a tab recorded at index 2 moved up because an earlier one closed, the search in the
    // same pane finds it at 1.
    if (std::optional<LayoutNode> node = node_at(root, path)) {
        if (const TabsNode* tabs = node->as_tabs()) {
            if (index >= 0 && static_cast<std::size_t>(index) < tabs->tabs.size() &&
                tabs->tabs[static_cast<std::size_t>(index)] == e)
                return std::pair{path, index};
            auto it = std::find(tabs->tabs.begin(), tabs->tabs.end(), e);
            if (it != tabs->tabs.end()) return std::pair{path, static_cast<int>(it - tabs->tabs.begin())};
        }
    }
    std::optional<std::pair<NodePath, int>> found;
    LayoutController::iter_paths(root, [&](const NodePath& p, const LayoutNode& n) {
        const TabsNode* tabs = n.as_tabs();
        if (!tabs) return false;
        auto it = std::find(tabs->tabs.begin(), tabs->tabs.end(), e);
        if (it == tabs->tabs.end()) return false;
        found = std::pair{p, static_cast<int>(it - tabs->tabs.begin())};
        return true;
    });
    return found;
}

}  // namespace

LayoutNode LayoutController::update(const Theme& theme, const LayoutNode& root) {
    if (!_drag) return root;

    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // The drag is taken out before the drop is applied, so it has ended even if applying
        // throws. The reset is needed because an optional that was moved from still counts as
        // engaged.
        const DragState drag = *std::move(_drag);
        _drag.reset();
        // _apply_drop compares the target with _drop_target_tabs, so that list may be cleared only
        // afterwards.
        LayoutNode out = _apply_drop(drag, root);
        _drop_target_tabs.clear();
        return out;
    }

    _draw_label(*_drag);

    const ImVec2 mouse = ImGui::GetMousePos();
    const double mx = mouse.x;
    const double my = mouse.y;
    const TabsRegion* target = nullptr;
    // The smallest region under the pointer wins when regions overlap, and the earlier registered
    // one on equal areas. The start value only has to exceed real pane areas.
    double best_area = 1e30;
    for (const TabsRegion& region : regions()) {
        if (!region.rect.contains(mx, my)) continue;
        const double area = region.rect.w * region.rect.h;
        if (area < best_area) {
            target = &region;
            best_area = area;
        }
    }
    if (!target) {
        // Forgets the last candidate, so that releasing the button outside the panes drops
        // nothing.
        _drag->drop.reset();
        _drop_target_tabs.clear();
        return root;
    }

    DropCandidate cand{.dst_path = target->path};
    // Tested before the zones, because the bar lies at the top of the pane and the pointer there
    // would otherwise fall into an edge band. `cand` defaults to Insert, so only the gap has to be
    // filled in.
    if (target->tabbar_rect.contains(mx, my)) {
        cand.dst_index = tab_insertion_index(target->tab_bounds, mx);
    } else {
        switch (drop_zone_from_point(mx, my, target->rect, 0.25)) {
            // The gap behind the last tab: a drop in the centre appends.
            case DropZone::Center: cand.dst_index = static_cast<int>(target->tab_entities.size()); break;
            case DropZone::Left: cand = {DropKind::Split, target->path, -1, Axis::X, PathStep::First}; break;
            case DropZone::Right: cand = {DropKind::Split, target->path, -1, Axis::X, PathStep::Second}; break;
            case DropZone::Top: cand = {DropKind::Split, target->path, -1, Axis::Y, PathStep::First}; break;
            case DropZone::Bottom: cand = {DropKind::Split, target->path, -1, Axis::Y, PathStep::Second}; break;
        }
    }
    _drag->drop = cand;
    // Copied, because the region's slot is overwritten when the next frame registers its panes,
    // while the list is needed on release.
    _drop_target_tabs = target->tab_entities;
    _draw_preview(theme, cand, *target);
    return root;
}

LayoutNode LayoutController::_apply_drop(const DragState& drag, const LayoutNode& root) {
    // There is no candidate when the pointer was over no pane at the last update, or when the
    // button went up before an update recorded one.
    if (!drag.drop) return root;
    const DropCandidate& drop = *drag.drop;

    // The tree may have changed since the candidate was recorded (a tile
    // closed, a tab activated, a new layout): find the tab again, and apply
    // the drop only onto the pane the user saw.
    const std::optional<std::pair<NodePath, int>> src =
        find_tab(root, drag.tile_entity, drag.src_path, drag.src_index);
    if (!src) return root;
    const std::optional<LayoutNode> dst = node_at(root, drop.dst_path);
    const TabsNode* dst_tabs = dst ? dst->as_tabs() : nullptr;
    // A path can still lead to a tab group after the tree changed, but to a different one.
    // Comparing the tabs, order included, catches that.
    if (!dst_tabs || dst_tabs->tabs != _drop_target_tabs) return root;

    const auto& [src_path, src_index] = *src;
    // Set only after the checks, so a cancelled drop reports no tile. A drop back into the tab's
    // own place does report it, since that activates the tab.
    _pending_active_tile_entity = drag.tile_entity;
    if (drop.kind == DropKind::Insert) {
        // Gaps src_index and src_index + 1 are the two sides of the dragged tab itself. For tab 1,
        // gaps 1 and 2 both leave the order as it is, so the tab is only activated.
        const bool same_pane = drop.dst_path == src_path;
        if (same_pane && (drop.dst_index == src_index || drop.dst_index == src_index + 1))
            return set_active_tab(root, src_path, src_index);
        // The candidate counts gaps among the tabs as drawn, the dragged one
        // included; move_tab counts them after it left.
        const int d = same_pane && drop.dst_index > src_index ? drop.dst_index - 1 : drop.dst_index;
        // Dragging A in [A, B, C] to gap 2 gives position 1 once A has left, and so [B, A, C].
        return move_tab(root, {.src_path = src_path, .src_index = src_index, .dst_path = drop.dst_path, .dst_index = d});
    }
    // The new group gets half of the target, although the preview marks only a quarter of it.
    return split_drop_tab(root, {.src_path = src_path,
                                 .src_index = src_index,
                                 .target_path = drop.dst_path,
                                 .axis = drop.axis,
                                 .ratio = 0.5,
                                 .side = drop.side});
}

void LayoutController::_draw_label(const DragState& drag) const {
    const ImVec2 mouse = ImGui::GetMousePos();
    const double mx = mouse.x;
    const double my = mouse.y;
    // `text` may view this string, so it has to live until the text has been drawn.
    const std::string number = drag.label.empty() ? std::to_string(drag.tile_entity) : std::string();
    const std::string_view text = drag.label.empty() ? std::string_view(number) : std::string_view(drag.label);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 p0 = vec(mx + 14.0, my + 14.0);
    // The 12 extra pixels are a padding of 6 on each side, which is why the text starts at 20 = 14
    // + 6. With the mouse at x = 100 and a text 50 wide, the box spans 114 to 176 and the text 120
    // to 170.
    const ImVec2 p1 = vec(mx + 14.0 + size.x + 12.0, my + 14.0 + size.y + 12.0);
    // The foreground list is drawn over the windows, so the label is not hidden behind pane
    // contents.
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(p0, p1, packed(0.08, 0.08, 0.08, 0.9), 4.0f);
    dl->AddRect(p0, p1, packed(0.2, 0.6, 1.0, 0.85), 4.0f);
    dl->AddText(vec(mx + 20.0, my + 20.0), packed(1.0, 1.0, 1.0, 1.0), text.data(), text.data() + text.size());
}

void LayoutController::_draw_preview(const Theme& theme, const DropCandidate& cand, const TabsRegion& target) const {
    const RGBA& accent = theme.accent;
    // Only the accent's colour is used; fixed alphas replace its own, so the pane stays visible
    // under the fill.
    const ImU32 col_fill = packed(accent.r, accent.g, accent.b, 0.18);
    const ImU32 col_border = packed(accent.r, accent.g, accent.b, 0.65);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    auto band = [&](const Rect& r) {
        dl->AddRectFilled(vec(r.x, r.y), vec(r.x + r.w, r.y + r.h), col_fill, 2.0f);
        dl->AddRect(vec(r.x, r.y), vec(r.x + r.w, r.y + r.h), col_border, 2.0f);
    };
    if (cand.kind == DropKind::Insert) {
        const Rect& bar = target.tabbar_rect;
        band(bar);
        const auto& bounds = target.tab_bounds;
        // The marker stands where the gap is: for tabs (0, 80) and (80, 160), gap 1 gives 80 and
        // gap 2 gives 160, the last tab's right edge. A bar without tabs gets it 8 pixels from the
        // left. Centre drops come through here too and mark the end of the bar.
        double xline = 0.0;
        if (bounds.empty()) xline = bar.x + 8.0;
        else if (cand.dst_index <= 0) xline = bounds.front().first;
        else if (static_cast<std::size_t>(cand.dst_index) >= bounds.size()) xline = bounds.back().second;
        else xline = bounds[static_cast<std::size_t>(cand.dst_index)].first;
        dl->AddLine(vec(xline, bar.y), vec(xline, bar.y + bar.h), col_border, 2.0f);
        return;
    }
    // The highlighted quarter: a constant of its own, though equal to the zone edge.
    constexpr double e = 0.25;
    // A pane 400 wide gets a left band from r.x and a right band from r.x + 300, each 100 wide;
    // Axis::Y does the same with the height.
    const Rect& r = target.rect;
    if (cand.side == PathStep::First && cand.axis == Axis::X) band(Rect{r.x, r.y, r.w * e, r.h});
    else if (cand.axis == Axis::X) band(Rect{r.x + r.w * (1.0 - e), r.y, r.w * e, r.h});
    else if (cand.side == PathStep::First) band(Rect{r.x, r.y, r.w, r.h * e});
    else band(Rect{r.x, r.y + r.h * (1.0 - e), r.w, r.h * e});
}

}  // namespace mosaro
