/*
 * Compares two graph dictionaries and merges two edited graphs against a common base. Both paths
 * first unwrap the payload, then reduce it to node records keyed by id and to sorted links named
 * by node id and port name, so attribute ids that differ between files do not count as changes.
 * The merge decides nodes first, then links, then hands out new attribute and link ids and lifts
 * the counters. Link keys point at strings inside the input dictionaries, so those must outlive
 * every step that uses them. The command at the end loads two files, diffs them and prints the
 * result.
 */
#include "mosaro/node_editor/graph_diff.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <tuple>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/graph_io.hpp"

namespace mosaro {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The text with its underscores removed, when each of them stands between two
// digits ("1_000"); nullopt when one does not ("_1", "1__0", "1_").
std::optional<std::string> without_digit_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '_') {
            out += s[i];
            continue;
        }
        // The two position tests come first, so that s[i - 1] and s[i + 1] are read only where
        // they exist.
        if (i == 0 || i + 1 == s.size() || !is_ascii_digit(s[i - 1]) || !is_ascii_digit(s[i + 1]))
            return std::nullopt;
    }
    return out;
}

// Equal as numbers, two NaNs included.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// An id or counter read tolerantly: nullopt when the value is absent or is no
// integer (ValueError, TypeError); an infinite or over-large one (OverflowError)
// still fails, as no id can stand for it.
std::optional<std::int64_t> int_if_readable(const Value* v) {
    if (!v) return std::nullopt;
    try {
        return _to_int(*v);
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const TypeError&) {
        return std::nullopt;
    }
}

// A missing id reads as 0, which the callers skip along with negative ids. An id that is present
// but unreadable throws, unlike an attribute id, which int_if_readable turns into nullopt.
std::int64_t node_id_of(const Value& entry) {
    const Value* id = entry.find("id");
    return id ? _to_int(*id) : 0;
}

// Returns pointers into g, so g must outlive the result and stay unchanged while it is used. A
// missing key or a value that is no list gives an empty result, and list items that are not dicts
// are passed over without an error.
std::vector<const Value*> dict_items_of(const Value& g, std::string_view key) {
    std::vector<const Value*> out;
    const Value* items = g.find(key);
    if (!items || !items->is_list()) return out;
    out.reserve(items->size());
    for (const Value& item : items->as_list())
        if (item.is_dict()) out.push_back(&item);
    return out;
}

// Sorting takes the stored key order out of the comparison, so a node whose ports are merely
// listed differently counts as unchanged. Anything but a dict gives no ports.
Tuple<std::string> sorted_keys(const Value* v) {
    Tuple<std::string> out;
    if (!v || !v->is_dict()) return out;
    out.reserve(v->size());
    for (const auto& kv : v->as_dict()) out.push_back(kv.first);
    std::sort(out.begin(), out.end());
    return out;
}

// An absent node becomes monostate, which record_text prints as None; this is how a conflict shows
// that one side deleted the node.
ConflictSide side_of(const NodeDoc* d) {
    if (d) return *d;
    return std::monostate{};
}

// The highest value of one counter over the inputs, none when none holds it.
std::optional<std::int64_t> highest_counter(std::initializer_list<const Value*> graphs, std::string_view key) {
    std::optional<std::int64_t> best;
    for (const Value* g : graphs) {
        const Value* counters = g->find("counters");
        if (!counters || !counters->is_dict()) continue;
        // A graph without a readable counter is skipped rather than counted as zero, so the result
        // stays empty when no input holds one.
        if (auto c = int_if_readable(counters->find(key)); c && (!best || *c > *best)) best = c;
    }
    return best;
}

}  // namespace

// ------------------------------------------------------------ conversions

std::int64_t _to_int(const Value& v) {
    const std::string* s = v.get_if<std::string>();
    if (!s) return to_int(v);
    std::optional<std::int64_t> i;
    // A misplaced underscore leaves i empty, so "1__0" ends in the same ValueError as text that is
    // no number, while "1_000" is parsed as 1000. The message quotes the original text, not the
    // stripped one.
    if (auto plain = without_digit_underscores(*s)) i = parse_int(*plain);
    if (!i) throw ValueError("invalid literal for int() with base 10: " + quote_string(*s));
    return *i;
}

