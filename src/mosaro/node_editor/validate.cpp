#include "mosaro/node_editor/validate.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mosaro/node_editor/id_index.hpp"

namespace mosaro {

namespace {

constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// A schema's ports by name, the later of two equal names winning: each
// distinct name gets a number below size(), in order of first appearance.
// Schemas have a handful of ports, which a linear search finds fastest; many
// get a hash map.
class PortsByName {
public:
    explicit PortsByName(const std::vector<PortSchema>& ports) {
        for (const PortSchema& p : ports) {
            auto it = std::find_if(_ports.begin(), _ports.end(), [&](const auto& e) { return e.first == p.name; });
            if (it != _ports.end()) it->second = &p;
            else _ports.emplace_back(p.name, &p);
        }
        if (_ports.size() > LINEAR_LIMIT)
            for (std::uint32_t i = 0; i < _ports.size(); ++i) _large.emplace(_ports[i].first, i);
    }

    // The number of `name`, or NONE.
    std::uint32_t find(std::string_view name) const {
        if (!_large.empty()) {
            auto it = _large.find(name);
            return it == _large.end() ? NONE : it->second;
        }
        for (std::uint32_t i = 0; i < _ports.size(); ++i)
            if (_ports[i].first == name) return i;
        return NONE;
    }
    const PortSchema& port(std::uint32_t number) const { return *_ports[number].second; }
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(_ports.size()); }

private:
    static constexpr std::size_t LINEAR_LIMIT = 16;
    std::vector<std::pair<std::string_view, const PortSchema*>> _ports;
    std::unordered_map<std::string_view, std::uint32_t> _large;
};

// A port of a node type met in the node pass.
struct PortInfo {
    const PortSchema* schema;
    std::uint32_t type;  // its NodeType
};

// A node type met in the node pass. Holding the definition keeps the ports the
// indexes point at alive, even if a hook replaces the registration meanwhile.
struct NodeType {
    NodeRegistry::DefinitionPtr def;
    PortsByName inputs;
    PortsByName outputs;
    std::uint32_t first_input = 0;   // port number of inputs.port(0); the others follow
    std::uint32_t first_output = 0;  // likewise for the outputs
    // The required inputs in schema order, by the number of their name.
    std::vector<std::pair<std::uint32_t, const PortSchema*>> required;
};

// The node types met in the node pass, by number, and their ports numbered
// in one table.
class NodeTypes {
public:
    // The number of the type `def` defines, added when first met.
    std::uint32_t number(const NodeRegistry::DefinitionPtr& def) {
        auto [it, added] = _numbers.try_emplace(def.get(), static_cast<std::uint32_t>(_types.size()));
        if (added) _add(def, it->second);
        return it->second;
    }
    const NodeType& operator[](std::uint32_t number) const { return _types[number]; }
    const PortInfo& port(std::uint32_t number) const { return _ports[number]; }

private:
    void _add(const NodeRegistry::DefinitionPtr& def, std::uint32_t number) {
        const NodeSchema& schema = def->schema;
        NodeType& t = _types.emplace_back(
            NodeType{.def = def, .inputs = PortsByName(schema.inputs), .outputs = PortsByName(schema.outputs)});
        t.first_input = static_cast<std::uint32_t>(_ports.size());
        for (std::uint32_t i = 0; i < t.inputs.size(); ++i) _ports.push_back({&t.inputs.port(i), number});
        t.first_output = static_cast<std::uint32_t>(_ports.size());
        for (std::uint32_t i = 0; i < t.outputs.size(); ++i) _ports.push_back({&t.outputs.port(i), number});
        for (const PortSchema& port : schema.inputs)
            if (!port.optional) t.required.emplace_back(t.inputs.find(port.name), &port);
    }

