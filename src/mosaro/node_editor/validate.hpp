#pragma once
// Validation: what is wrong with a graph, as an ordered list of issues.
//
// Four problems are reported, never thrown, in this order: first a node pass
// (in node-map order: "unknown_node_type" for a type the registry does not
// know, else one "missing_input" per required input port that has an attribute
// id no link ends at), then a link pass (in link-map order: "dangling_link" when
// the start is no known output attribute or the end no known input attribute,
// "unknown_node_type" when the source node or its type went away during the
// call, "dtype_mismatch" when the two ports do not accept each other). Cycles
// and several links into one input are not validation's business.
//
// Port acceptance: the source node's can_link hook when it has one (its answer
// alone decides), otherwise dtypes_compatible() on the exact dtype texts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/node_editor/schema.hpp"
#include "mosaro/node_editor/state.hpp"

namespace mosaro {

struct GraphIssue {
    std::string code;     // "unknown_node_type", "missing_input", "dangling_link", "dtype_mismatch"
    std::string message;  // one sentence for the user
    std::optional<std::int64_t> node_id;  // key in GraphState::nodes
    std::optional<std::int64_t> link_id;  // key in GraphState::links

    bool operator==(const GraphIssue&) const = default;
    MOSARO_RECORD(GraphIssue, code, message, node_id, link_id)
};

// Checks `st` against `reg`; changes neither. Errors other than an unknown type
// propagate and no list is returned: in particular whatever a can_link hook
// throws. The link pass walks the graph's link map itself, so a can_link hook
// that adds or removes links fails validation with RuntimeError "the graph's
// links changed during validation"; a link the hook redraws under its own id is
// checked as it is now, and a source node the hook removes or gives an unknown
// type is reported for the links after the change ("unknown_node_type").
std::vector<GraphIssue> validate_graph(const NodeRegistry& reg, const GraphState& st);

}  // namespace mosaro