double _to_number(const Value& v) {
    const std::string* s = v.get_if<std::string>();
    if (!s) return to_float(v);
    std::optional<double> d;
    if (auto plain = without_digit_underscores(*s)) d = parse_float(*plain);
    if (!d) throw ValueError("could not convert string to float: " + quote_string(*s));
    return *d;
}

std::string _to_text(const Value& v) { return to_text(v); }

// ------------------------------------------------------------ records

bool NodeDoc::operator==(const NodeDoc& other) const {
    // Positions go through same_number because NaN differs from itself under ==; a plain
    // comparison would report a node with a NaN coordinate as changed even against an identical
    // copy.
    return node_id == other.node_id && type == other.type && label == other.label &&
           same_number(pos.first, other.pos.first) && same_number(pos.second, other.pos.second) &&
           params == other.params && in_ports == other.in_ports && out_ports == other.out_ports;
}

bool GraphDiff::is_empty() const {
    return nodes_added.empty() && nodes_removed.empty() && nodes_changed.empty() && links_added.empty() &&
           links_removed.empty();
}

std::string record_text(const ConflictSide& side) {
    if (const auto* text = std::get_if<std::string>(&side)) return quote_string(*text);
    if (const auto* doc = std::get_if<NodeDoc>(&side)) return to_string(*doc);
    return "None";
}

std::string record_text(PortSide side) { return side == PortSide::In ? "'in'" : "'out'"; }

// ------------------------------------------------------------ reading graph dicts

const Value& _as_graph_dict(const Value& data) {
    if (!data.is_dict()) throw TypeError("graph payload must be a dict");
    // Accepts both a bare graph and one wrapped under "graph". When "graph" is present but is no
    // dict, the outer dict itself is taken as the graph. The result is a reference into data, not
    // a copy.
    const Value* graph = data.find("graph");
    return graph && graph->is_dict() ? *graph : data;
}

std::vector<const Value*> _iter_nodes(const Value& g) { return dict_items_of(g, "nodes"); }
std::vector<const Value*> _iter_links(const Value& g) { return dict_items_of(g, "links"); }

std::map<std::int64_t, NodeDoc> _extract_node_docs(const Value& g) {
    std::map<std::int64_t, NodeDoc> docs;
    for (const Value* entry : _iter_nodes(g)) {
        const std::int64_t id = node_id_of(*entry);
        // Nodes without a positive id are dropped here and in _attr_to_port alike, so links to
        // them find no port and vanish as well.
        if (id <= 0) continue;
        NodeDoc d;
        d.node_id = id;
        if (const Value* type = entry->find("type")) d.type = _to_text(*type);
        const Value* label = entry->find("label");
        // A node without a label takes its type as label, so leaving the label out and spelling
        // out the type there compare as equal.
        d.label = label ? _to_text(*label) : d.type;
        // Any other shape of pos leaves the record's default position, but a two-item list whose
        // items are no numbers makes _to_number throw.
        if (const Value* pos = entry->find("pos"); pos && pos->is_list() && pos->size() == 2) {
            const List& xy = pos->as_list();
            d.pos = {_to_number(xy[0]), _to_number(xy[1])};
        }
        if (const Value* params = entry->find("params"); params && params->is_dict()) d.params = *params;
        d.in_ports = sorted_keys(entry->find("in_attr"));
        d.out_ports = sorted_keys(entry->find("out_attr"));
        // When an id occurs twice, the later entry replaces the earlier one as a whole; their
        // fields are not combined.
        docs.insert_or_assign(id, std::move(d));
    }
    return docs;
}

namespace {

// The index in AttrPorts is built for a known range of ids, so the whole list is scanned before
// the first id is set.
detail::IdSpan span_of(const std::vector<std::int64_t>& ids) {
    detail::IdSpan span;
    for (const std::int64_t id : ids) span.add(id);
    return span;
}

// A link as the diff and the merge compare it: in LinkRef order, but with the
// port names where a graph dictionary holds them, so that sorting and copying
// moves no strings. LinkRefs are made only for what the results hold.
struct LinkKey {
    std::int64_t from_node;
    const std::string* from_port;
    std::int64_t to_node;
    const std::string* to_port;

