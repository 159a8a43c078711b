// Graph editing: fresh ids, node allocation and spawning, removal, deletion
// of the selection, disconnection, and reroute insertion on a link.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mosaro/core/errors.hpp"

namespace mosaro {

namespace nc = node_canvas;

// ---------------------------------------------------------------------------
// Ids

std::int64_t NodeGraphEditor::_take_node_id(GraphState& st) {
    // The counter alone is not trusted: a stored node may already hold the id it hands out, and
    // reusing it would overwrite that node. With the counter at 5 and nodes 5 and 6 stored, the
    // result is 7.
    std::int64_t id = st.take_node_id();
    while (st.nodes.contains(id)) id = st.take_node_id();
    return id;
}

// Freedom is judged by the two attribute indexes, not by the nodes, so they must match the graph
// before this is called. The ports of a node still being built are not indexed yet; their ids
// differ only because the counter moves on with each take.
std::int64_t NodeGraphEditor::_take_attr_id(GraphState& st) const {
    std::int64_t id = st.take_attr_id();
    while (_attr_in_idx.contains(id) || _attr_out_idx.contains(id)) id = st.take_attr_id();
    return id;
}

namespace {

std::string beyond_canvas(std::string_view kind, std::int64_t id) {
    return std::string(kind) + " id " + std::to_string(id) + " is beyond the canvas's id range";
}

// The first and the last of n (> 0) ids taken one after another from counter
// up, passing over those `used` names, as the editor's takes hand them out.
// The walk stops at the first id beyond int, which is then the last.
template <class Used>
std::pair<std::int64_t, std::int64_t> free_id_span(std::int64_t counter, std::size_t n, Used&& used) {
    // With counter 5, n 3 and id 6 in use, the walk takes 5, 7 and 8 and returns {5, 8}. An n of
    // zero would wrap at the decrement, so callers must rule it out.
    std::optional<std::int64_t> first;
    for (std::int64_t id = counter;; ++id) {
        // Tested before `used`, so the walk ends at INT_MAX + 1 at the latest when it starts in
        // range. If no free id was met by then, both ends are the id beyond the range.
        if (id > INT_MAX) return {first.value_or(id), id};
        if (used(id)) continue;
        if (!first) first = id;
        if (--n == 0) return {*first, id};
    }
}

}  // namespace

// The throwing form of _canvas_id, for places that cannot go on without a canvas id.
int NodeGraphEditor::_require_canvas_node_id(std::int64_t node_id) {
    if (const auto id = _canvas_id(node_id)) return *id;
    throw OverflowError(beyond_canvas("node", node_id));
}

// One attribute id per port, which is what _alloc_node takes for a node of this schema.
std::size_t NodeGraphEditor::_port_count(const NodeSchema& schema) noexcept {
    return schema.inputs.size() + schema.outputs.size();
}

// Foretells the ids that the additions would take without taking them, so a refusal leaves the
// counters and the graph as they were. None means that all of them fit; otherwise the text names
// the first kind that does not, in the order node, attribute, link.
std::optional<std::string> NodeGraphEditor::_canvas_ids_refusal(const GraphState& st, const NewIds& adds) const {
    const auto check = [](std::string_view kind, std::int64_t counter, std::size_t n,
                          auto&& used) -> std::optional<std::string> {
        if (n == 0) return std::nullopt;
        const auto [first, last] = free_id_span(counter, n, used);
        // Ids are handed out in rising order, so if both ends are within int, everything between
        // them is too.
        if (first < INT_MIN) return beyond_canvas(kind, first);
        if (last > INT_MAX) return beyond_canvas(kind, last);
        return std::nullopt;
    };
    if (auto refusal = check("node", st.next_node_id, adds.nodes, [&](std::int64_t id) { return st.nodes.contains(id); }))
        return refusal;
    // The same two indexes that _take_attr_id consults, so the forecast and the later takes pass
    // over the same ids.
    if (auto refusal = check("attribute", st.next_attr_id, adds.attrs, [&](std::int64_t id) {
            return _attr_in_idx.contains(id) || _attr_out_idx.contains(id);
        }))
        return refusal;
    if (adds.links == 0) return std::nullopt;
    // Link ids follow one another from the counter, or from past the highest
    // stored id when the counter fell behind it (_new_link_id).
    std::int64_t first = st.next_link_id;
    // With the counter at 3 and links 2, 7 and 9 stored, first goes to 8 and then to 10. At the
    // top of the 64-bit range it stays put instead of overflowing, and the next check refuses it.
    for (const auto& [id, link] : st.links)
        if (id >= first) first = id == std::numeric_limits<std::int64_t>::max() ? id : id + 1;
    if (first < INT_MIN || first > INT_MAX) return beyond_canvas("link", first);
    // Compared as a distance, so no sum can overflow: links is at least 1 here and first at most
    // INT_MAX. With first at INT_MAX, one link fits (0 > 0 is false) and two do not (1 > 0).
    if (adds.links - 1 > static_cast<std::size_t>(INT_MAX - first))
        return beyond_canvas("link", std::int64_t{INT_MAX} + 1);
    return std::nullopt;
}

void NodeGraphEditor::_check_canvas_ids(const GraphState& st, const NewIds& adds) const {
    if (std::optional<std::string> refusal = _canvas_ids_refusal(st, adds)) throw OverflowError(std::move(*refusal));
}

// True means refused, with the reason already in the status line, so the caller only has to
// return. `what` is the lead-in and must bring its own separator, as "Add node failed: " does.
bool NodeGraphEditor::_refuse_beyond_canvas(const WidgetRenderContext& ctx, const GraphState& st, const NewIds& adds,
                                            std::string_view what) {
    std::optional<std::string> refusal = _canvas_ids_refusal(st, adds);
    if (!refusal) return false;
    _set_status(ctx, std::string(what) + *refusal + ".");
    return true;
}

std::size_t NodeGraphEditor::_erase_links_if(GraphState& st, const std::function<bool(const Link&)>& doomed) {
    // One rebuild instead of one erase per link: an erase re-indexes the whole map.
    OrderedMap<std::int64_t, Link> kept;
    kept.reserve(st.links.size());
    std::size_t removed = 0;
    for (const auto& [id, link] : st.links) {
        if (doomed(link))
            ++removed;
        else
            kept.append_unchecked(id, link);
    }
    // When nothing matched, the graph's map is left alone and the copy is dropped. Otherwise the
    // survivors keep their order and ids.
    if (removed) st.links = std::move(kept);
    return removed;
}

// ---------------------------------------------------------------------------
// Allocation and spawning

NodeInstance& NodeGraphEditor::_alloc_node(GraphState& st, const NodeDefinition& node_def) {
    const NodeSchema& schema = node_def.schema;
    // Checked before the first take, so an allocation that is refused uses up no ids.
    _check_canvas_ids(st, {.nodes = 1, .attrs = _port_count(schema)});
    NodeInstance node{.id = _take_node_id(st), .type = schema.type, .label = schema.label};
    for (const PortSchema& port : schema.inputs) node.in_attr.insert_or_assign(port.name, _take_attr_id(st));
    for (const PortSchema& port : schema.outputs) node.out_attr.insert_or_assign(port.name, _take_attr_id(st));
    for (const ParamSchema& param : schema.params) node.params.insert_or_assign(param.name, param.default_value);
    // The hook sees the node with its ids and default parameters in place, but before it is in the
    // graph. If it throws, neither the map nor the attribute indexes hold a half-made node; only
    // the ids taken are spent.
    if (node_def.on_create) node_def.on_create(node);
    // Read after the hook and before the move, so the key is the id the node carries when it is
    // stored.
    const std::int64_t id = node.id;
    NodeInstance& stored = st.nodes.insert_or_assign(id, std::move(node));
    _index_node_attrs(stored);
    return stored;
}

NodeInstance* NodeGraphEditor::_spawn_node_at(const WidgetRenderContext& ctx, GraphState& st,
                                              const NodeDefinition& node_def, const SpawnOptions& opts) {
    const auto [x, y] = opts.screen_pos;
    // Asked here first so that the user gets a status message; _alloc_node would throw
    // OverflowError for the same condition.
    if (_refuse_beyond_canvas(ctx, st, {.nodes = 1, .attrs = _port_count(node_def.schema)}, "Add node failed: "))
        return nullptr;
    NodeInstance& node = _alloc_node(st, node_def);
    const int canvas_id = _require_canvas_node_id(node.id);
    nc::SetNodeScreenSpacePos(canvas_id, ImVec2(static_cast<float>(x), static_cast<float>(y)));
    // The grid position as the canvas holds it (float), so that the saved
    // position pushed back next frame leaves the node where it is.
    const std::optional<ImVec2> grid = nc::GetNodeGridSpacePos(canvas_id);
    node.pos = grid ? _vec2_xy(*grid) : std::array<double, 2>{0.0, 0.0};
    // The canvas selection and the stored one are set together, so that they name the same node.
    if (opts.select) {
        nc::ClearNodeSelection();
        nc::SelectNode(canvas_id);
        const std::int64_t selection[] = {node.id};
        _set_selected_node_ids(ctx, selection);
    }
    _record_recent(ctx, node.type);
    // A caller that passes commit = false has more edits to make and must commit and ask for the
    // redraw itself, as _insert_reroute_on_link does.
    if (opts.commit) {
        _commit(ctx, st);
        _request_redraw(ctx);
    }
    return &node;
}

// ---------------------------------------------------------------------------
// Removal, deletion, disconnection

void NodeGraphEditor::_remove_node(GraphState& st, std::int64_t node_id) {
    const std::int64_t ids[] = {node_id};
    _remove_nodes(st, ids);
}

void NodeGraphEditor::_remove_nodes(GraphState& st, std::span<const std::int64_t> node_ids) {
    std::unordered_set<std::int64_t> doomed, attrs;
    for (const std::int64_t id : node_ids) {
        const NodeInstance* node = st.nodes.get(id);
        // Unknown ids and repeats are skipped, so doomed holds only ids present in the map, which
        // keeps the size subtraction below from wrapping.
        if (!node || !doomed.insert(id).second) continue;
        _unindex_node_attrs(*node);
        // Links name attributes, not nodes, so the attribute ids have to be gathered while the
        // nodes still exist.
        for (const auto& [port, attr] : node->in_attr) attrs.insert(attr);
        for (const auto& [port, attr] : node->out_attr) attrs.insert(attr);
    }
    if (doomed.empty()) return;
    // Rebuilt rather than erased one by one: each erase re-indexes the map.
    OrderedMap<std::int64_t, NodeInstance> kept;
    kept.reserve(st.nodes.size() - doomed.size());
    // Survivors are moved out of the old map, so pointers and references to nodes taken before
    // this call must not be used after it.
    for (auto& [id, node] : st.nodes)
        if (!doomed.contains(id)) kept.append_unchecked(id, std::move(node));
    st.nodes = std::move(kept);
    _erase_links_if(st, [&](const Link& l) { return attrs.contains(l.start_attr) || attrs.contains(l.end_attr); });
}

void NodeGraphEditor::_delete_selected(const WidgetRenderContext& ctx, GraphState& st) {
    std::vector<std::int64_t> ids = _selected_node_ids(ctx);
    // Selected nodes take precedence: when there are any, selected links are left alone unless
    // they touch a deleted node. With nothing selected at all, no commit is made.
    if (!ids.empty()) {
        // Highest id first, each once.
        std::sort(ids.begin(), ids.end(), std::greater<>());
        // unique drops only neighbouring repeats, hence the sort first: 3, 7, 3 becomes 7, 3, 3
        // and then 7, 3.
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const std::int64_t id : ids) _cleanup_preview_textures(ctx, _node_texture_prefix(id));
        _remove_nodes(st, ids);
        _set_selected_node_ids(ctx, {});
        _request_redraw(ctx);
        _commit(ctx, st);
        return;
    }
    if (nc::NumSelectedLinks() > 0) {
        const std::vector<int> selected = nc::GetSelectedLinks();
        const std::unordered_set<std::int64_t> doomed(selected.begin(), selected.end());
        _erase_links_if(st, [&](const Link& l) { return doomed.contains(l.id); });
        _request_redraw(ctx);
        _commit(ctx, st);
    }
}