    std::deque<NodeType> _types;  // a deque: the ports point into its entries
    std::vector<PortInfo> _ports;
    std::unordered_map<const NodeDefinition*, std::uint32_t> _numbers;
};

// An attribute of a known port, by the slot of its node (its position in the
// node map) and the port's number in NodeTypes.
struct PortRef {
    std::uint32_t slot = 0;
    std::uint32_t port = 0;
};
using AttrIndex = detail::IdIndex<PortRef>;

// The node entry at `slot`, if the node map still has one there.
const std::pair<const std::int64_t, NodeInstance>* entry_at(const GraphState& st, std::size_t slot) {
    return st.nodes.slot(slot);
}

// The node under `id`, looked up afresh; `slot` is where it stood.
const NodeInstance* node_now(const GraphState& st, std::size_t slot, std::int64_t id) {
    if (const auto* entry = entry_at(st, slot); entry && entry->first == id) return &entry->second;
    return st.nodes.get(id);
}

// Links arrive in any order; their start attributes and source nodes lie
// anywhere in memory. Asking for them a few links ahead lets those cache misses
// overlap instead of stalling one after the other.
constexpr std::size_t LOOKAHEAD = 16;

}  // namespace

std::vector<GraphIssue> validate_graph(const NodeRegistry& reg, const GraphState& st) {
    std::vector<GraphIssue> issues;

    detail::IdIndexBuilder<std::uint8_t> link_ends;
    link_ends.reserve(st.links.size());
    for (const auto& entry : st.links) link_ends.add(entry.second.end_attr, 1);
    const detail::IdIndex<std::uint8_t> linked_inputs = link_ends.build();  // a set: the value is unused

    // One walk over the nodes: their issues, and every attribute of a known
    // port as a compact entry, so that the link pass reads flat tables only.
    const std::size_t n = st.nodes.slot_count();  // empty slots included
    std::vector<std::int64_t> keys(n);               // node id by slot
    detail::IdIndexBuilder<PortRef> ins, outs;  // attributes of the known input and output ports
    ins.reserve(2 * n);
    outs.reserve(n);
    NodeTypes types;
    // The attribute of each input name of the current node: valid where
    // `input_seen` holds the node's slot.
    std::vector<std::int64_t> input_attr;
    std::vector<std::uint32_t> input_seen;

    // Nodes of one type tend to come together; no hook runs in this pass, so
    // the registry cannot change under the cached lookup.
    const std::string* last_type = nullptr;
    std::uint32_t type = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
        detail::prefetch_nodes_ahead(st.nodes, pos);
        const auto* entry = st.nodes.slot(pos);
        if (!entry) continue;
        const auto& [node_id, node] = *entry;
        const auto slot = static_cast<std::uint32_t>(pos);
        keys[slot] = node_id;
        if (!last_type || *last_type != node.type) {
            NodeRegistry::DefinitionPtr def = reg.find(node.type);
            if (!def) {
                last_type = nullptr;
                issues.push_back(
                    {.code = "unknown_node_type", .message = "Unknown node type: " + node.type, .node_id = node_id});
                continue;
            }
            type = types.number(def);
            if (types[type].inputs.size() > input_seen.size()) {
                input_attr.resize(types[type].inputs.size());
                input_seen.resize(types[type].inputs.size(), NONE);
            }
            last_type = &node.type;
        }
        const NodeType& t = types[type];
        for (const auto& [name, attr] : node.in_attr) {
            const std::uint32_t i = t.inputs.find(name);
            if (i == NONE) continue;
            ins.add(attr, {slot, t.first_input + i});
            input_attr[i] = attr;
            input_seen[i] = slot;
        }
        for (const auto& [name, attr] : node.out_attr) {
            const std::uint32_t i = t.outputs.find(name);
            if (i == NONE) continue;
            outs.add(attr, {slot, t.first_output + i});
        }
        for (const auto& [i, port] : t.required) {
            if (input_seen[i] != slot || linked_inputs.contains(input_attr[i])) continue;
            issues.push_back({.code = "missing_input",
                              .message = "Missing required input: " + t.def->schema.label + "." + port->name,
                              .node_id = node_id});
        }
    }
    const AttrIndex in_index = ins.build();
    const AttrIndex out_index = outs.build();

    // Every link with both its ends looked up in one flat pass. Start
    // attributes lie anywhere in the output index: asking for them a few links
    // ahead lets those misses overlap.
    struct LinkEnds {
        std::int64_t link_id;
        std::size_t link_slot;  // where the link stands in the link map
        PortRef from, to;       // from.slot NONE: the link dangles
    };
    const auto resolve = [&](LinkEnds& ends, const Link& link) {
        const PortRef* src = out_index.find(link.start_attr);
        const PortRef* dst = in_index.find(link.end_attr);
        if (src && dst) {
            ends.from = *src;
            ends.to = *dst;
        } else {
            ends.from.slot = NONE;
        }
    };
    const std::size_t link_count = st.links.size();
    const std::size_t link_slots = st.links.slot_count();
    std::vector<LinkEnds> links;
    links.reserve(link_count);
    for (std::size_t s = 0; s < link_slots; ++s) {
        if (const auto* ahead = st.links.slot(s + LOOKAHEAD)) out_index.prefetch(ahead->second.start_attr);
        const auto* entry = st.links.slot(s);
        if (!entry) continue;
        resolve(links.emplace_back(LinkEnds{.link_id = entry->first, .link_slot = s}), entry->second);
    }

    // The pass walks the link map as it is. Until the first can_link hook runs,
    // the map and every indexed source node are as found above. After that, a
    // hook may have changed them: a link map with links added or removed cannot
    // be walked on (RuntimeError), each link is resolved again (the hook may
    // have redrawn it under its own id), and each source node is looked up
    // afresh (it may be gone, or of another type). Those reads land anywhere in
    // memory; they are asked for a few links ahead too. A hook that removes a
    // link and adds another changes the count of slots, or leaves a link not
    // yet walked out of the slot it was found in.
    const auto links_changed = [] { return RuntimeError("the graph's links changed during validation"); };
    bool hook_ran = false;
    for (std::size_t l = 0; l < link_count; ++l) {
        if (hook_ran) {
            if (l + LOOKAHEAD < link_count) {
                if (const auto* ahead = st.links.slot(links[l + LOOKAHEAD].link_slot)) {
                    out_index.prefetch(ahead->second.start_attr);
                    in_index.prefetch(ahead->second.end_attr);
                }
                const std::uint32_t slot = links[l + LOOKAHEAD].from.slot;
                if (slot != NONE) {
                    __builtin_prefetch(&keys[slot]);
                    st.nodes.prefetch_slot(slot);
                }
            }
            const auto* entry = st.links.slot(links[l].link_slot);
            // removed and added: as many links, other ones
            if (!entry || entry->first != links[l].link_id) throw links_changed();
            resolve(links[l], entry->second);
        }
        const std::int64_t link_id = links[l].link_id;
        if (links[l].from.slot == NONE) {
            issues.push_back({.code = "dangling_link", .message = "Link endpoint is missing.", .link_id = link_id});
            continue;
        }
        const PortRef from = links[l].from, to = links[l].to;
        const PortSchema& out_port = *types.port(from.port).schema;
        const PortSchema& in_port = *types.port(to.port).schema;

        const NodeDefinition* source_def = types[types.port(from.port).type].def.get();
        NodeRegistry::DefinitionPtr current;
        if (hook_ran) {
            const NodeInstance* source = node_now(st, from.slot, keys[from.slot]);
            current = source ? reg.find(source->type) : nullptr;
            source_def = current.get();
        }
        if (!source_def) {
            issues.push_back({.code = "unknown_node_type",
                              .message = "Unknown node type for link source.",
                              .node_id = keys[from.slot],
                              .link_id = link_id});
            continue;
        }

        bool accepted;
        if (source_def->can_link) {
            hook_ran = true;
            accepted = source_def->can_link(out_port, in_port);
            if (st.links.size() != link_count || st.links.slot_count() != link_slots) throw links_changed();
        } else {
            accepted = dtypes_compatible(out_port.dtype, in_port.dtype);
        }
        if (!accepted) {
            issues.push_back({.code = "dtype_mismatch",
                              .message = "DType mismatch: " + out_port.dtype + " -> " + in_port.dtype,
                              .node_id = keys[to.slot],
                              .link_id = link_id});
        }
    }
    return issues;
}

}  // namespace mosaro
