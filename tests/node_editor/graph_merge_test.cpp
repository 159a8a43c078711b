/*
 * Checks a three-way merge of node graphs: merge_graph_dict takes base, ours and theirs and gives
 * back a merged graph and a list of conflicts. Inputs are JSON text or copies of one builder,
 * edited so that a side differs from base only by what the test changes. Results are flattened to
 * short strings by conflict_lines and merged_links and compared as whole lists, so an extra,
 * missing or reordered entry fails as well. Link results depend on the node results: a link
 * survives only if the chosen node documents still have both of its ports.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mosaro/core/json.hpp"
#include "mosaro/node_editor/graph_diff.hpp"
#include "mosaro/node_editor/graph_io.hpp"
#include "node_editor/graph_builder.hpp"
#include "node_editor/graph_file_support.hpp"

using namespace mosaro;
using mosaro::test::failure_of;

namespace {

// "kind key ours/theirs" per conflict, node documents shown by their label.
std::vector<std::string> conflict_lines(const MergeResult& r) {
    // get_if gives null unless the variant holds that type, so a side that is neither text nor a
    // document, such as a node deleted there, falls through to "none".
    auto side = [](const ConflictSide& s) -> std::string {
        if (const auto* text = std::get_if<std::string>(&s)) return *text;
        if (const auto* doc = std::get_if<NodeDoc>(&s)) return "doc:" + doc->label;
        return "none";
    };
    std::vector<std::string> out;
    for (const auto& c : r.conflicts) out.push_back(c.kind + " " + c.key + " " + side(c.ours) + "/" + side(c.theirs));
    return out;
}

// The key is spelled by the library's own to_string, so the tests pin which link a conflict names
// and not how the key is written.
std::string link_key(std::int64_t from, const char* out, std::int64_t to, const char* in) {
    return to_string(LinkRef{from, out, to, in});
}

TEST(GraphMerge, PreferIsCheckedFirst) {
    // The base here is a number, which would be an error of its own. Getting the prefer message
    // instead shows that the option is checked before any payload.
    for (const char* prefer : {"Ours", "", "THEIRS", "mine"})
        EXPECT_EQ(failure_of([&] { merge_graph_dict(Value(1), Value(), Value(), {.prefer = prefer}); }),
                  "ValueError: prefer must be 'ours' or 'theirs'");
    EXPECT_EQ(failure_of([] { merge_graph_dict(Value(Dict{}), Value(1), Value::list({})); }),
              "TypeError: graph payload must be a dict");
    // Only the error type is compared, the ten characters of "ValueError", so the wording for a
    // bad node id may change freely.
    EXPECT_EQ(failure_of([] {
                  merge_graph_dict(Value(Dict{}), parse_json(R"({"nodes": [{"id": "x"}]})"),
                                   parse_json(R"({"nodes": [{"id": null}]})"));
              }).substr(0, 10),
              "ValueError");
}

// Runs each row under both preferences. A side equal to base yields to the other side without a
// conflict, even when the other side deleted the node. A conflict needs two sides that differ from
// base and from each other, and only then does prefer decide.
TEST(GraphMerge, NodeDecisionTable) {
    // One node, id 5, in the variants b (base), o (ours' edit), t (theirs' edit).
    auto graph = [](const char* label) {
        // A null label stands for a graph without the node, which covers both "not yet added" and
        // "deleted".
        if (!label) return parse_json(R"({"nodes": []})");
        return parse_json(std::string(R"({"nodes": [{"id": 5, "type": "n", "label": ")") + label + "\"}]}");
    };
    struct Row {
        // The label is the only field that varies, so equal letters mean equal documents and a
        // different letter means an edit.
        const char *b, *o, *t;
        const char *chosen_ours, *chosen_theirs;  // label of the merged node, or none
        std::string conflict;                     // "" for none
    };
    const std::vector<Row> rows = {
        {nullptr, "o", nullptr, "o", "o", ""},
        {nullptr, nullptr, "t", "t", "t", ""},
        {nullptr, "o", "o", "o", "o", ""},
        {nullptr, "o", "t", "o", "t", "node 5 doc:o/doc:t"},
        {"b", nullptr, nullptr, nullptr, nullptr, ""},
        {"b", nullptr, "b", nullptr, nullptr, ""},
        {"b", nullptr, "t", nullptr, "t", "node 5 none/doc:t"},
        {"b", "b", nullptr, nullptr, nullptr, ""},
        {"b", "o", nullptr, "o", nullptr, "node 5 doc:o/none"},
        {"b", "o", "o", "o", "o", ""},
        {"b", "b", "t", "t", "t", ""},
        {"b", "o", "b", "o", "o", ""},
        {"b", "o", "t", "o", "t", "node 5 doc:o/doc:t"},
    };
    for (const auto& row : rows) {
        for (const char* prefer : {"ours", "theirs"}) {
            // A std::string must not be built from a null pointer, hence the "-" for an absent
            // node. The row b, o, null traces as "bo- ours".
            SCOPED_TRACE(std::string(row.b ? row.b : "-") + (row.o ? row.o : "-") + (row.t ? row.t : "-") + " " +
                         prefer);
            const MergeResult r = merge_graph_dict(graph(row.b), graph(row.o), graph(row.t), {.prefer = prefer});
            // The conversion to std::string makes this compare text; two const char pointers would
            // compare addresses.
            const char* chosen = std::string(prefer) == "ours" ? row.chosen_ours : row.chosen_theirs;
            const List& nodes = r.graph.at("nodes").as_list();
            if (chosen) {
                // This has to stop the test on failure, because the next line reads element 0.
                ASSERT_EQ(nodes.size(), 1u);
                EXPECT_EQ(nodes[0].at("label"), Value(chosen));
            } else {
                EXPECT_TRUE(nodes.empty());
            }
            EXPECT_EQ(conflict_lines(r), row.conflict.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{row.conflict});
        }
    }
}

// A conflicting node is not merged field by field: label, position, ports and params all come from
// the preferred side.
TEST(GraphMerge, ChosenDocumentIsTakenWhole) {
    test::GraphBuilder base;
    base.node(1, "n", {"a"}, {"o"});
    test::GraphBuilder ours = base, theirs = base;
    ours.st.nodes.at(1).pos = {5.0, 5.0};
    theirs.st.nodes.at(1).pos = {7.0, 7.0};
    theirs.st.nodes.at(1).label = "Theirs";
    theirs.st.nodes.at(1).params.set("k", 1);
    // The id 900 does not reach the result. Ports are numbered afresh from 100, inputs before
    // outputs, which gives a 100, extra 101 and o 102.
    theirs.st.nodes.at(1).in_attr.set("extra", 900);
    const MergeResult r =
        merge_graph_dict(base.st.to_dict(), ours.st.to_dict(), theirs.st.to_dict(), {.prefer = "theirs"});
    EXPECT_EQ(dumps_json(r.graph.at("nodes"), {.indent = std::nullopt, .sort_keys = false}),
              R"([{"id":1,"type":"n","label":"Theirs","pos":[7.0,7.0],"in_attr":{"a":100,"extra":101},)"
              R"("out_attr":{"o":102},"params":{"k":1}}])");
    EXPECT_EQ(conflict_lines(r), std::vector<std::string>{"node 1 doc:n/doc:Theirs"});

    // Moved only in ours: ours' position, no conflict.
    const MergeResult moved = merge_graph_dict(base.st.to_dict(), ours.st.to_dict(), base.st.to_dict());
    // Without a prefer option the one changed side still wins, since theirs equals base here.
    EXPECT_EQ(moved.graph.at("nodes")[0].at("pos"), Value::list({5.0, 5.0}));
    EXPECT_TRUE(moved.conflicts.empty());
}

// a (out) -> b (in x, y), a (out) -> c (in z)
struct LinkFixture {
    test::GraphBuilder g;
    // Link ids as handed out by link(), kept so that a test can erase one link from the state by
    // its id.
    std::int64_t ab = 0, ac = 0;
    LinkFixture() {
        g.node(1, "a", {}, {"out"});
        // Port y stays unlinked, so tests can link into it or remove it without touching the links
        // made below.
        g.node(2, "b", {"x", "y"}, {});
        g.node(3, "c", {"z"}, {});
        ab = g.link(1, "out", 2, "x");
        ac = g.link(1, "out", 3, "z");
    }
};

// The merged links as "from.port->to.port" in id order, ids checked to run from 1000.
std::vector<std::string> merged_links(const MergeResult& r) {
    // Maps attribute ids to "node.port" names. Inputs and outputs share one map, which works
    // because the merge numbers them from one sequence.
    std::map<std::int64_t, std::string> ports;
    for (const Value& n : r.graph.at("nodes").as_list()) {
        const std::string id = std::to_string(n.at("id").as_int());
        for (const auto& [name, attr] : n.at("in_attr").as_dict()) ports[attr.as_int()] = id + "." + name;
        for (const auto& [name, attr] : n.at("out_attr").as_dict()) ports[attr.as_int()] = id + "." + name;
    }
    std::vector<std::string> out;
    std::int64_t expected_id = 1000;
    for (const Value& l : r.graph.at("links").as_list()) {
        // The ids must have no gaps: two links have to carry 1000 and 1001. EXPECT is needed here
        // because the ASSERT macros only work in functions that return void.
        EXPECT_EQ(l.at("id").as_int(), expected_id++);
        // at() throws when a link points to an attribute that no merged node has, so a dangling
        // link fails the test rather than getting an empty name.
        out.push_back(ports.at(l.at("start_attr").as_int()) + "->" + ports.at(l.at("end_attr").as_int()));
    }
    return out;
}

using Lines = std::vector<std::string>;

// Unlike a node, a link that one side removed and the other left as in base is a conflict. The
// preference decides whether the link stays, and the conflict line reads the same either way.
TEST(GraphMerge, LinkRemovedOnOneSide) {
    const LinkFixture f;
    test::GraphBuilder removed = f.g;
    // Only the link goes; the nodes and their ports stay equal to base, so no node conflict can
    // mix into the results.
    removed.st.links.erase(f.ab);
    const Value base = f.g.st.to_dict(), cut = removed.st.to_dict();
    const std::string key = link_key(1, "out", 2, "x");

    // Removed in ours, kept in theirs.
    MergeResult r = merge_graph_dict(base, cut, base);
    EXPECT_EQ(merged_links(r), (Lines{"1.out->3.z"}));
    EXPECT_EQ(conflict_lines(r), (Lines{"link " + key + " removed/kept"}));
    r = merge_graph_dict(base, cut, base, {.prefer = "theirs"});
    EXPECT_EQ(merged_links(r), (Lines{"1.out->2.x", "1.out->3.z"}));
    EXPECT_EQ(conflict_lines(r), (Lines{"link " + key + " removed/kept"}));

    // Removed in theirs, kept in ours.
    r = merge_graph_dict(base, base, cut);
    EXPECT_EQ(merged_links(r), (Lines{"1.out->2.x", "1.out->3.z"}));
    EXPECT_EQ(conflict_lines(r), (Lines{"link " + key + " kept/removed"}));
    r = merge_graph_dict(base, base, cut, {.prefer = "theirs"});
    EXPECT_EQ(merged_links(r), (Lines{"1.out->3.z"}));

    // Removed on both sides: gone, no conflict.
    r = merge_graph_dict(base, cut, cut);
    EXPECT_EQ(merged_links(r), (Lines{"1.out->3.z"}));
    EXPECT_TRUE(r.conflicts.empty());
}

TEST(GraphMerge, NodeDeletedWithItsLinks) {
    const LinkFixture f;
    test::GraphBuilder deleted = f.g, edited = f.g;
    deleted.st.nodes.erase(2);
    deleted.st.links.erase(f.ab);
    edited.st.nodes.at(2).label = "edited";
    const Value base = f.g.st.to_dict();
    const std::string key = link_key(1, "out", 2, "x");

    // Deleted in ours, as in base in theirs: node gone without a node conflict,
    // its link gone whatever the preference.
    for (const char* prefer : {"ours", "theirs"}) {
        // With "theirs" the link would be kept, but node 2 is gone from the merge and the link has
        // nowhere to end. That adds no second conflict.
        const MergeResult r = merge_graph_dict(base, deleted.st.to_dict(), base, {.prefer = prefer});
        EXPECT_EQ(r.graph.at("nodes").size(), 2u);
        EXPECT_EQ(merged_links(r), (Lines{"1.out->3.z"}));
        EXPECT_EQ(conflict_lines(r), (Lines{"link " + key + " removed/kept"}));
    }

    // Deleted in ours, edited in theirs: a node conflict besides the link's.
    MergeResult r = merge_graph_dict(base, deleted.st.to_dict(), edited.st.to_dict());
    EXPECT_EQ(r.graph.at("nodes").size(), 2u);
    EXPECT_EQ(merged_links(r), (Lines{"1.out->3.z"}));
    EXPECT_EQ(conflict_lines(r), (Lines{"node 2 none/doc:edited", "link " + key + " removed/kept"}));
    r = merge_graph_dict(base, deleted.st.to_dict(), edited.st.to_dict(), {.prefer = "theirs"});
    // Merged nodes are ordered by id, so index 1 is node 2, following node 1.
    EXPECT_EQ(r.graph.at("nodes")[1].at("label"), Value("edited"));
    // Node 2 is back with its port x, so the link that theirs kept can be restored too.
    EXPECT_EQ(merged_links(r), (Lines{"1.out->2.x", "1.out->3.z"}));

    // A link that theirs adds to a node that ours deleted goes without a conflict.
    test::GraphBuilder added = f.g;
    // Adding a link leaves the document of node 2 as in base, so the deletion in ours still wins
    // and the new link is dropped.
    added.link(1, "out", 2, "y");
    r = merge_graph_dict(base, deleted.st.to_dict(), added.st.to_dict());
    EXPECT_EQ(merged_links(r), (Lines{"1.out->3.z"}));
    EXPECT_EQ(conflict_lines(r), (Lines{"link " + key + " removed/kept"}));
}

// When a link's node survives but the port does not, the link is dropped and reported as
// missing-port on both sides, whereas a link to a deleted node goes without that report.
TEST(GraphMerge, MissingPortsDropLinksWithoutTakingIds) {
    const LinkFixture f;
    test::GraphBuilder ours = f.g, theirs = f.g;
    ours.st.nodes.at(2).in_attr.erase("y");  // ours removes port y
    theirs.link(1, "out", 2, "y");           // theirs links into it
    theirs.node(4, "d", {"w"}, {});
    theirs.link(1, "out", 4, "w");
    MergeResult r = merge_graph_dict(f.g.st.to_dict(), ours.st.to_dict(), theirs.st.to_dict());
    // The dropped link into y must not use up an id: the link to node 4 still gets 1002, which
    // merged_links checks.
    EXPECT_EQ(merged_links(r), (Lines{"1.out->2.x", "1.out->3.z", "1.out->4.w"}));
    EXPECT_EQ(conflict_lines(r), (Lines{"link " + link_key(1, "out", 2, "y") + " missing-port/missing-port"}));

    // Removed by ours, kept by theirs, put back for "theirs" and then without
    // its port in ours' document: two conflicts.
    test::GraphBuilder cut = f.g;
    cut.st.links.erase(f.ab);
    cut.st.nodes.at(2).in_attr.erase("x");
    // Only ours changed node 2, so its document without x is taken even though theirs is
    // preferred. The preference applies to the link alone, which then finds no port.
    r = merge_graph_dict(f.g.st.to_dict(), cut.st.to_dict(), f.g.st.to_dict(), {.prefer = "theirs"});
    const std::string key = link_key(1, "out", 2, "x");
    EXPECT_EQ(conflict_lines(r), (Lines{"link " + key + " removed/kept", "link " + key + " missing-port/missing-port"}));
    EXPECT_EQ(merged_links(r), (Lines{"1.out->3.z"}));
}

TEST(GraphMerge, RenumberingExample) {
    const Value g = parse_json(R"({"nodes": [
        {"id": 7, "type": "show", "in_attr": {"x": 55}},
        {"id": 2, "type": "add", "in_attr": {"b": 12, "a": 11}, "out_attr": {"sum": 13},
         "params": {"z": 1, "a": "A", "É": 2, "B": null}}],
        "links": [{"id": 4000, "start_attr": 13, "end_attr": 55}]})");
    // Equal inputs leave only the renumbering to see. Nodes are sorted by id and keep it, ports
    // are sorted by name, so a, b, sum and x become 100 to 103 and the link 13 to 55 becomes 102
    // to 103. Each counter is one above the highest id in use.
    const MergeResult r = merge_graph_dict(g, g, g);
    EXPECT_TRUE(r.conflicts.empty());
    // With sort_keys off the text shows the order stored in the graph itself. Params are in byte
    // order, so "B" precedes "a" and "É" comes last.
    EXPECT_EQ(dumps_json(r.graph, {.indent = std::nullopt, .sort_keys = false}),
              R"({"nodes":[{"id":2,"type":"add","label":"add","pos":[0.0,0.0],"in_attr":{"a":100,"b":101},)"
              R"("out_attr":{"sum":102},"params":{"B":null,"a":"A","z":1,"É":2}},)"
              R"({"id":7,"type":"show","label":"show","pos":[0.0,0.0],"in_attr":{"x":103},"out_attr":{},"params":{}}],)"
              R"("links":[{"id":1000,"start_attr":102,"end_attr":103}],)"
              R"("counters":{"next_node_id":8,"next_attr_id":104,"next_link_id":1001}})");

    // One port name on both sides of a node gets two ids, and links find the right one.
    const Value both = parse_json(R"({"nodes": [
        {"id": 1, "type": "a", "in_attr": {"p": 1}, "out_attr": {"p": 2}},
        {"id": 2, "type": "b", "in_attr": {"p": 3}, "out_attr": {"p": 4}}],
        "links": [{"start_attr": 2, "end_attr": 3}, {"start_attr": 1, "end_attr": 4}]})");
    // Ports get 100 and 101 on node 1, 102 and 103 on node 2, inputs first. The second link is
    // given from input 1 to output 4 and comes out turned round, starting at output 103 and ending
    // at input 100.
    const MergeResult rb = merge_graph_dict(both, both, both);
    EXPECT_EQ(dumps_json(rb.graph.at("links"), {.indent = std::nullopt}),
              R"([{"end_attr":102,"id":1000,"start_attr":101},{"end_attr":100,"id":1001,"start_attr":103}])");

    // Empty inputs of any form.
    for (const char* empty : {R"({})", R"({"graph": {}})", R"({"nodes": [], "links": []})", R"({"graph": 3})"}) {
        // A "graph" entry that is not a dict counts as empty instead of raising an error, and the
        // counters show the first id of each kind: 1, 100 and 1000.
        const Value e = parse_json(empty);
        EXPECT_EQ(dumps_json(merge_graph_dict(e, e, e).graph, {.indent = std::nullopt, .sort_keys = false}),
                  R"({"nodes":[],"links":[],"counters":{"next_node_id":1,"next_attr_id":100,"next_link_id":1000}})")
            << empty;
    }
}

TEST(GraphMerge, ConflictOrder) {
    // Node 9 edited on both sides, a link removed by theirs only, and a link
    // into a port that ours removed.
    test::GraphBuilder base;
    base.node(1, "a", {}, {"out"});
    base.node(2, "b", {"x", "y"}, {});
    base.node(9, "n");
    base.link(1, "out", 2, "x");
    test::GraphBuilder ours = base, theirs = base;
    ours.st.nodes.at(9).label = "o";
    theirs.st.nodes.at(9).label = "t";
    ours.st.nodes.at(2).in_attr.erase("y");
    // Clearing first makes the x link removed in theirs, and the y link added next is then the
    // only one on that side.
    theirs.st.links.clear();
    theirs.link(1, "out", 2, "y");
    const MergeResult r = merge_graph_dict(base.st.to_dict(), ours.st.to_dict(), theirs.st.to_dict());
    // Node conflicts come before link conflicts whatever their ids, and the removed link is listed
    // ahead of the missing port.
    EXPECT_EQ(conflict_lines(r), (Lines{"node 9 doc:o/doc:t", "link " + link_key(1, "out", 2, "x") + " kept/removed",
                                        "link " + link_key(1, "out", 2, "y") + " missing-port/missing-port"}));
}

TEST(GraphMerge, CountersNeverGoBackBelowAnInput) {
    // Node 50 was handed out and deleted before the base was saved; the merged
    // counters must not offer its id (or older attribute and link ids) again.
    const Value base = parse_json(R"({"nodes": [{"id": 3}, {"id": 9}, {"id": 12, "in_attr": {"a": 400}}],
        "counters": {"next_node_id": 50, "next_attr_id": 401, "next_link_id": 1200}})");
    const Value ours = parse_json(R"({"nodes": [{"id": 3}, {"id": 9}], "counters": {"next_node_id": "60"}})");
    const Value theirs = parse_json(R"({"nodes": [{"id": 3}, {"id": 9}, {"id": 12, "in_attr": {"a": 400}}],
        "counters": {"next_node_id": "junk", "next_attr_id": null, "next_link_id": 1500.5}})");
    const MergeResult r = merge_graph_dict(base, ours, theirs);
    // Each counter is the highest usable value among the inputs. The text "60" counts as a number
    // and beats 50, "junk" and null are ignored, and 1500.5 is cut to 1500. The 401 holds although
    // the port with id 400 is gone.
    EXPECT_EQ(dumps_json(r.graph.at("counters"), {.indent = std::nullopt, .sort_keys = false}),
              R"({"next_node_id":60,"next_attr_id":401,"next_link_id":1500})");
    Tuple<std::int64_t> ids;
    for (const Value& n : r.graph.at("nodes").as_list()) ids.push_back(n.at("id").as_int());
    // Node 12 is missing in ours and unchanged in theirs, so the deletion stands.
    EXPECT_EQ(ids, (Tuple<std::int64_t>{3, 9}));

    // Without counters in the inputs they follow the merged graph alone.
    const Value plain = parse_json(R"({"nodes": [{"id": 3}, {"id": 12}]})");
    EXPECT_EQ(merge_graph_dict(plain, plain, plain).graph.at("counters").at("next_node_id"), Value(13));
}

TEST(GraphMerge, IdenticalInputsGiveTheBaseRenumbered) {
    const LinkFixture f;
    const Value base = test::renumbered(f.g.st.to_dict(), 1234);
    // The three inputs describe one graph in different forms: the output of dump_graph, a dict
    // passed through renumbered, and the plain dict. None of those differences may count as an
    // edit.
    const MergeResult r = merge_graph_dict(dump_graph(f.g.st), base, f.g.st.to_dict());
    EXPECT_TRUE(r.conflicts.empty());
    EXPECT_TRUE(diff_graph_dict(r.graph, base).is_empty());
    EXPECT_EQ(merged_links(r), (Lines{"1.out->2.x", "1.out->3.z"}));
}

}  // namespace
