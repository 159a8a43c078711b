/*
 * Pins how two graph dictionaries are compared by meaning rather than by stored ids. Loose JSON
 * values are first converted to integers, numbers and text. Node entries become documents, and
 * links become references made of node ids and port names. The diff then compares those documents
 * and references, so the later tests build on the rules the earlier ones fix. Most tests run on
 * small JSON texts, on the three-node fixture or on a 400-node graph. Expected failures are
 * compared as a kind, or as kind and message, with an empty string for success.
 */
#include "mosaro/node_editor/graph_diff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/graph_io.hpp"
#include "node_editor/graph_builder.hpp"
#include "node_editor/graph_file_support.hpp"

using namespace mosaro;
using mosaro::test::failure_kind_of;
using mosaro::test::failure_of;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

// ------------------------------------------------------------ conversions

TEST(GraphDocConversions, IntegerNumberAndText) {
    struct IntCase {
        Value in;
        std::int64_t out;
        std::string error;  // kind
    };
    // A number is cut toward zero, so 7.9 gives 7 and -7.9 gives -7, but the text "7.5" is
    // refused. Text may have outer spaces, a sign, leading zeros and single underscores between
    // digits: " -1_000 " gives -1000, while "1__0", "_1" and "1_" fail. NaN is a ValueError,
    // whereas infinities and integers beyond 64 bits are an OverflowError.
    const std::vector<IntCase> ints = {
        {7, 7, ""},           {7.9, 7, ""},        {-7.9, -7, ""},      {true, 1, ""},
        {false, 0, ""},       {"7", 7, ""},        {" -1_000 ", -1000, ""}, {"+0_7", 7, ""},
        {"1__0", 0, "ValueError"}, {"_1", 0, "ValueError"}, {"1_", 0, "ValueError"}, {"7.5", 0, "ValueError"},
        {"x", 0, "ValueError"}, {"", 0, "ValueError"}, {NAN_, 0, "ValueError"}, {INF, 0, "OverflowError"},
        {-INF, 0, "OverflowError"}, {"99999999999999999999", 0, "OverflowError"}, {nullptr, 0, "TypeError"},
        {Value::list({1}), 0, "TypeError"}, {Value(Dict{}), 0, "TypeError"},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(repr(c.in));
        // No row expects -99, so a result that was never assigned cannot pass for a converted one.
        std::int64_t got = -99;
        EXPECT_EQ(failure_kind_of([&] { got = _to_int(c.in); }), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(got, c.out);
        }
    }

    struct NumberCase {
        Value in;
        double out;
        std::string error;
    };
    // Underscores count only between two digits: " 1_0.5e1 " reads as 10.5e1, which is 105, while
    // "1._5" and "1_e5" fail. The words for infinity and NaN are taken in mixed case, and here
    // they are values rather than failures, unlike in the integer conversion.
    const std::vector<NumberCase> numbers = {
        {2.5, 2.5, ""},      {3, 3.0, ""},          {true, 1.0, ""},       {false, 0.0, ""},
        {"2.5", 2.5, ""},    {" 1_0.5e1 ", 105.0, ""}, {"-inf", -INF, ""}, {"Infinity", INF, ""},
        {"nAn", NAN_, ""},   {"1e", 0, "ValueError"}, {"1._5", 0, "ValueError"}, {"1_e5", 0, "ValueError"},
        {"abc", 0, "ValueError"}, {nullptr, 0, "TypeError"}, {Value::list({}), 0, "TypeError"},
        {Value(Dict{}), 0, "TypeError"},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(repr(c.in));
        double got = -99;
        EXPECT_EQ(failure_kind_of([&] { got = _to_number(c.in); }), c.error);
        if (c.error.empty()) {
            // NaN is unequal to itself, so the row "nAn" can pass only through the second half of
            // this test.
            EXPECT_TRUE(got == c.out || (std::isnan(got) && std::isnan(c.out))) << got;
        }
    }

    // Text passes through without quotes at the top level, but a string inside a list is shown
    // quoted, as the last of these lines expects.
    EXPECT_EQ(_to_text("x"), "x");
    EXPECT_EQ(_to_text(nullptr), "None");
    EXPECT_EQ(_to_text(true), "True");
    EXPECT_EQ(_to_text(2.5), "2.5");
    EXPECT_EQ(_to_text(Value::list({1, "a"})), "[1, 'a']");
}

