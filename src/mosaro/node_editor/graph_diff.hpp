#pragma once
// Comparing and merging graphs by what they mean rather than how they are
// stored. Attribute ids and link ids are internal numbers that differ between
// copies of the same graph, so a node is named by its id and described by a
// NodeDoc, and a link is named by the node ids and port names at its ends
// (LinkRef). Graph dictionaries are read tolerantly: entries of the wrong kind
// are passed over, missing keys take defaults (see _extract_node_docs and
// _attr_to_port for exactly what is skipped and what fails).
//
// Also here: the three-way merge (merge_graph_dict) and the command-line diff
// tool (graph_diff_main); the merge tool is in graph_merge.hpp.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/node_editor/id_index.hpp"
#include "mosaro/node_editor/state.hpp"

namespace mosaro {

// A fixed sequence of values whose text form is the tuple form: "(a, b)",
// "(a,)" for one item, "()" for none.
template <class T>
struct Tuple : std::vector<T> {
    using std::vector<T>::vector;
};

template <class T>
std::string record_text(const Tuple<T>& items) {
    std::string out = "(";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        append_record_text(out, items[i]);
    }
    if (items.size() == 1) out += ',';
    out += ')';
    return out;
}

// Logical link identity (independent of internal attr ids). Ordered by
// from_node, from_port, to_node, to_port: ids by value, port names by code point.
struct LinkRef {
    std::int64_t from_node = 0;
    std::string from_port;
    std::int64_t to_node = 0;
    std::string to_port;

    auto operator<=>(const LinkRef&) const = default;
    MOSARO_RECORD(LinkRef, from_node, from_port, to_node, to_port)
};

// Node data relevant for diff/merge (ignores internal attr ids). Equal when
// every field is: numbers by value across int, float and bool (2 == 2.0,
// true == 1) in params, recursively, and NaN equal to NaN, so that a node
// holding a NaN is not "changed" against its own copy.
struct NodeDoc {
    std::int64_t node_id = 0;
    std::string type;
    std::string label;
    std::pair<double, double> pos{0.0, 0.0};
    Value params = Value(Dict{});       // always a dict
    Tuple<std::string> in_ports;        // ascending by code point
    Tuple<std::string> out_ports;       // ascending by code point

    bool operator==(const NodeDoc& other) const;
    MOSARO_RECORD(NodeDoc, node_id, type, label, pos, params, in_ports, out_ports)
};

struct GraphDiff {
    Tuple<std::int64_t> nodes_added;    // only in the second graph, ascending
    Tuple<std::int64_t> nodes_removed;  // only in the first graph, ascending
    Tuple<std::int64_t> nodes_changed;  // in both, documents differ, ascending
    Tuple<LinkRef> links_added;         // in link order
    Tuple<LinkRef> links_removed;       // in link order

    bool is_empty() const;
    bool operator==(const GraphDiff&) const = default;
    MOSARO_RECORD(GraphDiff, nodes_added, nodes_removed, nodes_changed, links_added, links_removed)
};

// What one side of a conflict holds: nothing, a node document ("node"
// conflicts) or one of "removed", "kept", "missing-port" ("link" conflicts).
using ConflictSide = std::variant<std::monostate, std::string, NodeDoc>;
std::string record_text(const ConflictSide& side);

struct MergeConflict {
    std::string kind;  // "node" or "link"
    std::string key;   // the node id in decimal, or the LinkRef's text form
    ConflictSide ours;
    ConflictSide theirs;

    bool operator==(const MergeConflict&) const = default;
    MOSARO_RECORD(MergeConflict, kind, key, ours, theirs)
};

struct MergeResult {
    Value graph;                       // a bare graph dictionary, no version keys
    Tuple<MergeConflict> conflicts;    // node conflicts, then link conflicts

    bool operator==(const MergeResult&) const = default;
    MOSARO_RECORD(MergeResult, graph, conflicts)
};

// How b differs from a; each is a graph dictionary or a graph file payload.
// TypeError "graph payload must be a dict" for a non-object (a before b);
// the conversion errors of a node id that is not an integer.
GraphDiff diff_graph_dict(const Value& a, const Value& b);

struct MergeOptions {
    std::string prefer = "ours";  // the side that wins every conflict: "ours" or "theirs"
};

// Three-way merge of two edited copies against their common base, each a
// graph dictionary or a graph file payload. Nodes are taken whole from the
// side a fixed decision table picks (no field-level merge); links are merged
// as sets of LinkRef; every conflict is settled toward `prefer` and reported.
// The result is renumbered: attribute ids from 100 (nodes in id order, inputs
// then outputs, ports by name), link ids from 1000 in link order. Its counters
// lie above every id it holds and are never below any input's counters, so
// that ids handed out before the merge are not handed out again.
// ValueError "prefer must be 'ours' or 'theirs'" (checked first); then the
// errors of _as_graph_dict and _extract_node_docs, base before ours before theirs.
MergeResult merge_graph_dict(const Value& base, const Value& ours, const Value& theirs,
                             const MergeOptions& opts = {});