    // The port pointers are dereferenced, so keys compare by port text and not by address. Without
    // that, the same link read from two graphs would look like two different links.
    auto fields() const { return std::tie(from_node, *from_port, to_node, *to_port); }
    bool operator<(const LinkKey& other) const { return fields() < other.fields(); }
    bool operator==(const LinkKey& other) const { return fields() == other.fields(); }
    LinkRef ref() const { return LinkRef{from_node, *from_port, to_node, *to_port}; }
};

using LinkKeys = std::vector<LinkKey>;

// std::unique drops only neighbouring duplicates, so the sort has to come first. The ascending
// order is also what holds and sorted_difference depend on.
void sort_unique(LinkKeys& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

bool holds(const LinkKeys& sorted, const LinkKey& k) { return std::binary_search(sorted.begin(), sorted.end(), k); }

// The links of `a` that `b` lacks; both ascending, and so is the result.
Tuple<LinkRef> sorted_difference(const LinkKeys& a, const LinkKeys& b) {
    Tuple<LinkRef> out;
    // Walks both lists once, j never stepping back. With a = 1, 3, 5 and b = 3, 4: 1 is below 3
    // and goes out, 3 matches and is skipped, and 5 goes out after j has run off the end.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i) {
        while (j != b.end() && *j < *i) ++j;
        if (j == b.end() || *i < *j) out.push_back(i->ref());
    }
    return out;
}

// The links of g as _extract_link_refs describes them, ascending and each once;
// the keys point into g.
LinkKeys link_keys(const Value& g) {
    const AttrPorts ports = _attr_to_port(g);
    const auto links = _iter_links(g);
    LinkKeys keys;
    keys.reserve(links.size());
    for (const Value* entry : links) {
        // A link with a missing or non-integer end is skipped, while an end too large for an id
        // still throws out of int_if_readable.
        const auto start = int_if_readable(entry->find("start_attr"));
        if (!start) continue;
        const auto end = int_if_readable(entry->find("end_attr"));
        if (!end) continue;
        const AttrPorts::Port* a = ports.find(*start);
        const AttrPorts::Port* b = ports.find(*end);
        if (!a || !b) continue;
        // Links are turned to run from output to input whichever way they were stored, so a link
        // and its reversed copy yield the same key. A link joining two inputs or two outputs
        // matches neither branch and is left out.
        if (a->side == PortSide::Out && b->side == PortSide::In)
            keys.push_back({a->node_id, a->name, b->node_id, b->name});
        else if (a->side == PortSide::In && b->side == PortSide::Out)
            keys.push_back({b->node_id, b->name, a->node_id, a->name});
    }
    sort_unique(keys);
    return keys;
}

}  // namespace

// ids[i] is the attribute id of ports[i], so both lists must have the same length and order. A
// repeated id is counted once in _distinct and then overwritten, so the last port wins: for ids 5,
// 7, 5 the count is 2 and id 5 leads to ports[2].
AttrPorts::AttrPorts(std::vector<Port> ports, const std::vector<std::int64_t>& ids)
    : _ports(std::move(ports)), _index(span_of(ids)) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!_index.contains(ids[i])) ++_distinct;
        _index.set(ids[i], static_cast<std::uint32_t>(i));
    }
}

// Returns null for an id that no port holds. The pointer leads into _ports and is valid only as
// long as this object keeps that storage.
const AttrPorts::Port* AttrPorts::find(std::int64_t attr) const noexcept {
    const std::uint32_t* at = _index.find(attr);
    return at ? &_ports[*at] : nullptr;
}

AttrPorts _attr_to_port(const Value& g) {
    const auto nodes = _iter_nodes(g);
    std::vector<AttrPorts::Port> ports;
    std::vector<std::int64_t> ids;
    ports.reserve(nodes.size() * 3);
    ids.reserve(nodes.size() * 3);
    for (const Value* entry : nodes) {
        const std::int64_t id = node_id_of(*entry);
        if (id <= 0) continue;
        // Inputs are read before outputs, and the last holder of an id wins, so an id used on both
        // sides of one node resolves to the output.
        for (auto [key, side] : {std::pair{"in_attr", PortSide::In}, std::pair{"out_attr", PortSide::Out}}) {
            const Value* attrs = entry->find(key);
            if (!attrs || !attrs->is_dict()) continue;
            for (const auto& [port, attr] : attrs->as_dict()) {
                if (auto aid = int_if_readable(&attr)) {
                    // Both pushes belong together: skipping one would shift every later id onto
                    // the wrong port. The name is stored as a pointer to the key inside g.
                    ports.push_back({id, side, &port});
                    ids.push_back(*aid);
                }
            }
        }
    }
    return AttrPorts(std::move(ports), ids);
}

