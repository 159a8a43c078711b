/*
 * Turns a graph into a dictionary or JSON text and back, and hands out new ids. Writing goes from
 * GraphState through sorted views of its maps to one entry per node and link, so the output does
 * not depend on insertion order. Reading runs the other way: counters first, then nodes, then
 * links, while the highest id of each kind is tracked. The counters are raised last, once both
 * lists have been seen. JSON is a thin layer over the dictionary form in both directions.
 */
#include "mosaro/node_editor/state.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"

namespace mosaro {

namespace {

// Ids stop one short of this value: a counter that reaches it can no longer advance, so take()
// refuses to hand it out.
constexpr std::int64_t MAX_ID = std::numeric_limits<std::int64_t>::max();

// Returns the old value and leaves the counter one higher: at 100 it returns 100 and leaves 101.
// The limit is tested before the increment because signed overflow is undefined.
std::int64_t take(std::int64_t& counter, const char* what) {
    if (counter == MAX_ID) throw OverflowError(std::string("no ") + what + " id left after " + std::to_string(counter));
    return counter++;
}

// A name-keyed map as a Dict with its keys in ascending code-point order.
// Maps read from a dictionary are sorted already and are copied as they are.
template <class V>
Value sorted_dict(const OrderedMap<std::string, V>& m) {
    Dict out;
    out.reserve(m.size());
    // std::string compares bytes as unsigned values, which for UTF-8 text is the same as
    // code-point order.
    if (std::is_sorted(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.first < b.first; })) {
        for (const auto& [k, v] : m) out.append_unchecked(k, Value(v));
        return Value(std::move(out));
    }
    // Sorting pointers leaves the map untouched and moves no values; each value is copied once,
    // when it is appended below. The pointers are valid only while the map stays unchanged.
    std::vector<const typename OrderedMap<std::string, V>::value_type*> entries;
    entries.reserve(m.size());
    for (const auto& kv : m) entries.push_back(&kv);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* kv : entries) out.append_unchecked(kv->first, Value(kv->second));
    return Value(std::move(out));
}

// The order of the appends is the key order a reader sees in unsorted output, so moving a line
// changes the written form.
Value node_entry(const NodeInstance& n) {
    Dict e;
    e.reserve(7);
    e.append_unchecked("id", Value(n.id));
    e.append_unchecked("type", Value(n.type));
    e.append_unchecked("label", Value(n.label));
    e.append_unchecked("pos", Value(List{Value(n.pos[0]), Value(n.pos[1])}));
    e.append_unchecked("in_attr", sorted_dict(n.in_attr));
    e.append_unchecked("out_attr", sorted_dict(n.out_attr));
    e.append_unchecked("params", sorted_dict(n.params));
    return Value(std::move(e));
}

Value link_entry(const Link& l) {
    Dict e;
    e.reserve(3);
    e.append_unchecked("id", Value(l.id));
    e.append_unchecked("start_attr", Value(l.start_attr));
    e.append_unchecked("end_attr", Value(l.end_attr));
    return Value(std::move(e));
}

// Values of a map sorted by their id; stable, so equal ids keep map order.
template <class T>
std::vector<const T*> sorted_by_id(const OrderedMap<std::int64_t, T>& m) {
    // Points into the map, so the result must be used before the map changes. The order follows
    // the id stored in each record, not the map key.
    std::vector<const T*> out;
    out.reserve(m.size());
    for (const auto& kv : m) out.push_back(&kv.second);
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->id < b->id; });
    return out;
}

// ------------------------------------------------------------ reading

// The entries of "nodes" or "links": a list's items. A dict is visited by its
// keys, which are never entries, so it holds none; a missing key holds none.
const List* entries_of(const Value& data, const char* key) {
    // Static, so that the returned pointer outlives the call. The result is never null, which lets
    // from_dict() dereference it directly; for a real list it points into `data`.
    static const List NO_ENTRIES;
    const Value* v = data.find(key);
    if (!v || v->is_dict()) return &NO_ENTRIES;
    if (v->is_list()) return &v->as_list();
    throw TypeError(std::string("graph '") + key + "' must be a list, not '" + v->type_name() + "'");
}

