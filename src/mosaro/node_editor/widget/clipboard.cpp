// The selection clipboard: the selected nodes and the links among them, as a
// node-selection payload of JSON text, copied and pasted through Dear ImGui's
// clipboard.
//
// The payload (members in this order, two-space indentation, non-ASCII kept):
//   {"kind": "mosaro.node_editor.clipboard.v1",
//    "nodes": [{"id", "type", "label", "pos": [x, y] (floats), "params": {...}}, ...],
//    "links": [{"from": {"node", "port"}, "to": {"node", "port"}}, ...]}
// Node ids only tie link ends to node entries; ports go by name, and a paste
// takes new ids of every kind.

#include "mosaro/node_editor/widget/node_graph_editor.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/graph_io.hpp"

namespace mosaro {

namespace nc = node_canvas;

// ---------------------------------------------------------------------------
// Clipboard text

void NodeGraphEditor::_clipboard_set(const std::string& text) { ImGui::SetClipboardText(text.c_str()); }

std::string NodeGraphEditor::_clipboard_get() {
    const char* text = ImGui::GetClipboardText();
    return text ? std::string(text) : std::string();
}

// ---------------------------------------------------------------------------
// Copy

bool NodeGraphEditor::_copy_selected(const WidgetRenderContext& ctx, const NodeRegistry& reg, GraphState& st) {
    std::vector<std::int64_t> ids;
    for (const std::int64_t id : _selected_node_ids(ctx))
        if (st.nodes.contains(id)) ids.push_back(id);
    if (ids.empty()) {
        _set_status(ctx, "Copy: no nodes selected.");
        return false;
    }

    List nodes;
    nodes.reserve(ids.size());
    for (const std::int64_t id : ids) {
        const NodeInstance& node = *st.nodes.get(id);
        if (!reg.has(node.type)) {
            _set_status(ctx, "Copy failed: unknown node type '" + node.type + "'.");
            return false;
        }
        Dict entry;
        entry.reserve(5);
        entry.append_unchecked("id", Value(node.id));
        entry.append_unchecked("type", Value(node.type));
        entry.append_unchecked("label", Value(node.label));
        entry.append_unchecked("pos", Value(List{Value(node.pos[0]), Value(node.pos[1])}));
        entry.append_unchecked("params", Value(node.params));
        nodes.emplace_back(std::move(entry));
    }

    // Link ends go through the attribute index alone: a node of an
    // unregistered type elsewhere in the graph does not stop a copy.
    const std::unordered_set<std::int64_t> selected(ids.begin(), ids.end());
    auto end = [](const PortLookup& at) {
        return Value::dict({{"node", Value(at.node->id)}, {"port", Value(at.port)}});
    };
    List links;
    for (const auto& [link_id, link] : st.links) {
        const PortLookup from = _find_node_and_port(st, reg, link.start_attr);
        const PortLookup to = _find_node_and_port(st, reg, link.end_attr);
        if (!from || !to || from.dir != "out" || to.dir != "in") continue;
        if (!selected.contains(from.node->id) || !selected.contains(to.node->id)) continue;
        if (from.port.empty() || to.port.empty()) continue;
        links.push_back(Value::dict({{"from", end(from)}, {"to", end(to)}}));
    }

    const std::size_t node_count = nodes.size(), link_count = links.size();
    Dict payload;
    payload.append_unchecked("kind", Value(CLIPBOARD_KIND));
    payload.append_unchecked("nodes", Value(std::move(nodes)));
    payload.append_unchecked("links", Value(std::move(links)));
    std::string text;
    try {
        text = dumps_json(Value(std::move(payload)), {.indent = 2, .sort_keys = false});
    } catch (const Error& e) {
        // A text that is not UTF-8, a value with no JSON form, nesting too deep.
        _set_status(ctx, std::string("Copy failed: ") + e.what());
        return false;
    }
    _clipboard_set(text);
    _set_status(ctx, "Copied " + std::to_string(node_count) + " node(s), " + std::to_string(link_count) +
                         " link(s) to clipboard.");
    _state(ctx).set(_op_key(ctx, "paste_count"), Value(0));
    return true;
}

// ---------------------------------------------------------------------------
// Paste
//
// The clipboard is outside input. Every entry is read completely before the
// graph changes; an entry that cannot be used is passed over whole.

namespace {

constexpr std::int64_t MAX_PAYLOAD_ID = std::int64_t{1} << 53;

// A node id in a payload: an integer in [1, 2^53], or a finite float cut
// toward zero into that range. Anything else (text, true, null, 1e300): none.
std::optional<std::int64_t> payload_id(const Value* v) {
    if (!v) return std::nullopt;
    if (v->is_int()) {
        const std::int64_t id = v->as_int();
        if (id >= 1 && id <= MAX_PAYLOAD_ID) return id;
        return std::nullopt;
    }
    if (v->is_float()) {
        const double d = std::trunc(v->as_float());
        if (std::isfinite(d) && d >= 1.0 && d <= static_cast<double>(MAX_PAYLOAD_ID))
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// A name in a payload: a string as it is, another value in its text form, "" when absent.
std::string payload_text(const Value* v) {
    if (!v) return {};
    return v->is_string() ? v->as_string() : to_text(*v);
}

// A coordinate plus the paste offset, kept only when the canvas can hold it
// (a finite float).
std::optional<double> payload_coordinate(const Value& v, double offset) {
    if (!v.is_number()) return std::nullopt;
    const double c = (v.is_int() ? static_cast<double>(v.as_int()) : v.as_float()) + offset;
    if (!std::isfinite(c) || std::fabs(c) > static_cast<double>(FLT_MAX)) return std::nullopt;
    return c;
}

// One usable node entry.
struct PastedNode {
    std::int64_t old_id = 0;
    NodeRegistry::DefinitionPtr def;
    std::optional<std::string> label;  // none: the schema's
    const Value* params = nullptr;     // none: an empty map; a dict: its copy; else the creation params
    std::array<double, 2> pos{0.0, 0.0};
};

std::optional<PastedNode> read_node_entry(const Value& item, const NodeRegistry& reg, double offset) {
    if (!item.is_dict()) return std::nullopt;
    PastedNode out;
    const std::optional<std::int64_t> id = payload_id(item.find("id"));
    if (!id) return std::nullopt;
    out.old_id = *id;
    const std::string type = payload_text(item.find("type"));
    if (type.empty()) return std::nullopt;
    out.def = reg.find(type);
    if (!out.def) return std::nullopt;
    if (const Value* label = item.find("label")) out.label = payload_text(label);
    out.params = item.find("params");
    out.pos = {offset, offset};
    if (const Value* pos = item.find("pos"); pos && pos->is_list() && pos->size() == 2) {
        const auto x = payload_coordinate(pos->at(std::size_t{0}), offset);
        const auto y = payload_coordinate(pos->at(std::size_t{1}), offset);
        if (!x || !y) return std::nullopt;
        out.pos = {*x, *y};
    }
    return out;
}

// One end of a link entry: the clipboard's node id and the port name.
struct LinkEnd {
    std::int64_t old_id = 0;
    std::string port;
};

std::optional<LinkEnd> read_link_end(const Value* end) {
    if (!end || !end->is_dict()) return std::nullopt;
    const std::optional<std::int64_t> id = payload_id(end->find("node"));
    if (!id) return std::nullopt;
    std::string port = payload_text(end->find("port"));
    if (port.empty()) return std::nullopt;
    return LinkEnd{*id, std::move(port)};
}

}  // namespace

std::size_t NodeGraphEditor::_paste_from_clipboard(const WidgetRenderContext& ctx, const NodeRegistry& reg,
                                                   GraphState& st) {
    const std::string text = _clipboard_get();
    if (strip(text).empty()) {
        _set_status(ctx, "Paste: clipboard empty.");
        return 0;
    }
    Value payload;
    try {
        payload = parse_json(text);
    } catch (const Error&) {
        payload = Value();  // not JSON, nested too deep, a number beyond 64 bits
    }
    const Value* kind = payload.is_dict() ? payload.find("kind") : nullptr;
    if (!kind || !kind->is_string() || kind->as_string() != CLIPBOARD_KIND) {
        _set_status(ctx, "Paste: clipboard is not a node selection payload.");
        return 0;
    }
    const Value* node_items = payload.find("nodes");
    if (!node_items || !node_items->is_list() || node_items->size() == 0) {
        _set_status(ctx, "Paste: no nodes in clipboard.");
        return 0;
    }
    const Value* link_items = payload.find("links");
    if (link_items && !link_items->is_list()) link_items = nullptr;
    if (node_items->size() > PASTE_MAX_ENTRIES || (link_items && link_items->size() > PASTE_MAX_ENTRIES)) {
        _set_status(ctx, "Paste: too many entries in clipboard (at most " + std::to_string(PASTE_MAX_ENTRIES) +
                             " nodes and " + std::to_string(PASTE_MAX_ENTRIES) + " links).");
        return 0;
    }

    const std::string count_key = _op_key(ctx, "paste_count");
    const Value* stored_count = _state(ctx).find(count_key);
    std::int64_t k = 1;
    if (stored_count && stored_count->is_int() && stored_count->as_int() < std::numeric_limits<std::int64_t>::max())
        k = stored_count->as_int() + 1;
    const double offset = 40.0 * static_cast<double>(k);

    std::vector<PastedNode> entries;
    entries.reserve(node_items->size());
    for (const Value& item : node_items->as_list())
        if (auto entry = read_node_entry(item, reg, offset)) entries.push_back(std::move(*entry));
    std::vector<std::pair<LinkEnd, LinkEnd>> link_entries;
    if (link_items) {
        for (const Value& item : link_items->as_list()) {
            if (!item.is_dict()) continue;
            std::optional<LinkEnd> from = read_link_end(item.find("from"));
            std::optional<LinkEnd> to = read_link_end(item.find("to"));
            if (from && to) link_entries.emplace_back(std::move(*from), std::move(*to));
        }
    }

    // What the editor takes in it must be able to save: a payload wraps
    // parameters in fewer containers than a graph file does.
    for (const PastedNode& entry : entries) {
        if (!entry.params || !entry.params->is_dict()) continue;
        for (const auto& [name, value] : entry.params->as_dict()) {
            if (!param_too_deep(value)) continue;
            _set_status(ctx, "Paste: parameters nested deeper than " + std::to_string(PARAM_MAX_DEPTH) +
                                 " levels cannot be saved.");
            return 0;
        }
    }

    // The ids the paste will take, counted on the nodes as their types make
    // them, must all reach the canvas: checked before anything changes.
    NewIds adds{.nodes = entries.size()};
    std::unordered_map<std::int64_t, const NodeSchema*> schema_of;  // clipboard id -> the later entry's type
    for (const PastedNode& entry : entries) {
        adds.attrs += _port_count(entry.def->schema);
        schema_of.insert_or_assign(entry.old_id, &entry.def->schema);
    }
    for (const auto& [from, to] : link_entries) {
        const auto src = schema_of.find(from.old_id), dst = schema_of.find(to.old_id);
        if (src != schema_of.end() && dst != schema_of.end() && _port_schema_by_name(*src->second, "out", from.port) &&
            _port_schema_by_name(*dst->second, "in", to.port))
            ++adds.links;
    }
    if (_refuse_beyond_canvas(ctx, st, adds, "Paste: ")) return 0;
    _state(ctx).set(count_key, Value(k));

    // Nodes. An on_create hook that fails ends the paste there; the nodes
    // made before it stay, uncommitted.
    std::vector<std::int64_t> new_ids;
    new_ids.reserve(entries.size());
    std::unordered_map<std::int64_t, std::int64_t> id_map;
    for (const PastedNode& entry : entries) {
        NodeInstance& node = _alloc_node(st, *entry.def);
        node.label = entry.label ? *entry.label : entry.def->schema.label;
        if (!entry.params)
            node.params = Dict();
        else if (entry.params->is_dict())
            node.params = entry.params->as_dict();
        node.pos = entry.pos;
        id_map.insert_or_assign(entry.old_id, node.id);
        new_ids.push_back(node.id);
    }
    const std::shared_ptr<IdSet> applied = _find_entry<IdSet>(ctx, _pos_applied_key(ctx));
    for (const std::int64_t id : new_ids) {
        const NodeInstance& node = *st.nodes.get(id);
        nc::SetNodeGridSpacePos(_require_canvas_node_id(id),
                                ImVec2(static_cast<float>(node.pos[0]), static_cast<float>(node.pos[1])));
        if (applied) applied->insert(id);
    }

    // Links. Their input ends belong to nodes of this paste, so the
    // single-input rule can only take back a link of this paste: they are
    // settled among themselves first and entered once, the survivors in
    // entry order with the ids they were given.
    struct Made {
        Link link;
        bool kept = true;
    };
    std::vector<Made> made;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> into;  // input attribute -> made links
    for (const auto& [from, to] : link_entries) {
        const auto src_id = id_map.find(from.old_id), dst_id = id_map.find(to.old_id);
        if (src_id == id_map.end() || dst_id == id_map.end()) continue;
        const NodeInstance* src = st.nodes.get(src_id->second);
        const NodeInstance* dst = st.nodes.get(dst_id->second);
        if (!src || !dst) continue;
        const std::int64_t* out_attr = src->out_attr.get(from.port);
        const std::int64_t* in_attr = dst->in_attr.get(to.port);
        if (!out_attr || !in_attr) continue;
        const NodeRegistry::DefinitionPtr dst_def = reg.find(dst->type);
        const PortSchema* in_port = dst_def ? _port_schema_by_name(dst_def->schema, "in", to.port) : nullptr;
        std::vector<std::size_t>& earlier = into[*in_attr];
        if (!in_port || !in_port->multiple) {
            for (const std::size_t i : earlier) made[i].kept = false;
            earlier.clear();
        }
        // The first id is past every stored one; the later ones, past it,
        // need no look at the stored links again.
        const std::int64_t lid = made.empty() ? _new_link_id(st) : st.take_link_id();
        earlier.push_back(made.size());
        made.push_back({Link{.id = lid, .start_attr = *out_attr, .end_attr = *in_attr}});
    }
    std::size_t link_count = 0;
    for (const Made& m : made) {
        if (!m.kept) continue;
        st.links.insert_or_assign(m.link.id, m.link);
        ++link_count;
    }

    nc::ClearNodeSelection();
    for (const std::int64_t id : new_ids) nc::SelectNode(_require_canvas_node_id(id));
    _set_selected_node_ids(ctx, new_ids);
    _set_status(ctx, "Pasted " + std::to_string(new_ids.size()) + " node(s), " + std::to_string(link_count) +
                         " link(s).");
    return new_ids.size();
}

}  // namespace mosaro
