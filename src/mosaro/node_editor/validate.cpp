#include "mosaro/node_editor/validate.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mosaro/node_editor/id_index.hpp"

namespace mosaro {

namespace {

// A schema's ports by name, the later of two equal names winning. Schemas have
// a handful of ports, which a linear search finds fastest; many get a hash map.
class PortsByName {
public:
    explicit PortsByName(const std::vector<PortSchema>& ports) {
        for (const PortSchema& p : ports) {
            auto it = std::find_if(_ports.begin(), _ports.end(), [&](const auto& e) { return e.first == p.name; });
            if (it != _ports.end()) it->second = &p;
            else _ports.emplace_back(p.name, &p);
        }
        if (_ports.size() > LINEAR_LIMIT) _large.insert(_ports.begin(), _ports.end());
    }

    const PortSchema* find(std::string_view name) const {
        if (!_large.empty()) {
            auto it = _large.find(name);
            return it == _large.end() ? nullptr : it->second;
        }
        for (const auto& [n, p] : _ports)
            if (n == name) return p;
        return nullptr;
    }

private:
    static constexpr std::size_t LINEAR_LIMIT = 16;
    std::vector<std::pair<std::string_view, const PortSchema*>> _ports;
    std::unordered_map<std::string_view, const PortSchema*> _large;
};

// A node type met in the node pass. Holding the definition keeps the ports the
// indexes point at alive, even if a hook replaces the registration meanwhile.
struct NodeType {
    NodeRegistry::DefinitionPtr def;
    PortsByName inputs;
    PortsByName outputs;
};

struct PortRef {
    const PortSchema* port = nullptr;
    std::uint32_t slot = 0;  // position of the owning node in the node map
    std::uint32_t type = 0;  // its NodeType
};
using AttrIndex = detail::IdIndex<PortRef>;

void index_attrs(AttrIndex& index, const OrderedMap<std::string, std::int64_t>& attrs, const PortsByName& ports,
                 PortRef ref) {
    for (const auto& [name, attr] : attrs) {
        if (const PortSchema* p = ports.find(name)) {
            ref.port = p;
            index.set(attr, ref);
        }
    }
}

// The node under `id`, looked up afresh; `slot` is where it stood.
const NodeInstance* node_now(const GraphState& st, std::size_t slot, std::int64_t id) {
    if (slot < st.nodes.size()) {
        const auto& entry = *(st.nodes.begin() + static_cast<std::ptrdiff_t>(slot));
        if (entry.first == id) return &entry.second;
    }
    return st.nodes.get(id);
}

}  // namespace

std::vector<GraphIssue> validate_graph(const NodeRegistry& reg, const GraphState& st) {
    std::vector<GraphIssue> issues;

    // Taken before any hook runs: a hook that changes the link map cannot
    // disturb the pass below.
    std::vector<Link> links;
    links.reserve(st.links.size());
    detail::IdSpan link_ends;
    for (const auto& [key, link] : st.links) {
        links.push_back(Link{.id = key, .start_attr = link.start_attr, .end_attr = link.end_attr});
        link_ends.add(link.end_attr);
    }
    detail::IdIndex<std::uint8_t> linked_inputs(link_ends);  // a set: the value is unused
    for (const Link& link : links) linked_inputs.set(link.end_attr, 1);

    detail::IdSpan in_attrs, out_attrs;
    for (const auto& entry : st.nodes) {
        for (const auto& kv : entry.second.in_attr) in_attrs.add(kv.second);
        for (const auto& kv : entry.second.out_attr) out_attrs.add(kv.second);
    }
    AttrIndex in_index(in_attrs), out_index(out_attrs);

    std::vector<std::int64_t> keys;  // node id by slot
    keys.reserve(st.nodes.size());
    std::deque<NodeType> types;
    std::unordered_map<const NodeDefinition*, std::uint32_t> type_of;

    // Nodes of one type tend to come together; no hook runs in this pass, so
    // the registry cannot change under the cached lookup.
    const std::string* last_type = nullptr;
    std::uint32_t type = 0;
    for (const auto& [node_id, node] : st.nodes) {
        const auto slot = static_cast<std::uint32_t>(keys.size());
        keys.push_back(node_id);
        if (!last_type || *last_type != node.type) {
            NodeRegistry::DefinitionPtr def = reg.find(node.type);
            if (!def) {
                last_type = nullptr;
                issues.push_back(
                    {.code = "unknown_node_type", .message = "Unknown node type: " + node.type, .node_id = node_id});
                continue;
            }
            auto [it, added] = type_of.try_emplace(def.get(), static_cast<std::uint32_t>(types.size()));
            if (added) types.push_back({def, PortsByName(def->schema.inputs), PortsByName(def->schema.outputs)});
            last_type = &node.type;
            type = it->second;
        }
        const NodeType& t = types[type];
        index_attrs(in_index, node.in_attr, t.inputs, PortRef{nullptr, slot, type});
        index_attrs(out_index, node.out_attr, t.outputs, PortRef{nullptr, slot, type});

        for (const PortSchema& port : t.def->schema.inputs) {
            if (port.optional) continue;
            const std::int64_t* attr = node.in_attr.get(port.name);
            if (!attr || linked_inputs.contains(*attr)) continue;
            issues.push_back({.code = "missing_input",
                              .message = "Missing required input: " + t.def->schema.label + "." + port.name,
                              .node_id = node_id});
        }
    }

    // Until the first can_link hook runs, every indexed source node is still in
    // the graph with the type found above. After that, a hook may have removed
    // nodes, changed types or re-registered them: look each source up afresh.
    bool hook_ran = false;
    for (const Link& link : links) {
        const PortRef* src = out_index.find(link.start_attr);
        const PortRef* dst = in_index.find(link.end_attr);
        if (!src || !dst) {
            issues.push_back({.code = "dangling_link", .message = "Link endpoint is missing.", .link_id = link.id});
            continue;
        }
        const PortRef from = *src;
        const PortRef to = *dst;
        const std::int64_t source_id = keys[from.slot];

        const NodeDefinition* source_def = types[from.type].def.get();
        NodeRegistry::DefinitionPtr current;
        if (hook_ran) {
            const NodeInstance* source = node_now(st, from.slot, source_id);
            current = source ? reg.find(source->type) : nullptr;
            source_def = current.get();
        }
        if (!source_def) {
            issues.push_back({.code = "unknown_node_type",
                              .message = "Unknown node type for link source.",
                              .node_id = source_id,
                              .link_id = link.id});
            continue;
        }

        bool accepted;
        if (source_def->can_link) {
            hook_ran = true;
            accepted = source_def->can_link(*from.port, *to.port);
        } else {
            accepted = dtypes_compatible(from.port->dtype, to.port->dtype);
        }
        if (!accepted) {
            issues.push_back({.code = "dtype_mismatch",
                              .message = "DType mismatch: " + from.port->dtype + " -> " + to.port->dtype,
                              .node_id = keys[to.slot],
                              .link_id = link.id});
        }
    }
    return issues;
}

}  // namespace mosaro
