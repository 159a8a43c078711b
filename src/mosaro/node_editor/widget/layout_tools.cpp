// Layout operations: arrange (the tools popup), align and distribute (the
// canvas menu), writing positions, snapping to the grid.
//
// The three ways of lining nodes up share one piece of arithmetic
// (arrange_entries); they differ only in how many nodes they need, what they
// do with fewer, and whether they commit.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"

namespace mosaro {

namespace nc = node_canvas;

namespace {

enum class Axis { X = 0, Y = 1 };
// Where the nodes go on the axis: all to the smallest, largest or mean
// coordinate, or spread evenly between the smallest and the largest.
enum class Target { Min, Max, Mean, Spread };

struct Layout {
    Axis axis;
    Target target;
};

struct Entry {
    std::int64_t id;
    std::array<double, 2> pos;
};

template <std::size_t N>
std::optional<Layout> find_layout(const std::pair<std::string_view, Layout> (&table)[N], std::string_view name) {
    for (const auto& [key, layout] : table)
        if (key == name) return layout;
    return std::nullopt;
}

constexpr std::pair<std::string_view, Layout> ARRANGE_MODES[] = {
    {"align_left", {Axis::X, Target::Min}},     {"align_right", {Axis::X, Target::Max}},
    {"align_top", {Axis::Y, Target::Min}},      {"align_bottom", {Axis::Y, Target::Max}},
    {"distribute_x", {Axis::X, Target::Spread}}, {"distribute_y", {Axis::Y, Target::Spread}},
};
constexpr std::pair<std::string_view, Layout> ALIGN_MODES[] = {
    {"left", {Axis::X, Target::Min}},      {"right", {Axis::X, Target::Max}},
    {"top", {Axis::Y, Target::Min}},       {"bottom", {Axis::Y, Target::Max}},
    {"center_x", {Axis::X, Target::Mean}}, {"center_y", {Axis::Y, Target::Mean}},
};
constexpr std::pair<std::string_view, Layout> DISTRIBUTE_AXES[] = {
    {"x", {Axis::X, Target::Spread}},
    {"y", {Axis::Y, Target::Spread}},
};

// The nodes of ids that st holds, in the order of ids, repeats kept.
std::vector<Entry> entries_of(const GraphState& st, std::span<const std::int64_t> ids) {
    std::vector<Entry> entries;
    entries.reserve(ids.size());
    for (const std::int64_t id : ids)
        if (const NodeInstance* node = st.nodes.get(id)) entries.push_back({id, node->pos});
    return entries;
}

// Moves the entries on the layout's axis, leaving the other coordinate.
// Spreading sorts the entries first (stably, so equal coordinates keep their
// order) and places the i-th at first + step * i, the last one included;
// fewer than three entries are left as they are. The entries come back in
// the order their positions are to be written: a node listed twice ends
// where its later entry says.
void arrange_entries(std::vector<Entry>& entries, Layout layout) {
    if (entries.empty()) return;
    const auto a = static_cast<std::size_t>(layout.axis);
    auto coord = [a](const Entry& e) { return e.pos[a]; };
    double target = 0.0;
    switch (layout.target) {
        case Target::Min:
            target = coord(*std::min_element(entries.begin(), entries.end(),
                                             [&](const Entry& l, const Entry& r) { return coord(l) < coord(r); }));
            break;
        case Target::Max:
            target = coord(*std::max_element(entries.begin(), entries.end(),
                                             [&](const Entry& l, const Entry& r) { return coord(l) < coord(r); }));
            break;
        case Target::Mean:
            for (const Entry& e : entries) target += coord(e);
            target /= static_cast<double>(entries.size());
            break;
        case Target::Spread: {
            const std::size_t n = entries.size();
            if (n < 3) return;
            std::stable_sort(entries.begin(), entries.end(),
                             [&](const Entry& l, const Entry& r) { return coord(l) < coord(r); });
            const double first = coord(entries.front());
            const double step = (coord(entries.back()) - first) / static_cast<double>(n - 1);
            for (std::size_t i = 0; i < n; ++i) entries[i].pos[a] = first + step * static_cast<double>(i);
            return;
        }
    }
    for (Entry& e : entries) e.pos[a] = target;
}

// Each node at the position of its last entry, keyed in the order of first entries.
OrderedMap<std::int64_t, std::array<double, 2>> positions_of(const std::vector<Entry>& entries) {
    OrderedMap<std::int64_t, std::array<double, 2>> positions;
    for (const Entry& e : entries) positions.insert_or_assign(e.id, e.pos);
    return positions;
}

// The new positions of the nodes of ids under a layout; none when there is no
// layout or fewer than `least` nodes.
std::optional<OrderedMap<std::int64_t, std::array<double, 2>>> arranged_positions(
    const GraphState& st, std::span<const std::int64_t> ids, const std::optional<Layout>& layout, std::size_t least) {
    std::vector<Entry> entries = entries_of(st, ids);
    if (entries.size() < least || !layout) return std::nullopt;
    arrange_entries(entries, *layout);
    return positions_of(entries);
}

// Puts a node on the current canvas; an id the canvas cannot hold (beyond
// its int ids) is never drawn there, so it has no place to set.
void place_on_canvas(std::int64_t id, const std::array<double, 2>& pos) {
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max()) return;
    nc::SetNodeGridSpacePos(static_cast<int>(id), ImVec2(static_cast<float>(pos[0]), static_cast<float>(pos[1])));
}

// c on the grid of the given step: the nearest multiple, halves to even.
double snap(double c, double step) {
    const double q = c / step;
    if (std::isnan(q)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(q)) throw OverflowError("cannot convert float infinity to integer");
    // nearbyint rounds halves to even in the default rounding mode; adding
    // +0.0 turns a -0.0 (from -0.5) into the unsigned zero of a whole number.
    return std::nearbyint(q) * step + 0.0;
}

}  // namespace