std::vector<LinkRef> _extract_link_refs(const Value& g) {
    const LinkKeys keys = link_keys(g);
    std::vector<LinkRef> refs;
    refs.reserve(keys.size());
    for (const LinkKey& k : keys) refs.push_back(k.ref());
    return refs;
}

// ------------------------------------------------------------ diff

GraphDiff diff_graph_dict(const Value& a, const Value& b) {
    // a is the earlier graph and b the later one: what only b holds was added, what only a holds
    // was removed. Swapping the arguments swaps the two.
    const Value& ga = _as_graph_dict(a);
    const Value& gb = _as_graph_dict(b);
    const auto na = _extract_node_docs(ga);
    const auto nb = _extract_node_docs(gb);

    GraphDiff d;
    // Both maps are in ascending id order, so the results are too.
    for (const auto& [id, doc] : nb)
        if (!na.contains(id)) d.nodes_added.push_back(id);
    for (const auto& [id, doc] : na) {
        auto other = nb.find(id);
        if (other == nb.end()) d.nodes_removed.push_back(id);
        else if (!(doc == other->second)) d.nodes_changed.push_back(id);
    }

    const LinkKeys la = link_keys(ga);
    const LinkKeys lb = link_keys(gb);
    // The first argument supplies the links that are reported, so additions start from lb and
    // removals from la.
    d.links_added = sorted_difference(lb, la);
    d.links_removed = sorted_difference(la, lb);
    return d;
}

// ------------------------------------------------------------ merge

RebuiltNodes _rebuild_attr_ids(const std::map<std::int64_t, NodeDoc>& nodes) {
    // Numbers attributes afresh, nodes in ascending id order and inputs before outputs. If the
    // counter stands at N, a node with inputs a and b and output c gets N, N + 1 and N + 2, and
    // the next node starts at N + 3. The result depends only on the records, so equal records give
    // equal ids.
    RebuiltNodes out;
    for (const auto& [id, d] : nodes) {
        NodeInstance n{.id = d.node_id, .type = d.type, .label = d.label, .pos = {d.pos.first, d.pos.second}};
        n.params = d.params.as_dict();
        for (auto [names, side, attrs] : {std::tuple{&d.in_ports, PortSide::In, &n.in_attr},
                                          std::tuple{&d.out_ports, PortSide::Out, &n.out_attr}}) {
            attrs->reserve(names->size());
            for (const std::string& name : *names) attrs->append_unchecked(name, out.next_attr_id++);
        }
        out.nodes.emplace(id, std::move(n));
    }
    return out;
}

