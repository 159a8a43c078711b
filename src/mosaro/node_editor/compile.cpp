#include "mosaro/node_editor/compile.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <queue>

#include "mosaro/node_editor/id_index.hpp"

namespace mosaro {

namespace {

std::string cycle_message(const std::vector<std::int64_t>& ids) {
    std::string out = "Graph has cycle(s) involving nodes: [";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(ids[i]);
    }
    out += ']';
    return out;
}

// Nodes are addressed by their position in the node map (their slot).
struct NodeTable {
    std::vector<std::int64_t> keys;  // key in the node map
    std::vector<std::int64_t> ids;   // the node's `id` field
};

struct AttrRef {
    const std::string* port = nullptr;
    std::size_t slot = 0;  // of the node owning the port
};
using AttrIndex = detail::IdIndex<AttrRef>;

// Output and input attributes in separate indexes; an attribute id met twice
// keeps the entry written last.
void index_attrs(const GraphState& st, AttrIndex& out_idx, AttrIndex& in_idx) {
    std::size_t slot = 0;
    for (const auto& entry : st.nodes) {
        for (const auto& [port, attr] : entry.second.out_attr) out_idx.set(attr, AttrRef{&port, slot});
        for (const auto& [port, attr] : entry.second.in_attr) in_idx.set(attr, AttrRef{&port, slot});
        ++slot;
    }
}

// Slot of the node keyed by the `id` field of the node in `slot`: the same
// slot when the two agree, as they do in any graph keeping the invariants.
std::size_t keyed_slot(const GraphState& st, const NodeTable& nodes, std::size_t slot) {
    const std::int64_t id = nodes.ids[slot];
    if (nodes.keys[slot] == id) return slot;
    const std::size_t keyed = st.nodes.position(id);
    if (keyed == st.nodes.size()) throw KeyError("No node with id " + std::to_string(id) + " in the graph");
    return keyed;
}

}  // namespace

GraphCycleError::GraphCycleError(std::vector<std::int64_t> nodes)
    : Error(cycle_message(nodes)), cycle_nodes(std::move(nodes)) {}

GraphCompileResult compile_graph(const NodeRegistry& reg, const GraphState& st) {
    const std::string* checked_type = nullptr;  // nodes of one type tend to come together
    for (const auto& entry : st.nodes) {
        if (checked_type && *checked_type == entry.second.type) continue;
        reg.get(entry.second.type);
        checked_type = &entry.second.type;
    }

    const std::size_t n = st.nodes.size();
    NodeTable nodes;
    nodes.keys.reserve(n);
    nodes.ids.reserve(n);
    bool ids_are_keys = true;
    detail::IdSpan out_attrs, in_attrs;
    for (const auto& [key, node] : st.nodes) {
        nodes.keys.push_back(key);
        nodes.ids.push_back(node.id);
        ids_are_keys = ids_are_keys && key == node.id;
        for (const auto& kv : node.out_attr) out_attrs.add(kv.second);
        for (const auto& kv : node.in_attr) in_attrs.add(kv.second);
    }
    AttrIndex out_idx(out_attrs), in_idx(in_attrs);
    index_attrs(st, out_idx, in_idx);
    const std::vector<std::int64_t>& keys = nodes.keys;

    // Resolve every link first: the errors come in link order, before anything is built.
    std::vector<std::pair<AttrRef, AttrRef>> resolved;  // (output, input) per link
    resolved.reserve(st.links.size());
    std::vector<std::pair<std::size_t, std::size_t>> edges;  // (from slot, to slot) per link
    edges.reserve(st.links.size());
    std::vector<bool> fed(n, false);
    std::size_t fed_count = 0;
    for (const auto& entry : st.links) {
        const Link& link = entry.second;
        const AttrRef* from = out_idx.find(link.start_attr);
        const AttrRef* to = in_idx.find(link.end_attr);
        if (!from || !to)
            throw ValueError("Link " + std::to_string(link.id) + " has unresolved endpoints: start_attr=" +
                             std::to_string(link.start_attr) + ", end_attr=" + std::to_string(link.end_attr));
        resolved.emplace_back(*from, *to);
        edges.emplace_back(keyed_slot(st, nodes, from->slot), keyed_slot(st, nodes, to->slot));
        if (!fed[to->slot]) {
            fed[to->slot] = true;
            ++fed_count;
        }
    }

    // Reserved, so the entries stay put while inputs_of points at them.
    GraphCompileResult result;
    result.inputs.reserve(fed_count);
    std::vector<PortSources*> inputs_of(n, nullptr);
    for (const auto& [from, to] : resolved) {
        PortSources*& ports = inputs_of[to.slot];
        if (!ports) {
            // Two nodes share an `id` field only in a graph breaking the invariants.
            const std::int64_t id = nodes.ids[to.slot];
            ports = ids_are_keys ? nullptr : result.inputs.get(id);
            if (!ports) ports = &result.inputs.append_unchecked(id, PortSources{});
        }
        std::vector<PortSource>* sources = ports->get(*to.port);
        if (!sources) sources = &ports->append_unchecked(*to.port, std::vector<PortSource>{});
        sources->emplace_back(nodes.ids[from.slot], *from.port);
    }

    // Successor lists in one array (offsets per node). However many links join
    // two nodes, the pair counts once; successors are released in ascending id order.
    std::vector<std::size_t> offsets(n + 1, 0);
    for (const auto& e : edges) ++offsets[e.first + 1];
    for (std::size_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
    std::vector<std::size_t> succ(edges.size());
    {
        std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
        for (const auto& e : edges) succ[fill[e.first]++] = e.second;
    }
    std::vector<std::size_t> indeg(n, 0);
    std::vector<std::size_t> ends(n);  // end of each node's unique successors
    for (std::size_t i = 0; i < n; ++i) {
        const auto first = succ.begin() + static_cast<std::ptrdiff_t>(offsets[i]);
        auto last = succ.begin() + static_cast<std::ptrdiff_t>(offsets[i + 1]);
        std::sort(first, last, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        last = std::unique(first, last);
        ends[i] = static_cast<std::size_t>(last - succ.begin());
        for (auto it = first; it != last; ++it) ++indeg[*it];
    }

    using Ready = std::pair<std::int64_t, std::size_t>;  // (id, slot), smallest id first
    std::priority_queue<Ready, std::vector<Ready>, std::greater<>> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (indeg[i] == 0) ready.emplace(keys[i], i);

    result.order.reserve(n);
    while (!ready.empty()) {
        const auto [id, slot] = ready.top();
        ready.pop();
        result.order.push_back(id);
        for (std::size_t j = offsets[slot]; j < ends[slot]; ++j)
            if (--indeg[succ[j]] == 0) ready.emplace(keys[succ[j]], succ[j]);
    }

    if (result.order.size() < n) {
        std::vector<std::int64_t> stuck;
        for (std::size_t i = 0; i < n; ++i)
            if (indeg[i] > 0) stuck.push_back(keys[i]);
        std::sort(stuck.begin(), stuck.end());
        throw GraphCycleError(std::move(stuck));
    }
    return result;
}

}  // namespace mosaro