std::size_t NodeGraphEditor::_disconnect_node(GraphState& st, std::int64_t node_id) {
    return _disconnect_node(st, node_id, DisconnectSides{});
}

// Removes the links ending at the node's inputs, those starting at its outputs, or both, and
// returns how many went. The node stays, and committing is left to the caller.
std::size_t NodeGraphEditor::_disconnect_node(GraphState& st, std::int64_t node_id, DisconnectSides sides) {
    const NodeInstance* node = st.nodes.get(node_id);
    if (!node) return 0;
    std::unordered_set<std::int64_t> ins, outs;
    if (sides.inputs)
        for (const auto& [port, attr] : node->in_attr) ins.insert(attr);
    if (sides.outputs)
        for (const auto& [port, attr] : node->out_attr) outs.insert(attr);
    if (ins.empty() && outs.empty()) return 0;
    // Each link is tested once, so one that runs from the node back into itself counts as a single
    // removal.
    return _erase_links_if(st, [&](const Link& l) { return ins.contains(l.end_attr) || outs.contains(l.start_attr); });
}

// ---------------------------------------------------------------------------
// Reroute insertion

void NodeGraphEditor::_insert_reroute_on_link(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                              GraphState& st, std::int64_t link_id) {
    const Link* found = st.links.get(link_id);
    if (!found) {
        _set_status(ctx, "Unknown link: " + std::to_string(link_id));
        return;
    }
    // Copied because the stored link is erased below, while its two ends are still needed for the
    // new links.
    const Link link = *found;
    const std::string missing_end = "Insert reroute failed: missing endpoint node.";
    const PortLookup src = _find_node_and_port(st, reg, link.start_attr);
    const PortLookup dst = _find_node_and_port(st, reg, link.end_attr);
    if (!src || !dst) {
        _set_status(ctx, missing_end);
        return;
    }

    // Centres from the geometry the canvas drew; a node it does not know
    // has no place to measure from.
    auto centre = [](std::int64_t node_id) -> std::optional<std::array<double, 2>> {
        const std::optional<int> id = _canvas_id(node_id);
        if (!id) return std::nullopt;
        const std::optional<ImVec2> pos = nc::GetNodeScreenSpacePos(*id);
        const std::optional<ImVec2> size = nc::GetNodeDimensions(*id);
        if (!pos || !size) return std::nullopt;
        const auto [px, py] = _vec2_xy(*pos);
        const auto [w, h] = _vec2_xy(*size);
        return std::array<double, 2>{px + w * 0.5, py + h * 0.5};
    };
    const auto src_c = centre(src.node->id);
    const auto dst_c = centre(dst.node->id);
    if (!src_c || !dst_c) {
        _set_status(ctx, missing_end);
        return;
    }
    // The reroute goes halfway between the two centres: (100, 200) and (300, 400) give (200, 300).
    const std::array<double, 2> mid{((*src_c)[0] + (*dst_c)[0]) * 0.5, ((*src_c)[1] + (*dst_c)[1]) * 0.5};

    // A replaced "reroute" type without the two ports, or ids the canvas
    // cannot take, would leave a stray, unlinked node behind: refuse before
    // making anything.
    const NodeRegistry::DefinitionPtr def = reg.get("reroute");
    const char* const no_ports = "reroute node schema missing in/out attributes";
    if (!_port_schema_by_name(def->schema, "in", "in") || !_port_schema_by_name(def->schema, "out", "out"))
        throw RuntimeError(no_ports);
    // Counts the two links as well, which the check inside _spawn_node_at does not, so running out
    // of link ids is noticed before the node exists.
    if (_refuse_beyond_canvas(ctx, st, {.nodes = 1, .attrs = _port_count(def->schema), .links = 2},
                              "Insert reroute failed: "))
        return;

    const NodeInstance* rr = _spawn_node_at(ctx, st, *def, {.screen_pos = mid, .select = false, .commit = false});
    if (!rr) return;
    const std::int64_t rr_id = rr->id;
    const std::int64_t* rr_in = rr->in_attr.get("in");
    const std::int64_t* rr_out = rr->out_attr.get("out");
    // The schema was checked above, but the creation hook may have changed this node's attribute
    // maps, so the ports are looked up again on the node itself.
    if (!rr_in || *rr_in <= 0 || !rr_out || *rr_out <= 0) throw RuntimeError(no_ports);
    const std::int64_t in_attr = *rr_in, out_attr = *rr_out;

    st.links.erase(link_id);
    // Each link is stored before the next id is asked for, so the second request sees the first
    // link. If the old link ran from attribute 3 to 12 and the reroute has 20 and 21, the result
    // is 3 to 20 and 21 to 12.
    const std::int64_t lid1 = _new_link_id(st);
    st.links.insert_or_assign(lid1, Link{.id = lid1, .start_attr = link.start_attr, .end_attr = in_attr});
    const std::int64_t lid2 = _new_link_id(st);
    st.links.insert_or_assign(lid2, Link{.id = lid2, .start_attr = out_attr, .end_attr = link.end_attr});

    nc::ClearNodeSelection();
    nc::SelectNode(_require_canvas_node_id(rr_id));
    const std::int64_t selection[] = {rr_id};
    _set_selected_node_ids(ctx, selection);
    _request_redraw(ctx);
    // The only commit of the whole insertion, made once the node is in, the old link gone and both
    // new links stored, so no half-rewired graph is committed.
    _commit(ctx, st);
    _set_status(ctx, "Inserted reroute.");
}

}  // namespace mosaro