// ------------------------------------------------------------ diff tool

// `graph_diff a.json b.json`: prints the report of diff_graph_dict on the two
// loaded files to `out` and returns 0; with another number of arguments prints
// "Usage: graph_diff <a.json> <b.json>" and returns 2. Load failures and the
// diff's failures are thrown.
int graph_diff_main(std::span<const std::string> args, std::ostream& out);

// ------------------------------------------------------------ internals
// Shared by the diff, the merge and the tools; exposed for their tests.

// The three tolerant conversions of values read from graph dictionaries.
// Integer: int as is, float cut toward zero, bool 1/0, decimal text (sign,
// single underscores between digits, white space around). ValueError for
// other text and NaN, OverflowError for infinities and anything beyond 64
// bits, TypeError for none, lists and dicts.
std::int64_t _to_int(const Value& v);
// Number: float as is, int/bool to double, decimal text (point, exponent,
// underscores between digits, white space) or inf/infinity/nan in any case.
// ValueError for other text, TypeError for none, lists and dicts.
double _to_number(const Value& v);
// Text: a string as is, anything else its text form. Never fails.
std::string _to_text(const Value& v);

// A payload's "graph" when that is a dict, otherwise data itself. TypeError
// "graph payload must be a dict" when data is not a dict.
const Value& _as_graph_dict(const Value& data);
// The dict entries of g's "nodes" / "links" list, in order (none when the key
// is missing or not a list).
std::vector<const Value*> _iter_nodes(const Value& g);
std::vector<const Value*> _iter_links(const Value& g);
// One document per node id above 0; a later entry with the same id replaces
// an earlier one. An "id" or a "pos" item that fails its conversion fails the call.
std::map<std::int64_t, NodeDoc> _extract_node_docs(const Value& g);

enum class PortSide { In, Out };
std::string record_text(PortSide side);  // 'in' / 'out'

struct PortRef {
    std::int64_t node_id = 0;
    PortSide side = PortSide::In;
    std::string port;

    bool operator==(const PortRef&) const = default;
    MOSARO_RECORD(PortRef, node_id, side, port)
};

// The port of each attribute id. Ids come from files, so they index through
// the id index (mixed hashes): no choice of ids makes lookups slow. Port names
// are read where they are, in the graph dictionary, which must outlive this.
class AttrPorts {
public:
    struct Port {
        std::int64_t node_id = 0;
        PortSide side = PortSide::In;
        const std::string* name = nullptr;  // in the graph dictionary

        PortRef ref() const { return PortRef{node_id, side, *name}; }
    };

    // The port of an attribute id, or nullptr.
    const Port* find(std::int64_t attr) const noexcept;
    // Distinct attribute ids.
    std::size_t size() const noexcept { return _distinct; }

private:
    friend AttrPorts _attr_to_port(const Value& g);
    // The port of each id in `ids`, in the same order; of two ports with one
    // id, the later one counts.
    AttrPorts(std::vector<Port> ports, const std::vector<std::int64_t>& ids);

    std::vector<Port> _ports;
    detail::IdIndex<std::uint32_t> _index;  // attribute id -> position in _ports
    std::size_t _distinct = 0;
};

// Attribute id -> port, walking nodes in order, "in_attr" then "out_attr"
// each in its own order: where ids collide, the port met last wins. Node-id
// conversion failures fail the call; an attribute id that fails with
// ValueError or TypeError is skipped, an infinite one (OverflowError) fails.
AttrPorts _attr_to_port(const Value& g);
// The links as references from output to input (links stored input-to-output
// are turned round), ascending and each once; links whose ends cannot be read
// or resolved, or that join two outputs or two inputs, are left out.
std::vector<LinkRef> _extract_link_refs(const Value& g);

struct RebuiltNodes {
    std::map<std::int64_t, NodeInstance> nodes;  // node id -> the node, freshly numbered
    std::int64_t next_attr_id = 100;
};
// Fresh attribute ids from 100: nodes in ascending id order, inputs then
// outputs, each side in port-name order.
RebuiltNodes _rebuild_attr_ids(const std::map<std::int64_t, NodeDoc>& nodes);

// {"graph": load_graph_from_file(path).to_dict()}: versions checked and
// migrated, the graph normalised.
Value _load_any(const std::string& path);
void _print_diff(const GraphDiff& d, std::ostream& out);

}  // namespace mosaro