std::array<double, 2> read_pos(const Value* pos, std::int64_t node_id) {
    // A missing or falsy value counts as the origin and is settled before the shape checks, so it
    // raises no error.
    if (!pos || !pos->truthy()) return {0.0, 0.0};
    const std::string where = "'pos' of node " + std::to_string(node_id);
    if (pos->is_list()) {
        const List& items = pos->as_list();
        if (items.size() < 2)
            throw IndexError(where + " has " + std::to_string(items.size()) + " item(s), needs two");
        // Items after the second are ignored: [3, 4, 9] gives {3.0, 4.0}.
        return {to_float(items[0]), to_float(items[1])};
    }
    if (pos->is_dict()) throw KeyError(where + " is a dict without the items 0 and 1");
    throw TypeError(where + " must be a list of two numbers, not '" + pos->type_name() + "'");
}

// Anything but a dict gives an empty map, but inside a dict a value that to_int() refuses raises
// its error and ends the whole read.
OrderedMap<std::string, std::int64_t> read_attrs(const Value* v) {
    OrderedMap<std::string, std::int64_t> out;
    if (!v || !v->is_dict()) return out;
    const Dict& d = v->as_dict();
    out.reserve(d.size());
    for (const auto& [port, attr] : d) out.append_unchecked(port, to_int(attr));
    return out;
}

// The fallback covers a missing key only. A value that is present but refused by to_int() raises
// instead of falling back.
std::int64_t int_or(const Value& item, const char* key, std::int64_t fallback) {
    const Value* v = item.find(key);
    return v ? to_int(*v) : fallback;
}

// Raises a counter above `max_id`; OverflowError when no 64-bit id lies above it.
void raise_past(std::int64_t& counter, std::int64_t max_id, const char* what) {
    // Counters only go up: 1000 with a highest id of 7 stays 1000, while 100 with a highest id of
    // 140 becomes 141. An id equal to the counter raises it too, since the counter is the next id
    // to be given out.
    if (max_id < counter) return;
    if (max_id == MAX_ID)
        throw OverflowError(std::string(what) + " id " + std::to_string(max_id) + " leaves no id for a new " + what);
    counter = max_id + 1;
}

}  // namespace

std::int64_t GraphState::take_node_id() { return take(next_node_id, "node"); }
std::int64_t GraphState::take_attr_id() { return take(next_attr_id, "attribute"); }
std::int64_t GraphState::take_link_id() { return take(next_link_id, "link"); }

Value GraphState::to_dict() const {
    List node_list;
    node_list.reserve(nodes.size());
    for (const NodeInstance* n : sorted_by_id(nodes)) node_list.push_back(node_entry(*n));

    List link_list;
    link_list.reserve(links.size());
    for (const Link* l : sorted_by_id(links)) link_list.push_back(link_entry(*l));

    Dict counters;
    counters.append_unchecked("next_node_id", Value(next_node_id));
    counters.append_unchecked("next_attr_id", Value(next_attr_id));
    counters.append_unchecked("next_link_id", Value(next_link_id));

    Dict out;
    out.append_unchecked("nodes", Value(std::move(node_list)));
    out.append_unchecked("links", Value(std::move(link_list)));
    out.append_unchecked("counters", Value(std::move(counters)));
    return Value(std::move(out));
}

std::string GraphState::to_json(int indent) const {
    // Key sorting overrides the order to_dict() builds for dicts, but lists keep theirs, so the
    // ascending ids of nodes and links still show in the text.
    return dumps_json(to_dict(), {.indent = indent, .sort_keys = true});
}