// ------------------------------------------------------------ node documents

std::string doc_line(const NodeDoc& d) {
    // The position pair is copied into a Tuple so that it prints in the record form, "(0.0, 0.0)".
    // Type and label go through repr, which keeps an empty string visible as ''.
    return std::to_string(d.node_id) + " " + repr(d.type) + " " + repr(d.label) + " " +
           record_text(Tuple<double>{d.pos.first, d.pos.second}) + " " + record_text(d.in_ports) + " " +
           record_text(d.out_ports) + " " + repr(d.params);
}

// The documents of a graph whose "nodes" is the given JSON text, one line each,
// or the kind of the failure.
std::string docs_of(const std::string& nodes_json) {
    std::string out;
    const std::string kind = failure_kind_of([&] {
        const Value g = parse_json("{\"nodes\": " + nodes_json + "}");
        // The extraction finishes before the first pass of the loop, so when it throws, out is
        // still empty.
        for (const auto& [id, d] : _extract_node_docs(g)) out += (out.empty() ? "" : "; ") + doc_line(d);
    });
    return kind.empty() ? out : kind;
}

TEST(GraphDocExtraction, OneDocumentPerUsableEntry) {
    struct Case {
        const char* nodes;
        std::string docs;
    };
    // A missing id, or one that converts to 0 or less, drops just that entry; 0.5 is cut to 0 and
    // goes too. An id that is present but unreadable fails the whole extraction. Ids are compared
    // after conversion, so "7" and 7.9 are both node 7 and the later entry replaces the earlier
    // one entirely. The label falls back to the type only when the key is missing: null becomes
    // 'None' and "" stays empty. A position that is not a list of exactly two items becomes the
    // origin, but two items that do not convert are a failure.
    const std::vector<Case> cases = {
        // Ids.
        {R"([{"id": 2}])", "2 '' '' (0.0, 0.0) () () {}"},
        {R"([{"type": "t"}, {"id": 0}, {"id": -3}, {"id": 0.5}])", ""},
        {R"([{"id": "7"}, {"id": 7.9, "type": "b"}])", "7 'b' 'b' (0.0, 0.0) () () {}"},
        {R"([{"id": true}])", "1 '' '' (0.0, 0.0) () () {}"},
        {R"([{"id": " 1_2 "}])", "12 '' '' (0.0, 0.0) () () {}"},
        {R"([{"id": null}])", "TypeError"},
        {R"([{"id": "7.5"}])", "ValueError"},
        {R"([{"id": [1]}])", "TypeError"},
        {R"([{"id": Infinity}])", "OverflowError"},
        {R"([{"id": 2}, {"id": "x"}])", "ValueError"},  // no partial result
        // Entries that are not objects, and later entries replacing earlier ones.
        {R"([3, "x", null, [], {"id": 2}])", "2 '' '' (0.0, 0.0) () () {}"},
        {R"([{"id": 4, "type": "a"}, {"id": 5}, {"id": 4.2, "type": "b"}])",
         "4 'b' 'b' (0.0, 0.0) () () {}; 5 '' '' (0.0, 0.0) () () {}"},
        // Type and label.
        {R"([{"id": 1, "type": "add"}])", "1 'add' 'add' (0.0, 0.0) () () {}"},
        {R"([{"id": 1, "type": "add", "label": null}])", "1 'add' 'None' (0.0, 0.0) () () {}"},
        {R"([{"id": 1, "type": "add", "label": ""}])", "1 'add' '' (0.0, 0.0) () () {}"},
        {R"([{"id": 1, "type": 3, "label": [1, "a"]}])", "1 '3' \"[1, 'a']\" (0.0, 0.0) () () {}"},
        // Position.
        {R"([{"id": 1, "pos": [1, "2.5"]}])", "1 '' '' (1.0, 2.5) () () {}"},
        {R"([{"id": 1, "pos": [true, false]}])", "1 '' '' (1.0, 0.0) () () {}"},
        {R"([{"id": 1, "pos": [1, 2, 3]}, {"id": 2, "pos": []}, {"id": 3, "pos": null}, {"id": 4, "pos": "12"}])",
         "1 '' '' (0.0, 0.0) () () {}; 2 '' '' (0.0, 0.0) () () {}; 3 '' '' (0.0, 0.0) () () {}; "
         "4 '' '' (0.0, 0.0) () () {}"},
        {R"([{"id": 1, "pos": [null, 1]}])", "TypeError"},
        {R"([{"id": 1, "pos": ["a", 1]}])", "ValueError"},
        // Ports and parameters.
        {R"([{"id": 1, "in_attr": {"b": 1, "a": 2, "B": 3, "10": 4, "9": 5}, "out_attr": {"é": "x"}}])",
         "1 '' '' (0.0, 0.0) ('10', '9', 'B', 'a', 'b') ('é',) {}"},
        {R"([{"id": 1, "in_attr": ["a"], "out_attr": null, "params": [1]}])", "1 '' '' (0.0, 0.0) () () {}"},
        {R"([{"id": 1, "params": {"z": 1, "a": [2.0, null]}}])", "1 '' '' (0.0, 0.0) () () {'z': 1, 'a': [2.0, None]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        EXPECT_EQ(docs_of(c.nodes), c.docs);
    }
    // Missing "nodes", or a value that is no list, gives no documents and no failure. An object
    // there is not taken as a single node, even when it has an id.
    for (const char* g : {"{}", R"({"nodes": null})", R"({"nodes": {"id": 1}})", R"({"nodes": "x"})"})
        EXPECT_TRUE(_extract_node_docs(parse_json(g)).empty()) << g;
}

TEST(GraphDocExtraction, UnwrappingPayloads) {
    const Value inner = parse_json(R"({"nodes": [{"id": 1}]})");
    // The version 9 is deliberately high: unwrapping does not look at versions, whereas loading a
    // payload refuses any schema version above 1.
    const Value payload = Value::dict({{"schema_version", 9}, {"graph", inner}});
    // Comparing addresses shows that the result refers into the argument instead of being a copy,
    // so the argument has to outlive its use.
    EXPECT_EQ(&_as_graph_dict(payload), payload.find("graph"));
    EXPECT_EQ(&_as_graph_dict(inner), &inner);
    // A "graph" that is no object leaves a bare graph dictionary without nodes.
    const Value odd = parse_json(R"({"graph": [{"id": 1}]})");
    EXPECT_EQ(&_as_graph_dict(odd), &odd);
    EXPECT_TRUE(_extract_node_docs(odd).empty());
    // The text "{}" is refused as well: a string is not parsed as JSON on the way in.
    for (const Value& bad : {Value::list({}), Value("{}"), Value()})
        EXPECT_EQ(failure_of([&] { _as_graph_dict(bad); }), "TypeError: graph payload must be a dict");
}

TEST(GraphDocs, EqualityIsNumericAndNanSafe) {
    // Wraps the parameters in a graph with the single node 1 and returns that node's document, so
    // the comparisons below see parameters as the extraction delivers them.
    auto doc = [](const char* params) {
        return _extract_node_docs(parse_json(std::string(R"({"nodes": [{"id": 1, "params": )") + params + "}]}"))
            .at(1);
    };
    // Key order does not matter, and booleans equal 1 and 0 at depth too: true matches 1.0 in the
    // list, and 0 matches false in the dictionary inside it.
    EXPECT_EQ(doc(R"({"k": 1, "j": [true, {"x": 0}]})"), doc(R"({"j": [1.0, {"x": false}], "k": 1.0})"));
    // Under plain floating-point comparison a node holding a NaN would differ from itself and show
    // up as changed in each diff.
    EXPECT_EQ(doc(R"({"k": NaN})"), doc(R"({"k": NaN})"));
    // List order does count, a number never equals its text form, and a key holding null is not
    // the same as a missing key.
    EXPECT_FALSE(doc(R"({"k": [1, 2]})") == doc(R"({"k": [2, 1]})"));
    EXPECT_FALSE(doc(R"({"k": 2})") == doc(R"({"k": "2"})"));
    EXPECT_FALSE(doc(R"({"k": 2})") == doc(R"({"k": 2, "l": null})"));

    NodeDoc a = doc("{}"), b = a;
    // The position follows the same rule as the parameters: NaN matches NaN, and a difference in
    // the other coordinate is still noticed.
    a.pos = b.pos = {NAN_, 1.0};
    EXPECT_EQ(a, b);
    b.pos.second = 2.0;
    EXPECT_FALSE(a == b);
}

// ------------------------------------------------------------ text form

TEST(GraphDocTextForm, RecordsAndValues) {
    EXPECT_EQ(to_string(LinkRef{3, "out", 5, "a"}), "LinkRef(from_node=3, from_port='out', to_node=5, to_port='a')");
    struct Case {
        std::string text, form;
    };
    const std::vector<Case> strings = {
        {"out", "'out'"},
        {"it's", "\"it's\""},
        {"a'b\"c", "'a\\'b\"c'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"\\ \t\n\r\x01\x1f\x7f", "'\\\\ \\t\\n\\r\\x01\\x1f\\x7f'"},
        {"é中😀 ラベル", "'é中😀 ラベル'"},                 // printable non-ASCII as itself
        {"\xC2\x85|\xC2\xA0|\xC2\xAD", "'\\x85|\\xa0|\\xad'"},  // Cc, Zs, Cf
        {"\xE2\x80\x8B\xE2\x80\xA8\xEE\x80\x80\xEF\xBF\xBF", "'\\u200b\\u2028\\ue000\\uffff'"},  // Cf Zl Co Cn
        {"\xF3\xA0\x80\x81\xF4\x8F\xBF\xBF", "'\\U000e0001\\U0010ffff'"},
        {"bad\xFF\xC3", "'bad\\xff\\xc3'"},  // bytes that start no character
    };
    for (const auto& c : strings) EXPECT_EQ(repr(Value(c.text)), c.form) << c.form;

    EXPECT_EQ(record_text(Tuple<std::string>{}), "()");
    // The comma after a lone element tells a one-element tuple from a value in parentheses.
    EXPECT_EQ(record_text(Tuple<std::string>{"a"}), "('a',)");
    EXPECT_EQ(record_text(Tuple<std::string>{"a", "b"}), "('a', 'b')");

    NodeDoc d{.node_id = 2, .type = "add", .label = "Add", .pos = {1.0, -0.0}};
    // One list gathers the number forms that are easy to break: an integer without a point, a
    // large float in exponent form, infinity and NaN. The -0.0 in the position above checks that
    // the sign of zero is kept.
    d.params = Value::dict({{"k", Value::list({1, 2.5, nullptr, true, INF, 1e16, NAN_})}});
    d.in_ports = {"a"};
    EXPECT_EQ(to_string(d),
              "NodeDoc(node_id=2, type='add', label='Add', pos=(1.0, -0.0), "
              "params={'k': [1, 2.5, None, True, inf, 1e+16, nan]}, in_ports=('a',), out_ports=())");

    // The key of a link conflict is the text of its LinkRef. That text contains single quotes, so
    // the record shows it in double quotes.
    EXPECT_EQ(to_string(MergeConflict{"link", to_string(LinkRef{1, "o", 2, "i"}), std::string("removed"),
                                      std::string("kept")}),
              "MergeConflict(kind='link', key=\"LinkRef(from_node=1, from_port='o', to_node=2, to_port='i')\", "
              "ours='removed', theirs='kept')");
    // An empty side prints as None and a document side as its full record. The first 72 characters
    // end right after "node_id=2,", which is enough to see both.
    EXPECT_EQ(to_string(MergeConflict{"node", "2", std::monostate{}, d}).substr(0, 72),
              "MergeConflict(kind='node', key='2', ours=None, theirs=NodeDoc(node_id=2,");
    EXPECT_EQ(to_string(GraphDiff{.nodes_added = {9, 10}}),
              "GraphDiff(nodes_added=(9, 10), nodes_removed=(), nodes_changed=(), links_added=(), links_removed=())");
}

// ------------------------------------------------------------ link references and diff

// Node 1 "src" (outputs Out, out), node 2 "add" (inputs a, b; output sum), node
// 3 "sink" (input x); links 1.out -> 2.a, 1.Out -> 2.b, 2.sum -> 3.x.
struct Fixture {
    test::GraphBuilder b;
    // Link ids as the builder returned them, kept so that a test can erase a particular link.
    std::int64_t l_a = 0, l_b = 0, l_x = 0;
    Fixture() {
        // The two outputs differ only in case, so a comparison that ignored case would mix up
        // their links.
        b.node(1, "src", {}, {"out", "Out"});
        b.node(2, "add", {"a", "b"}, {"sum"});
        b.node(3, "sink", {"x"}, {});
        l_a = b.link(1, "out", 2, "a");
        l_b = b.link(1, "Out", 2, "b");
        l_x = b.link(2, "sum", 3, "x");
        // The value 2 is the starting point for the parameter cases below: 2.0 equals it, but true
        // does not, because true counts as 1.
        b.st.nodes.at(2).params.set("k", 2);
    }
    Value dict() const { return b.st.to_dict(); }
};

TEST(GraphDiffTest, SameMeaningGivesAnEmptyDiff) {
    const Fixture f;
    const Value g = f.dict();
    EXPECT_TRUE(diff_graph_dict(g, g).is_empty());
    EXPECT_EQ(diff_graph_dict(g, g), GraphDiff{});
    EXPECT_TRUE(diff_graph_dict(g, dump_graph(f.b.st)).is_empty());  // payload against bare dict
    // Shifting all attribute and link ids by 517 changes every stored number a link uses. The diff
    // stays empty because links are compared by node id and port name.
    EXPECT_TRUE(diff_graph_dict(dump_graph(f.b.st), test::renumbered(g, 517)).is_empty());

    // Each edit from here on changes the stored form but not the meaning, so all of them together
    // must still give an empty diff.
    Value other = g;
    Value& first = other["links"][0];
    std::swap(first["start_attr"], first["end_attr"]);                   // stored input -> output
    other["links"].push_back(other["links"][1]);                          // a duplicate
    // The appended entries after the duplicate yield no link: input to input, output to output, an
    // unreadable start, a missing end, an end that names no port, and an entry that is no object.
    other["links"].push_back(Value::dict({{"start_attr", f.b.in(2, "a")}, {"end_attr", f.b.in(3, "x")}}));
    other["links"].push_back(Value::dict({{"start_attr", f.b.out(1, "out")}, {"end_attr", f.b.out(2, "sum")}}));
    other["links"].push_back(Value::dict({{"start_attr", "x"}, {"end_attr", f.b.in(2, "a")}}));
    other["links"].push_back(Value::dict({{"start_attr", f.b.out(1, "out")}}));
    other["links"].push_back(Value::dict({{"start_attr", f.b.out(1, "out")}, {"end_attr", 999}}));
    other["links"].push_back(Value(7));
    // The counters only steer which ids are handed out next, so they are no part of the
    // comparison.
    other["counters"]["next_node_id"] = Value(40);
    EXPECT_TRUE(diff_graph_dict(g, other).is_empty()) << to_string(diff_graph_dict(g, other));
}

TEST(GraphDiffTest, ReportsNodesAndLinksSorted) {
    const Fixture f;
    // Working on a copy leaves f as the base that the edited graph is compared with at the end.
    test::GraphBuilder b = f.b;
    b.st.links.erase(f.l_b);                 // 1.Out -> 2.b removed
    b.st.nodes.erase(3);                     // node 3 removed (its link stays, unresolvable)
    // Node 10 is added before node 9, and the links below are not in order either, so the sorted
    // results cannot come from insertion order.
    b.node(10, "n", {"B", "a"}, {});
    b.node(9, "n", {}, {"o"});
    b.link(9, "o", 10, "a");
    b.link(9, "o", 10, "B");
    b.link(1, "out", 10, "a");
    b.st.nodes.at(2).pos = {1.0, 0.0};       // changed
    const GraphDiff d = diff_graph_dict(f.dict(), b.st.to_dict());
    EXPECT_EQ(d.nodes_added, (Tuple<std::int64_t>{9, 10}));
    EXPECT_EQ(d.nodes_removed, (Tuple<std::int64_t>{3}));
    // Only node 2 is listed, because it moved. Node 1 lost one link and gained another, yet links
    // are not part of a node's document.
    EXPECT_EQ(d.nodes_changed, (Tuple<std::int64_t>{2}));
    // References sort by source node, source port, target node and target port. Port names go by
    // character code, which puts "B" before "a".
    EXPECT_EQ(d.links_added, (Tuple<LinkRef>{{1, "out", 10, "a"}, {9, "o", 10, "B"}, {9, "o", 10, "a"}}));
    // The link 2.sum -> 3.x is still stored in the edited graph, but its end no longer names a
    // port, so it counts as removed along with the erased one.
    EXPECT_EQ(d.links_removed, (Tuple<LinkRef>{{1, "Out", 2, "b"}, {2, "sum", 3, "x"}}));
    EXPECT_FALSE(d.is_empty());
}

TEST(GraphDiffTest, WhatMakesANodeChanged) {
    const Fixture f;
    struct Case {
        const char* what;
        std::function<void(NodeInstance&)> edit;
        bool changed;
    };
    // Each edit is applied to node 2 of a fresh copy. Renaming a port changes the node although
    // the attribute id stays, and new ids under the same names do not. Both edits also affect the
    // links that used the old port, but this test looks at nodes_changed alone.
    const std::vector<Case> cases = {
        {"param 2 -> 2.0", [](NodeInstance& n) { n.params.set("k", 2.0); }, false},
        {"param 2 -> true", [](NodeInstance& n) { n.params.set("k", true); }, true},
        {"param 2 -> '2'", [](NodeInstance& n) { n.params.set("k", "2"); }, true},
        {"new param", [](NodeInstance& n) { n.params.set("j", nullptr); }, true},
        {"type", [](NodeInstance& n) { n.type = "mul"; }, true},
        {"label", [](NodeInstance& n) { n.label = "Add"; }, true},
        {"pos", [](NodeInstance& n) { n.pos[1] = -0.5; }, true},
        {"port renamed", [](NodeInstance& n) { n.out_attr = {{"total", n.out_attr.at("sum")}}; }, true},
        {"attribute ids only", [](NodeInstance& n) { n.in_attr = {{"a", 500}, {"b", 501}}; }, false},
    };
    for (const auto& c : cases) {
        test::GraphBuilder b = f.b;
        c.edit(b.st.nodes.at(2));
        const GraphDiff d = diff_graph_dict(f.dict(), b.st.to_dict());
        EXPECT_EQ(d.nodes_changed == Tuple<std::int64_t>{2}, c.changed) << c.what;
    }
    // true and 1 are the same number.
    test::GraphBuilder one = f.b, yes = f.b;
    one.st.nodes.at(2).params.set("k", 1);
    yes.st.nodes.at(2).params.set("k", true);
    EXPECT_TRUE(diff_graph_dict(one.st.to_dict(), yes.st.to_dict()).nodes_changed.empty());
}

TEST(GraphDiffTest, AttributeMapLastWriterWins) {
    // Attribute ids 5, 6 and 7 are each claimed twice, to show which port wins. Values that are no
    // integers ("x", null and a list) are skipped, while " 105 " counts as 105. Nodes 0 and -1 are
    // not usable, so their ports are ignored.
    const Value g = parse_json(R"({"nodes": [
        {"id": 1, "in_attr": {"p": 5, "bad": "x", "none": null, "list": [], "text": " 105 "}, "out_attr": {"q": 5}},
        {"id": 2, "in_attr": {"r": 6, "s": 6}},
        {"id": 3, "in_attr": {"t": 7}},
        {"id": 4, "out_attr": {"u": 7}},
        {"id": 0, "out_attr": {"v": 8}},
        {"id": -1, "in_attr": {"w": 9}, "out_attr": "x"}]})");
    const auto ports = _attr_to_port(g);
    // The four ids are 5, 6, 7 and 105. A wrong count ends the test here, before the lookups below
    // use what find returns.
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports.find(5)->ref(), (PortRef{1, PortSide::Out, "q"}));  // output over input of the same node
    EXPECT_EQ(ports.find(6)->ref(), (PortRef{2, PortSide::In, "s"}));   // later key over earlier one
    EXPECT_EQ(ports.find(7)->ref(), (PortRef{4, PortSide::Out, "u"}));  // later node over earlier one
    EXPECT_EQ(ports.find(105)->ref(), (PortRef{1, PortSide::In, "text"}));
    EXPECT_EQ(ports.find(8), nullptr);

    // Links through a shared id resolve to the port that won it; "105" as text
    // resolves like the number.
    Value with_links = g;
    // The first link reads 7 -> 6, which is 4.u -> 2.s. The second runs from input 105 to output 5
    // and is turned round to 1.q -> 1.text, a link within one node that is kept. The result is
    // sorted, so the second link comes first.
    with_links["links"] = parse_json(R"([{"start_attr": 7, "end_attr": 6}, {"start_attr": "105", "end_attr": 5}])");
    const auto refs = _extract_link_refs(with_links);
    EXPECT_EQ(refs, (std::vector<LinkRef>{{1, "q", 1, "text"}, {4, "u", 2, "s"}}));

    // Infinite ids end the operation; other unreadable ones are skipped.
    EXPECT_EQ(failure_kind_of([] { _attr_to_port(parse_json(R"({"nodes": [{"id": 1, "in_attr": {"a": Infinity}}]})")); }),
              "OverflowError");
    // The link has no end_attr, yet the infinite start still fails: an incomplete link is not
    // skipped before its start is read.
    EXPECT_EQ(failure_kind_of([] {
                  _extract_link_refs(parse_json(R"({"nodes": [], "links": [{"start_attr": -Infinity}]})"));
              }),
              "OverflowError");
    // An unreadable node id is a failure here, as it is when documents are extracted; only
    // unreadable attribute ids are passed over.
    EXPECT_EQ(failure_kind_of([] { _attr_to_port(parse_json(R"({"nodes": [{"id": "one"}]})")); }), "ValueError");
}

