#pragma once
// Compilation: a graph turned into an execution plan.
//
// `order` is every node (by its key in the node map) in the lexicographically
// smallest topological order: at each step the smallest id whose feeding nodes
// all stand earlier. It depends only on the node ids and on which node feeds
// which, so an unchanged graph gives the same order on every call; the runner
// and the step command rely on that.
//
// `inputs` holds, for each node at which at least one link ends, its linked
// input ports, and for each port one (source node id, source output port) pair
// per link in link order, duplicates kept. Nodes and ports appear in the order
// of the first link ending at them. Node ids there are the nodes' `id` fields.
// It depends on link order.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/core/errors.hpp"
#include "mosaro/core/ordered_map.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"

namespace mosaro {

// (source node id, source output port name)
using PortSource = std::pair<std::int64_t, std::string>;
// input port name -> the sources of the links ending there, in link order
using PortSources = OrderedMap<std::string, std::vector<PortSource>>;

struct GraphCompileResult {
    std::vector<std::int64_t> order;
    OrderedMap<std::int64_t, PortSources> inputs;

    bool operator==(const GraphCompileResult&) const = default;
    MOSARO_RECORD(GraphCompileResult, order, inputs)
};

// A graph with at least one cycle. Its own kind of error, deliberately not a
// ValueError. cycle_nodes: ascending ids of every node left out of the order,
// the nodes on a cycle and every node downstream of one.
class GraphCycleError : public Error {
public:
    explicit GraphCycleError(std::vector<std::int64_t> cycle_nodes);
    const char* kind() const noexcept override { return "GraphCycleError"; }

    std::vector<std::int64_t> cycle_nodes;

    bool operator==(const GraphCycleError& other) const { return cycle_nodes == other.cycle_nodes; }
};

// Compiles `st` against `reg`; changes neither. Fails as a whole, checking in
// this order:
//  1. the first node (in node-map order) of an unregistered type: the
//     registry's KeyError naming the type;
//  2. per link in link order: an end that does not resolve (a start that is no
//     output attribute, an end that is no input attribute; links are never
//     reversed): ValueError "Link <id> has unresolved endpoints:
//     start_attr=<sa>, end_attr=<ea>"; then a node whose `id` field is not a key
//     of the node map, the source before the target: KeyError naming the id;
//  3. a cycle: GraphCycleError.
GraphCompileResult compile_graph(const NodeRegistry& reg, const GraphState& st);

}  // namespace mosaro