GraphState GraphState::from_dict(const Value& data) {
    if (!data.is_dict())
        throw TypeError("from_dict() argument 'data' must be a dict, not '" + data.type_name() + "'");
    // Built locally, so an error at any later step leaves the caller with no half-read graph.
    GraphState st;

    // A counter missing here keeps its default. The values read are provisional: one that is too
    // low is corrected at the end by raise_past().
    if (const Value* counters = data.find("counters"); counters && counters->is_dict()) {
        st.next_node_id = int_or(*counters, "next_node_id", st.next_node_id);
        st.next_attr_id = int_or(*counters, "next_attr_id", st.next_attr_id);
        st.next_link_id = int_or(*counters, "next_link_id", st.next_link_id);
    }

    std::int64_t max_node = 0, max_link = 0;
    // Attribute ids are not filtered by sign as node and link ids are, so 0 cannot mean "none
    // read"; the lowest 64-bit value does.
    std::int64_t max_attr = std::numeric_limits<std::int64_t>::min();

    const List& node_items = *entries_of(data, "nodes");
    st.nodes.reserve(node_items.size());
    for (const Value& item : node_items) {
        if (!item.is_dict()) continue;
        const std::int64_t id = int_or(item, "id", 0);
        // Skipping comes before the other fields are read, so a malformed "pos" in an ignored
        // entry raises nothing.
        if (id <= 0) continue;
        NodeInstance n;
        n.id = id;
        const Value* type = item.find("type");
        n.type = type ? to_text(*type) : std::string();
        const Value* label = item.find("label");
        // Falls back to n.type, which must therefore be set first. A label that is present but
        // empty is kept as it is.
        n.label = label ? to_text(*label) : n.type;
        n.pos = read_pos(item.find("pos"), id);
        n.in_attr = read_attrs(item.find("in_attr"));
        n.out_attr = read_attrs(item.find("out_attr"));
        if (const Value* params = item.find("params"); params && params->is_dict()) n.params = params->as_dict();

        // The maxima are taken before `n` is moved into the map. An entry replaced later still
        // counts: if node 3 comes first with attribute 150 and again with 120, the attribute
        // counter still ends at 151 or higher.
        max_node = std::max(max_node, id);
        for (const auto& kv : n.in_attr) max_attr = std::max(max_attr, kv.second);
        for (const auto& kv : n.out_attr) max_attr = std::max(max_attr, kv.second);
        st.nodes.insert_or_assign(id, std::move(n));
    }

    const List& link_items = *entries_of(data, "links");
    st.links.reserve(link_items.size());
    for (const Value& item : link_items) {
        if (!item.is_dict()) continue;
        const std::int64_t id = int_or(item, "id", 0);
        if (id <= 0) continue;
        // A missing end becomes 0 and the link is kept; with the default counter of 100, that 0
        // raises nothing.
        Link l{.id = id, .start_attr = int_or(item, "start_attr", 0), .end_attr = int_or(item, "end_attr", 0)};
        max_link = std::max(max_link, id);
        // A link's ends are attribute ids too, also when no node owns them: a
        // new port must never take an id that a link already ends at.
        max_attr = std::max({max_attr, l.start_attr, l.end_attr});
        st.links.insert_or_assign(id, l);
    }

    // Node and link ids are above 0, so 0 means "none read" and raises nothing.
    if (max_node > 0) raise_past(st.next_node_id, max_node, "node");
    if (max_link > 0) raise_past(st.next_link_id, max_link, "link");
    // Input ports, output ports and link ends share this one counter, so it can be raised only
    // after both loops.
    if (max_attr != std::numeric_limits<std::int64_t>::min()) raise_past(st.next_attr_id, max_attr, "attribute");
    return st;
}

GraphState GraphState::from_json(std::string_view text) {
    Value data = parse_json(text);
    // Checked here although from_dict() checks too, so that bad JSON content gives a ValueError
    // rather than its TypeError.
    if (!data.is_dict()) throw ValueError("GraphState JSON must be an object/dict");
    return from_dict(data);
}

}  // namespace mosaro