// Ids come from files: ids that share their low bits (multiples of a power of
// two, of a prime, negative ones) give the results ordinary ids give.
TEST(GraphDiffTest, IdsSharingTheirLowBitsGiveTheSameResults) {
    test::GraphBuilder base;
    for (std::int64_t id = 1; id <= 400; ++id) base.node(id, "n", {"a", "b"}, {"o"});
    for (std::int64_t id = 2; id <= 400; ++id) {
        // With integer division, node id / 2 feeds input a as in a binary tree, and the node
        // before feeds input b as in a chain. That gives 399 * 2 = 798 links.
        base.link(id / 2, "o", id, "a");
        base.link(id - 1, "o", id, "b");
    }
    test::GraphBuilder ours = base, theirs = base;
    // Ours relabels ids ending in 7 and theirs ids ending in 9, so no node gets two labels. The
    // conflicts required below therefore do not come from competing labels.
    for (std::int64_t id = 7; id <= 400; id += 50) ours.st.nodes.at(id).label = "ours";
    for (std::int64_t id = 9; id <= 400; id += 40) theirs.st.nodes.at(id).label = "theirs";
    for (std::int64_t id = 1000; id < 1800; id += 13) ours.st.links.erase(id);
    for (std::int64_t id = 1001; id < 1800; id += 17) theirs.st.links.erase(id);

    const GraphDiff diff = diff_graph_dict(base.st.to_dict(), ours.st.to_dict());
    const MergeResult merged = merge_graph_dict(base.st.to_dict(), ours.st.to_dict(), theirs.st.to_dict());
    // Without these two checks the loop could pass by comparing empty results with each other, for
    // example if the erased ranges no longer matched any link ids.
    ASSERT_FALSE(diff.links_removed.empty());
    ASSERT_FALSE(merged.conflicts.empty());
    // Two powers of two, one prime and one negative factor. Even at 2^40, ids below 2048 stay
    // below 2^51, well within 64 bits.
    for (const std::int64_t scale : {std::int64_t{1} << 20, std::int64_t{1} << 40, std::int64_t{30011}, std::int64_t{-4096}}) {
        SCOPED_TRACE(scale);
        // Only attribute and link ids are multiplied; node ids stay as they are, which is why the
        // results can be compared directly with the unscaled ones.
        auto spread = [scale](const GraphState& st) { return test::renumbered(st.to_dict(), 0, scale); };
        EXPECT_EQ(diff_graph_dict(spread(base.st), spread(ours.st)), diff);
        const MergeResult r = merge_graph_dict(spread(base.st), spread(ours.st), spread(theirs.st));
        EXPECT_EQ(r.conflicts, merged.conflicts);
        // The merged graphs hold different attribute ids, so they are compared through the diff,
        // which looks only at meaning.
        EXPECT_TRUE(diff_graph_dict(r.graph, merged.graph).is_empty());
    }
}

TEST(GraphDiffTest, FailuresNameTheFirstBadInput) {
    EXPECT_EQ(failure_of([] { diff_graph_dict(Value(3), Value::list({})); }), "TypeError: graph payload must be a dict");
    // The first argument is a valid empty graph here, so the failure has to come from the second.
    EXPECT_EQ(failure_of([] { diff_graph_dict(Value(Dict{}), Value::list({})); }),
              "TypeError: graph payload must be a dict");
    EXPECT_EQ(failure_kind_of([] { diff_graph_dict(parse_json(R"({"nodes": [{"id": null}]})"), Value(Dict{})); }),
              "TypeError");
}

}  // namespace