void NodeGraphEditor::_arrange_selected(const WidgetRenderContext& ctx, GraphState& st, std::string_view mode) {
    const std::vector<std::int64_t> selected = _selected_node_ids(ctx);
    std::vector<Entry> entries = entries_of(st, selected);
    if (entries.size() < 2) {
        _set_status(ctx, "Arrange needs at least 2 selected nodes.");
        return;
    }
    const std::optional<Layout> layout = find_layout(ARRANGE_MODES, mode);
    if (!layout) throw ValueError("Unknown arrange mode: " + std::string(mode));
    arrange_entries(entries, *layout);
    for (const Entry& e : entries) st.nodes.get(e.id)->pos = e.pos;

    const CurrentCanvas canvas(_imnodes_ctx(ctx).get());
    for (const std::int64_t id : selected)
        if (const NodeInstance* node = st.nodes.get(id)) place_on_canvas(id, node->pos);
    _request_redraw(ctx);
    _commit(ctx, st);
}

void NodeGraphEditor::_align_selected(const WidgetRenderContext& ctx, GraphState& st,
                                      std::span<const std::int64_t> node_ids, std::string_view mode) {
    if (const auto positions = arranged_positions(st, node_ids, find_layout(ALIGN_MODES, mode), 2))
        _set_node_positions(ctx, st, *positions);
}

void NodeGraphEditor::_distribute_selected(const WidgetRenderContext& ctx, GraphState& st,
                                           std::span<const std::int64_t> node_ids, std::string_view axis) {
    if (const auto positions = arranged_positions(st, node_ids, find_layout(DISTRIBUTE_AXES, axis), 3))
        _set_node_positions(ctx, st, *positions);
}

void NodeGraphEditor::_set_node_positions(const WidgetRenderContext& ctx, GraphState& st,
                                          const NodePositions& positions) {
    const CurrentCanvas canvas(_imnodes_ctx(ctx).get());
    for (const auto& [id, pos] : positions) {
        NodeInstance* node = st.nodes.get(id);
        if (!node) continue;
        node->pos = pos;
        place_on_canvas(id, pos);
    }
}

void NodeGraphEditor::_snap_nodes_to_grid(const WidgetRenderContext& ctx, GraphState& st,
                                          std::span<const std::int64_t> node_ids) {
    const CurrentCanvas canvas(_imnodes_ctx(ctx).get());
    double step = nc::GetStyle().GridSpacing;
    if (step <= 0.0) step = 24.0;
    for (const std::int64_t id : node_ids) {
        NodeInstance* node = st.nodes.get(id);
        if (!node) continue;
        const std::array<double, 2> snapped{snap(node->pos[0], step), snap(node->pos[1], step)};
        node->pos = snapped;
        place_on_canvas(id, snapped);
    }
}

}  // namespace mosaro
