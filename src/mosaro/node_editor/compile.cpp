#include "mosaro/node_editor/compile.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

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

// Nodes are addressed by their position in the node map (their slot), port
// names by a small number: after one walk over the nodes, the link passes read
// flat tables only, never node records, attribute maps or name strings.
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// Port names, each distinct text numbered once. The views point into the
// graph's attribute maps, which nothing changes while a compilation runs.
class PortNames {
public:
    // The number of `name`. `hint` is the number found last at the same place
    // (the same port position in the previous node), which mostly matches.
    std::uint32_t intern(std::string_view name, std::uint32_t& hint) {
        if (hint != NONE && _names[hint] == name) return hint;
        auto [it, added] = _numbers.try_emplace(name, static_cast<std::uint32_t>(_names.size()));
        if (added) _names.push_back(name);
        return hint = it->second;
    }
    std::string_view operator[](std::size_t number) const { return _names[number]; }
    std::size_t size() const noexcept { return _names.size(); }

private:
    std::vector<std::string_view> _names;
    std::unordered_map<std::string_view, std::uint32_t> _numbers;
};

// Name hints by port position; ports past the first few go without.
class NameHints {
public:
    std::uint32_t& at(std::size_t pos) noexcept { return pos < SIZE ? _hints[pos] : (_spare = NONE); }

private:
    static constexpr std::size_t SIZE = 8;
    std::uint32_t _hints[SIZE] = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE};
    std::uint32_t _spare = NONE;
};

struct PortRef {
    std::uint32_t slot = 0;  // of the node owning the port
    std::uint32_t name = 0;
};
using AttrIndex = detail::IdIndex<PortRef>;

// What the link pass keeps of one link.
struct ResolvedLink {
    PortRef from;
    std::uint32_t group;  // entry of the target node in the inputs
    std::uint32_t to_name;
};

// Links arrive in any order; lookups of their start attributes jump across the
// whole output table. Asking for the entry a few links ahead lets those misses
// overlap instead of stalling one after the other.
constexpr std::size_t LOOKAHEAD = 16;

// The nodes ready to run, smallest rank first: a bit per rank, and above the
// bits a summary bit per 64-bit word, level by level up to a single word.
// Adding and taking the smallest cost a few word operations whatever the
// number of nodes, where a heap costs a logarithm of the nodes waiting.
class ReadySet {
public:
    explicit ReadySet(std::size_t n) {
        std::size_t words = std::max<std::size_t>(n, 1);
        do {
            words = (words + 63) / 64;
            _levels.emplace_back(words, 0);
        } while (words > 1);
    }

    bool empty() const noexcept { return _levels.back()[0] == 0; }

    void insert(std::uint32_t rank) noexcept {
        std::size_t i = rank;
        for (auto& level : _levels) {
            std::uint64_t& word = level[i / 64];
            const bool was_empty = word == 0;
            word |= std::uint64_t{1} << (i % 64);
            if (!was_empty) break;  // the summary bits above are set already
            i /= 64;
        }
    }

    // Only when not empty.
    std::uint32_t take_smallest() noexcept {
        std::size_t i = 0;
        for (auto level = _levels.rbegin(); level != _levels.rend(); ++level)
            i = i * 64 + static_cast<std::size_t>(std::countr_zero((*level)[i]));
        const auto rank = static_cast<std::uint32_t>(i);
        for (auto& level : _levels) {
            std::uint64_t& word = level[i / 64];
            word &= ~(std::uint64_t{1} << (i % 64));
            if (word != 0) break;  // the summary bits above stay set
            i /= 64;
        }
        return rank;
    }

private:
    std::vector<std::vector<std::uint64_t>> _levels;  // the bits first, the single summary word last
};

}  // namespace

GraphCycleError::GraphCycleError(std::vector<std::int64_t> nodes)
    : Error(cycle_message(nodes)), cycle_nodes(std::move(nodes)) {}