MergeResult merge_graph_dict(const Value& base, const Value& ours, const Value& theirs, const MergeOptions& opts) {
    // Checked before any graph is read, so a bad option is reported even when the payloads are
    // malformed too.
    if (opts.prefer != "ours" && opts.prefer != "theirs") throw ValueError("prefer must be 'ours' or 'theirs'");
    const bool prefer_ours = opts.prefer == "ours";

    const Value& gb = _as_graph_dict(base);
    const Value& go = _as_graph_dict(ours);
    const Value& gt = _as_graph_dict(theirs);
    const auto nb = _extract_node_docs(gb);
    const auto no = _extract_node_docs(go);
    const auto nt = _extract_node_docs(gt);
    const LinkKeys lb = link_keys(gb);
    const LinkKeys lo = link_keys(go);
    const LinkKeys lt = link_keys(gt);

    Tuple<MergeConflict> conflicts;

    // Nodes: the decision table, per id in ascending order.
    std::set<std::int64_t> ids;
    for (const auto* docs : {&nb, &no, &nt})
        for (const auto& kv : *docs) ids.insert(kv.first);
    std::map<std::int64_t, NodeDoc> merged_nodes;
    auto doc_in = [](const std::map<std::int64_t, NodeDoc>& docs, std::int64_t id) -> const NodeDoc* {
        auto it = docs.find(id);
        return it == docs.end() ? nullptr : &it->second;
    };
    for (const std::int64_t id : ids) {
        const NodeDoc* b = doc_in(nb, id);
        const NodeDoc* o = doc_in(no, id);
        const NodeDoc* t = doc_in(nt, id);
        const NodeDoc* chosen = nullptr;
        bool conflict = false;
        // Without a base record the node is new: one side's addition is taken as it is, and two
        // additions under one id agree only if the records are equal.
        if (!b) {
            if (!t) chosen = o;
            else if (!o) chosen = t;
            else if (*o == *t) chosen = o;
            else conflict = true;
        } else if (!o && !t) {
            chosen = nullptr;
        } else if (!o) {
            // Ours deleted the node. If theirs left it as in the base, chosen stays null and the
            // deletion stands; if theirs edited it, deletion and edit collide. The next branch
            // mirrors this.
            conflict = !(*t == *b);
        } else if (!t) {
            conflict = !(*o == *b);
        } else if (*o == *t) {
            chosen = o;
        } else if (*o == *b) {
            // Only theirs differs from the base, so its edit is taken without a conflict. Records
            // are compared as wholes: edits to different fields of one node by both sides still
            // end in the conflict branch.
            chosen = t;
        } else if (*t == *b) {
            chosen = o;
        } else {
            conflict = true;
        }
        if (conflict) {
            // The preferred side may be the one that deleted the node. Then chosen is null, and
            // the node is left out although the conflict is recorded.
            chosen = prefer_ours ? o : t;
            conflicts.push_back(MergeConflict{"node", std::to_string(id), side_of(o), side_of(t)});
        }
        if (chosen) merged_nodes.emplace(id, *chosen);
    }

    // Links: base links that neither side removed, plus every link either side added.
    LinkKeys merged_links;
    merged_links.reserve(lb.size() + lo.size() + lt.size());
    for (const LinkKey& k : lb)
        if (holds(lo, k) && holds(lt, k)) merged_links.push_back(k);
    // A link that both sides added is pushed twice here; sort_unique below reduces it to one.
    for (const auto* side : {&lo, &lt})
        for (const LinkKey& k : *side)
            if (!holds(lb, k)) merged_links.push_back(k);

    // A link removed on one side only: the other side still has it. The base
    // links are ascending, so these are too.
    LinkKeys removed_by_ours, removed_by_theirs;
    // A base link that both sides removed enters neither list, so it disappears without a
    // conflict.
    for (const LinkKey& k : lb) {
        const bool in_o = holds(lo, k), in_t = holds(lt, k);
        if (!in_o && in_t) removed_by_ours.push_back(k);
        if (in_o && !in_t) removed_by_theirs.push_back(k);
    }
    for (const LinkKey& k : removed_by_ours) {
        // The link comes back only when the side that kept it is preferred; the conflict is
        // recorded either way. With prefer "ours", a link that ours removed stays out, and one
        // that only theirs removed is restored by the next loop.
        if (!prefer_ours) merged_links.push_back(k);
        conflicts.push_back(MergeConflict{"link", to_string(k.ref()), std::string("removed"), std::string("kept")});
    }
    for (const LinkKey& k : removed_by_theirs) {
        if (prefer_ours) merged_links.push_back(k);
        conflicts.push_back(MergeConflict{"link", to_string(k.ref()), std::string("kept"), std::string("removed")});
    }

    // Links whose nodes did not survive go without a conflict.
    LinkKeys links;
    links.reserve(merged_links.size());
    for (const LinkKey& k : merged_links)
        if (merged_nodes.contains(k.from_node) && merged_nodes.contains(k.to_node)) links.push_back(k);
    // The list was filled in several passes, so it is neither ordered nor free of repeats. Sorting
    // also fixes the order in which link ids are handed out below, independent of link order in
    // the inputs.
    sort_unique(links);

    // The old attribute ids are void from here on, which is why links are resolved again through
    // their port names.
    RebuiltNodes rebuilt = _rebuild_attr_ids(merged_nodes);
    GraphState merged;
    merged.nodes.reserve(rebuilt.nodes.size());
    for (auto& [id, n] : rebuilt.nodes) merged.nodes.append_unchecked(id, std::move(n));
    merged.links.reserve(links.size());
    for (const LinkKey& k : links) {
        // Both nodes survived (see above): only their ports can be missing.
        const std::int64_t* src = merged.nodes.at(k.from_node).out_attr.get(*k.from_port);
        const std::int64_t* dst = merged.nodes.at(k.to_node).in_attr.get(*k.to_port);
        // Happens, for example, when ours alone drops port p from a node while theirs adds a link
        // to p: the node is taken from ours, the link from theirs. The link is dropped with a
        // conflict, whichever side is preferred, and uses up no link id.
        if (!src || !dst) {
            conflicts.push_back(
                MergeConflict{"link", to_string(k.ref()), std::string("missing-port"), std::string("missing-port")});
            continue;
        }
        const std::int64_t id = merged.next_link_id++;
        merged.links.append_unchecked(id, Link{.id = id, .start_attr = *src, .end_attr = *dst});
    }

    // Counters above every id held, and never below an input's counter: ids
    // handed out before the merge (to nodes one side deleted, say) stay unused,
    // so a later merge cannot pair an unrelated node with an old one by id.
    if (!merged_nodes.empty()) {
        const std::int64_t top = merged_nodes.rbegin()->first;
        // Tested before the addition, since top + 1 would overflow a signed integer.
        if (top == std::numeric_limits<std::int64_t>::max())
            throw OverflowError("node id " + std::to_string(top) + " leaves no id for a new node");
        merged.next_node_id = top + 1;
    }
    merged.next_attr_id = rebuilt.next_attr_id;
    // Each counter is only ever raised. If the highest surviving node is 7, next_node_id stands at
    // 8, and an input whose counter was 12 lifts it to 12.
    for (auto [counter, key] : {std::pair{&merged.next_node_id, "next_node_id"},
                                std::pair{&merged.next_attr_id, "next_attr_id"},
                                std::pair{&merged.next_link_id, "next_link_id"}})
        if (auto c = highest_counter({&gb, &go, &gt}, key)) *counter = std::max(*counter, *c);
    // Conflicts come out in a fixed order: nodes by id, links removed by ours, links removed by
    // theirs, then links with missing ports.
    return MergeResult{merged.to_dict(), std::move(conflicts)};
}

