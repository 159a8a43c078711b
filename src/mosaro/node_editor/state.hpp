#pragma once
// The data of one node graph and its dictionary and JSON forms.
//
// Ids: node ids count from 1, attribute ids (one per port of a node instance,
// the unit the canvas connects) from 100, link ids from 1000, each from its own
// counter in GraphState. Whoever creates a node, attribute or link takes the
// counter's value and advances it (take_node_id() and friends). Users of these
// records keep the invariants: every node and link is stored under its own id,
// each attribute id occurs once in the graph, a link runs from an output
// attribute to an input attribute, and each counter lies above every id of its
// kind. Nothing here checks them; validation reports what breaks them.
//
// The graph dictionary (to_dict / from_dict) is a Value:
//   {"nodes": [ {"id", "type", "label", "pos": [x, y], "in_attr": {port: attr},
//                "out_attr": {port: attr}, "params": {name: value}} ... ],
//    "links": [ {"id", "start_attr", "end_attr"} ... ],
//    "counters": {"next_node_id", "next_attr_id", "next_link_id"}}
// with nodes and links in ascending id order, port and parameter names in
// ascending code-point order, and keys in the order shown (visible wherever
// the dictionary is written unsorted).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mosaro/compat.hpp"
#include "mosaro/core/ordered_map.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro {

// One node placed in a graph. Mutable: the editor changes nodes in place.
struct NodeInstance {
    std::int64_t id = 0;                              // its key in GraphState::nodes
    std::string type;                                 // registered type name
    std::string label;                                // title shown on the node
    std::array<double, 2> pos{0.0, 0.0};              // canvas grid-space position
    OrderedMap<std::string, std::int64_t> in_attr;    // input port name -> attribute id
    OrderedMap<std::string, std::int64_t> out_attr;   // output port name -> attribute id
    Dict params;                                      // parameter name -> value

    // Field-wise; maps compare regardless of order.
    bool operator==(const NodeInstance&) const = default;
};

// One connection from an output attribute to an input attribute.
struct Link {
    std::int64_t id = 0;          // its key in GraphState::links
    std::int64_t start_attr = 0;  // output attribute
    std::int64_t end_attr = 0;    // input attribute

    auto operator<=>(const Link&) const = default;
    MOSARO_RECORD(Link, id, start_attr, end_attr)
};

struct GraphState {
    OrderedMap<std::int64_t, NodeInstance> nodes;  // in insertion order
    OrderedMap<std::int64_t, Link> links;          // in insertion order
    std::int64_t next_node_id = 1;
    std::int64_t next_attr_id = 100;
    std::int64_t next_link_id = 1000;

    bool operator==(const GraphState&) const = default;

    // Take the next id of a kind and advance its counter. OverflowError when the
    // counter has no successor in 64 bits; the counter is then left unchanged.
    std::int64_t take_node_id();
    std::int64_t take_attr_id();
    std::int64_t take_link_id();

    // The graph dictionary (see above): new lists and dicts, parameter values
    // copied as they are. Linear in the graph apart from sorting ids and names;
    // runs after every edit, so it keeps no cache and does no other work.
    Value to_dict() const;

    // The JSON text of to_dict(): keys sorted at every depth, `indent` blanks per
    // level (0 or less: one item per line without indentation), non-ASCII kept,
    // NaN/Infinity/-Infinity as bare words. TypeError for a parameter value that
    // has no JSON form.
    std::string to_json(int indent = 2) const;

    // A graph from its dictionary. Tolerant by design: unknown keys, node and
    // link entries that are not dicts or whose id is not above 0, and "counters",
    // "in_attr", "out_attr" or "params" that are not dicts are ignored; ids,
    // attribute ids and counters are taken as integers, positions as floats,
    // type and label as text (a missing label is the type). A later entry with
    // an id already read replaces the earlier one in its place. Links and types
    // are not cross-checked.
    //
    // The counters are raised past every node, attribute and link id read (the
    // attribute counter past both ends of every link as well, owned by a node
    // or not), so that the next id taken never lands on one in use; a dictionary
    // written by to_dict() of a graph keeping the invariants reads back unchanged.
    //
    // Errors: TypeError when `data` is not a dict, when "nodes" or "links" is not
    // a list (a dict is accepted and holds no entries), when a "pos" is a number,
    // true or a text; IndexError/KeyError when a "pos" has fewer than two items
    // or is a dict; the errors of to_int/to_float for values they refuse;
    // OverflowError when an id leaves no room for a counter above it.
    static GraphState from_dict(const Value& data);

    // from_dict of the JSON text; ValueError "GraphState JSON must be an
    // object/dict" when the top level is not an object, the reader's ValueError
    // for text that is not JSON.
    static GraphState from_json(std::string_view text);
};

}  // namespace mosaro