GraphCompileResult compile_graph(const NodeRegistry& reg, const GraphState& st) {
    const std::size_t n = st.nodes.size();

    // One walk over the nodes. An unknown type fails it at once: it is the
    // first check, and nothing of the walk is visible before the link pass.
    std::vector<std::int64_t> keys, ids;  // by slot: key in the node map, `id` field
    keys.reserve(n);
    ids.reserve(n);
    std::vector<std::uint32_t> keyed(n);  // slot of the node keyed by each slot's `id` field
    detail::IdIndexBuilder<PortRef> outs, ins;  // attributes of the output and the input ports
    outs.reserve(n);
    ins.reserve(2 * n);
    PortNames names;
    NameHints out_hints, in_hints;
    bool ids_are_keys = true, keys_ascending = true;
    const std::string* checked_type = nullptr;  // nodes of one type tend to come together
    // Slots here count the nodes (the node map may hold empty slots).
    for (std::size_t at = 0, slot_count = st.nodes.slot_count(); at < slot_count; ++at) {
        detail::prefetch_nodes_ahead(st.nodes, at);
        const auto* entry = st.nodes.slot(at);
        if (!entry) continue;
        const auto& [key, node] = *entry;
        if (!checked_type || *checked_type != node.type) {
            reg.get(node.type);
            checked_type = &node.type;
        }
        const auto slot = static_cast<std::uint32_t>(keys.size());
        keys_ascending = keys_ascending && (keys.empty() || keys.back() < key);
        keys.push_back(key);
        ids.push_back(node.id);
        if (key == node.id) {
            keyed[slot] = slot;
        } else {
            ids_are_keys = false;
            keyed[slot] = NONE;  // found below, once every key has its slot
        }
        std::size_t pos = 0;
        for (const auto& [port, attr] : node.out_attr) outs.add(attr, {slot, names.intern(port, out_hints.at(pos++))});
        pos = 0;
        for (const auto& [port, attr] : node.in_attr) ins.add(attr, {slot, names.intern(port, in_hints.at(pos++))});
    }
    const AttrIndex out_idx = outs.build();
    const AttrIndex in_idx = ins.build();
    if (!ids_are_keys) {
        detail::IdIndexBuilder<std::uint32_t> by_key;
        by_key.reserve(n);
        for (std::uint32_t slot = 0; slot < n; ++slot) by_key.add(keys[slot], slot);
        const detail::IdIndex<std::uint32_t> slot_of_key = by_key.build();
        for (std::uint32_t slot = 0; slot < n; ++slot) {
            if (keyed[slot] != NONE) continue;
            const std::uint32_t* keyed_at = slot_of_key.find(ids[slot]);
            keyed[slot] = keyed_at ? *keyed_at : NONE;
        }
    }

    // Every link resolved in link order: its errors come before anything is built.
    // Each target node gets its entry in the inputs (a group) at its first link;
    // two nodes sharing an `id` field share one only in a graph breaking the invariants.
    const std::size_t link_count = st.links.size();
    std::vector<ResolvedLink> resolved;
    resolved.reserve(link_count);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (from slot, to slot) of the keyed nodes
    edges.reserve(link_count);
    std::vector<std::uint32_t> group_of(n, NONE);  // by slot
    std::vector<std::uint32_t> group_slot;         // a slot of each group's node
    std::unordered_map<std::int64_t, std::uint32_t> group_of_id;  // only when ids are not keys
    for (std::size_t i = 0, slot_count = st.links.slot_count(); i < slot_count; ++i) {
        if (const auto* ahead = st.links.slot(i + LOOKAHEAD)) out_idx.prefetch(ahead->second.start_attr);
        const auto* entry = st.links.slot(i);
        if (!entry) continue;
        const Link& link = entry->second;
        const PortRef* from = out_idx.find(link.start_attr);
        const PortRef* to = in_idx.find(link.end_attr);
        if (!from || !to)
            throw ValueError("Link " + std::to_string(link.id) + " has unresolved endpoints: start_attr=" +
                             std::to_string(link.start_attr) + ", end_attr=" + std::to_string(link.end_attr));
        if (ids_are_keys) {
            edges.emplace_back(from->slot, to->slot);
        } else {
            for (std::uint32_t slot : {from->slot, to->slot}) {
                if (keyed[slot] == NONE)
                    throw KeyError("No node with id " + std::to_string(ids[slot]) + " in the graph");
            }
            edges.emplace_back(keyed[from->slot], keyed[to->slot]);
        }

        std::uint32_t& group = group_of[to->slot];
        if (group == NONE) {
            const auto next = static_cast<std::uint32_t>(group_slot.size());
            group = ids_are_keys ? next : group_of_id.try_emplace(ids[to->slot], next).first->second;
            if (group == next) group_slot.push_back(to->slot);
        }
        resolved.push_back({*from, group, to->name});
    }

    // The inputs, one node entry at a time: its links (in link order) grouped
    // by port in order of first appearance, every list sized before it is filled.
    GraphCompileResult result;
    {
        const std::size_t groups = group_slot.size();
        std::vector<std::uint32_t> by_group(groups + 1, 0);  // offsets into `members`
        for (const ResolvedLink& r : resolved) ++by_group[r.group + 1];
        std::partial_sum(by_group.begin(), by_group.end(), by_group.begin());
        std::vector<std::uint32_t> members(resolved.size());  // link positions, grouped
        {
            std::vector<std::uint32_t> fill(by_group.begin(), by_group.end() - 1);
            for (std::size_t i = 0; i < resolved.size(); ++i)
                members[fill[resolved[i].group]++] = static_cast<std::uint32_t>(i);
        }
        std::vector<std::string> name_text(names.size());  // each name as a string, made once
        for (std::size_t i = 0; i < names.size(); ++i) name_text[i] = std::string(names[i]);
        std::vector<std::uint32_t> port_group(names.size(), NONE), port_pos(names.size(), 0);
        std::vector<std::uint32_t> port_size;
        result.inputs.reserve(groups);
        for (std::uint32_t g = 0; g < groups; ++g) {
            const std::uint32_t* first = members.data() + by_group[g];
            const std::uint32_t* last = members.data() + by_group[g + 1];
            port_size.clear();
            for (const std::uint32_t* m = first; m != last; ++m) {
                const std::uint32_t name = resolved[*m].to_name;
                if (port_group[name] != g) {
                    port_group[name] = g;
                    port_pos[name] = static_cast<std::uint32_t>(port_size.size());
                    port_size.push_back(0);
                }
                ++port_size[port_pos[name]];
            }
            PortSources& ports = result.inputs.append_unchecked(ids[group_slot[g]], PortSources{});
            ports.reserve(port_size.size());
            for (const std::uint32_t* m = first; m != last; ++m) {
                const ResolvedLink& r = resolved[*m];
                const std::uint32_t pos = port_pos[r.to_name];
                std::vector<PortSource>* sources;
                if (pos == ports.size()) {
                    sources = &ports.append_unchecked(name_text[r.to_name], std::vector<PortSource>{});
                    sources->reserve(port_size[pos]);
                } else {
                    sources = &ports.slot(pos)->second;  // filled in order: slot and position agree
                }
                sources->emplace_back(ids[r.from.slot], name_text[r.from.name]);
            }
        }
    }
    std::vector<ResolvedLink>().swap(resolved);

    // The plan works on ranks: rank r is the node with the r-th smallest key,
    // so "smallest id first" compares plain numbers. In the usual node map,
    // ordered by ascending key, rank and slot are the same.
    std::vector<std::uint32_t> rank_of, slot_of;  // both empty when rank == slot
    if (!keys_ascending) {
        slot_of.resize(n);
        std::iota(slot_of.begin(), slot_of.end(), 0u);
        std::sort(slot_of.begin(), slot_of.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        rank_of.resize(n);
        for (std::uint32_t r = 0; r < n; ++r) rank_of[slot_of[r]] = r;
        for (auto& [from, to] : edges) {
            from = rank_of[from];
            to = rank_of[to];
        }
    }
    auto key_of_rank = [&](std::uint32_t r) { return keys[slot_of.empty() ? r : slot_of[r]]; };

    // Successor lists in one array (offsets per node). However many links join
    // two nodes, the pair counts once.
    std::vector<std::uint32_t> offsets(n + 1, 0);
    for (const auto& e : edges) ++offsets[e.first + 1];
    std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
    std::vector<std::uint32_t> succ(edges.size());
    {
        std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
        for (const auto& e : edges) succ[fill[e.first]++] = e.second;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(edges);
    std::vector<std::uint32_t> indeg(n, 0);
    std::vector<std::uint32_t> ends(n);  // end of each node's distinct successors
    {
        std::vector<std::uint32_t> seen_from(n, NONE);  // the last node listing each successor
        for (std::uint32_t u = 0; u < n; ++u) {
            std::uint32_t out = offsets[u];
            for (std::uint32_t j = offsets[u]; j < offsets[u + 1]; ++j) {
                const std::uint32_t v = succ[j];
                if (seen_from[v] == u) continue;
                seen_from[v] = u;
                ++indeg[v];
                succ[out++] = v;
            }
            ends[u] = out;
        }
    }

    // Which successor is released first does not matter: the smallest rank
    // ready is taken next whatever the order they were added in.
    ReadySet ready(n);
    for (std::uint32_t r = 0; r < n; ++r)
        if (indeg[r] == 0) ready.insert(r);
    result.order.reserve(n);
    while (!ready.empty()) {
        const std::uint32_t r = ready.take_smallest();
        result.order.push_back(key_of_rank(r));
        for (std::uint32_t j = offsets[r]; j < ends[r]; ++j)
            if (--indeg[succ[j]] == 0) ready.insert(succ[j]);
    }

    if (result.order.size() < n) {
        std::vector<std::int64_t> stuck;  // in rank order: ascending ids
        for (std::uint32_t r = 0; r < n; ++r)
            if (indeg[r] > 0) stuck.push_back(key_of_rank(r));
        throw GraphCycleError(std::move(stuck));
    }
    return result;
}

}  // namespace mosaro