// ------------------------------------------------------------ diff tool

Value _load_any(const std::string& path) {
    // Wraps the loaded graph under "graph", the form that _as_graph_dict unwraps. The file passes
    // through the loader and to_dict first, so the diff compares graphs as loaded and not the raw
    // file text.
    Dict out;
    out.append_unchecked("graph", load_graph_from_file(path).to_dict());
    return Value(std::move(out));
}

namespace {

// Prints nothing for an empty list, so _print_diff can call it for each group without testing. Ids
// 3 and 8 come out as [3, 8] after the heading.
void print_ids(std::ostream& out, const char* heading, const Tuple<std::int64_t>& ids) {
    if (ids.empty()) return;
    out << heading << '[';
    for (std::size_t i = 0; i < ids.size(); ++i) out << (i ? ", " : "") << ids[i];
    out << "]\n";
}

void print_links(std::ostream& out, const char* heading, const char* bullet, const Tuple<LinkRef>& links) {
    if (links.empty()) return;
    constexpr std::size_t SHOWN = 20;
    // The heading gives the full count even when the list is cut: 25 links print 25, then twenty
    // lines and the dots, while exactly 20 print without dots.
    out << heading << links.size() << '\n';
    for (std::size_t i = 0; i < links.size() && i < SHOWN; ++i) out << bullet << to_string(links[i]) << '\n';
    if (links.size() > SHOWN) out << "  ...\n";
}

}  // namespace

void _print_diff(const GraphDiff& d, std::ostream& out) {
    if (d.is_empty()) {
        out << "No changes.\n";
        return;
    }
    print_ids(out, "Nodes added: ", d.nodes_added);
    print_ids(out, "Nodes removed: ", d.nodes_removed);
    print_ids(out, "Nodes changed: ", d.nodes_changed);
    print_links(out, "Links added: ", "  + ", d.links_added);
    print_links(out, "Links removed: ", "  - ", d.links_removed);
}

// args holds just the two paths, without a program name. A wrong count returns 2; a finished diff
// returns 0 whether or not the graphs differ, so the exit status does not tell them apart. Errors
// from loading or reading a graph are not caught here and reach the caller.
int graph_diff_main(std::span<const std::string> args, std::ostream& out) {
    if (args.size() != 2) {
        out << "Usage: graph_diff <a.json> <b.json>\n";
        return 2;
    }
    const Value a = _load_any(args[0]);
    const Value b = _load_any(args[1]);
    _print_diff(diff_graph_dict(a, b), out);
    return 0;
}

}  // namespace mosaro
