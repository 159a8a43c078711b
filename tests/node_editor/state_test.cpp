/*
 * Checks how a graph is written to a dictionary or JSON text and read back, and how its id
 * counters move. Small tests pin exact output text and id allocation; a large table feeds odd and
 * malformed input to from_dict and compares either a one-line summary of the graph or the kind of
 * error raised. The last test generates random messy dictionaries and checks that, after a first
 * read has dropped the junk and raised the counters, writing and reading again changes nothing.
 */
#include "mosaro/node_editor/state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mosaro/core/json.hpp"
#include "mosaro/core/text.hpp"

using namespace mosaro;

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

// One line per graph: nodes in map order, links, then counters.
std::string summary(const GraphState& st) {
    // A graph with one node reads like 5|t|t|0.0,0.0||; C 6,100,1000: id, type, label, position,
    // input and output attributes, then the next ids for nodes, attributes and links.
    std::string out;
    auto attrs = [](const OrderedMap<std::string, std::int64_t>& m) {
        std::string s;
        for (const auto& [k, v] : m) s += (s.empty() ? "" : ",") + k + "=" + std::to_string(v);
        return s;
    };
    for (const auto& [key, n] : st.nodes) {
        out += std::to_string(key) + "|" + n.type + "|" + n.label + "|" + format_float(n.pos[0]) + "," +
               format_float(n.pos[1]) + "|" + attrs(n.in_attr) + "|" + attrs(n.out_attr);
        if (!n.params.empty()) out += "|" + dumps_json(Value(n.params), {.indent = std::nullopt, .sort_keys = false});
        out += "; ";
    }
    for (const auto& [key, l] : st.links)
        out += "L" + std::to_string(key) + ":" + std::to_string(l.start_attr) + "->" + std::to_string(l.end_attr) + "; ";
    out += "C " + std::to_string(st.next_node_id) + "," + std::to_string(st.next_attr_id) + "," +
           std::to_string(st.next_link_id);
    return out;
}

TEST(GraphState, EmptyGraphJsonText) {
    const GraphState st;
    EXPECT_EQ(st.to_json(),
              "{\n"
              "  \"counters\": {\n"
              "    \"next_attr_id\": 100,\n"
              "    \"next_link_id\": 1000,\n"
              "    \"next_node_id\": 1\n"
              "  },\n"
              "  \"links\": [],\n"
              "  \"nodes\": []\n"
              "}");
    EXPECT_EQ(dumps_json(st.to_dict(), {.indent = std::nullopt, .sort_keys = false}),
              R"({"nodes":[],"links":[],"counters":{"next_node_id":1,"next_attr_id":100,"next_link_id":1000}})");
}

TEST(GraphState, ToDictOrdering) {
    GraphState st;
    // Ids are inserted as 5, 2, 9, and the links below as 1002, 1001, to show that to_dict sorts
    // by id and not by insertion. Attribute and parameter names are sorted as text, so in10 comes
    // before in2, but the nested zeta value keeps y before x.
    for (std::int64_t id : {5, 2, 9}) st.nodes.set(id, NodeInstance{.id = id, .type = "t", .label = "n"});
    NodeInstance& five = st.nodes.at(5);
    five.pos = {3, -1.5};
    five.in_attr = {{"in2", 101}, {"in10", 102}, {"a", 103}};
    five.out_attr = {{"out", 104}};
    five.params = {{"zeta", Value::dict({{"y", 1}, {"x", 2}})}, {"Alpha", Value::list({1, 2})}, {"beta", Value()}};
    st.links.set(1002, Link{.id = 1002, .start_attr = 104, .end_attr = 103});
    st.links.set(1001, Link{.id = 1001, .start_attr = 104, .end_attr = 101});
    st.next_node_id = 10;
    st.next_attr_id = 105;
    st.next_link_id = 1003;

    // Insertion order of the dictionary is what unsorted writers show.
    EXPECT_EQ(dumps_json(st.to_dict(), {.indent = std::nullopt, .sort_keys = false}),
              R"({"nodes":[)"
              R"({"id":2,"type":"t","label":"n","pos":[0.0,0.0],"in_attr":{},"out_attr":{},"params":{}},)"
              R"({"id":5,"type":"t","label":"n","pos":[3.0,-1.5],"in_attr":{"a":103,"in10":102,"in2":101},)"
              R"("out_attr":{"out":104},"params":{"Alpha":[1,2],"beta":null,"zeta":{"y":1,"x":2}}},)"
              R"({"id":9,"type":"t","label":"n","pos":[0.0,0.0],"in_attr":{},"out_attr":{},"params":{}}],)"
              R"("links":[{"id":1001,"start_attr":104,"end_attr":101},{"id":1002,"start_attr":104,"end_attr":103}],)"
              R"("counters":{"next_node_id":10,"next_attr_id":105,"next_link_id":1003}})");
    // Positions are floats even when given as integers.
    EXPECT_TRUE(st.to_dict().at("nodes").at(1).at("pos").at(0).is_float());

    // The sorted JSON sorts inside parameter values too.
    EXPECT_NE(st.to_json().find("\"zeta\": {\n          \"x\": 2,\n          \"y\": 1\n        }"), std::string::npos);
}

TEST(GraphState, ToJsonForms) {
    GraphState st;
    // Non-finite numbers are written as NaN, Infinity and -Infinity, which standard JSON lacks.
    // The reader must accept the same words, or a graph holding such a parameter could be saved
    // but not loaded.
    st.nodes.set(1, NodeInstance{.id = 1, .type = "t", .label = "Größe ✓",
                                 .params = {{"nan", std::nan("")},
                                            {"inf", std::numeric_limits<double>::infinity()},
                                            {"ninf", -std::numeric_limits<double>::infinity()},
                                            {"pair", Value::list({1.0, 2.0})}}});
    st.next_node_id = 2;

    const std::string zero = st.to_json(0);
    EXPECT_TRUE(zero.starts_with("{\n\"counters\": {\n\"next_attr_id\": 100,\n\"next_link_id\": 1000,\n")) << zero;
    EXPECT_NE(zero.find("\"label\": \"Größe ✓\""), std::string::npos);
    EXPECT_NE(zero.find("\"inf\": Infinity"), std::string::npos);
    EXPECT_NE(zero.find("\"nan\": NaN"), std::string::npos);
    EXPECT_NE(zero.find("\"ninf\": -Infinity"), std::string::npos);

    // Read back: the non-finite numbers survive and the pair is a list.
    const GraphState back = GraphState::from_json(st.to_json());
    // This holds even though one parameter is NaN, which is unequal to itself as a plain double,
    // so comparing values has to treat two NaNs as equal. The random round trips below depend on
    // the same property.
    EXPECT_EQ(back, st);
    const Dict& params = back.nodes.at(1).params;
    EXPECT_TRUE(std::isnan(params.at("nan").as_float()));
    EXPECT_EQ(params.at("ninf").as_float(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(params.at("pair").is_list());

    // A value without a JSON form is refused.
    st.nodes.at(1).params.set("array", Value(make_array(std::vector<double>{1.0})));
    EXPECT_THROW((void)st.to_json(), TypeError);
}

TEST(GraphState, FromDictTolerance) {
    // Entries that are not objects, or whose id is missing or below 1, are skipped, but an id that
    // is present and cannot become an integer raises: null gives TypeError and "x" gives
    // ValueError. Each counter ends at the larger of its own value and one past the highest id
    // read: node 4 with attribute 150 gives 5 and 151, while link 3 leaves 1000 alone. The largest
    // 64-bit id has no successor, hence OverflowError.
    struct Case {
        const char* json;
        const char* expected;  // summary(), or the error kind
    };
    // Numbers are taken loosely: the text "2000" becomes 2000, 3.9 is cut to 3 and true counts as
    // 1. A missing label takes the type's text, so {"id": "5", "type": "t"} gives 5|t|t, while a
    // null label becomes the text None. An empty or zero pos such as null, 0 or {} means 0.0,0.0.
    // Otherwise pos is read by index, so [1] fails at the second element with IndexError, an
    // object with the key "0" gives KeyError, and a third element is ignored.
    const Case cases[] = {
        // top level and counters
        {R"({})", "C 1,100,1000"},
        {R"({"counters": [1, 2, 3], "other": 1})", "C 1,100,1000"},
        {R"({"counters": {"next_link_id": "2000"}})", "C 1,100,2000"},
        {R"({"counters": {"next_node_id": 7, "next_attr_id": 3.9, "next_link_id": true}})", "C 7,3,1"},
        {R"({"counters": {"next_node_id": "x"}})", "ValueError"},
        {R"({"counters": {"next_node_id": null}})", "TypeError"},
        // "nodes" and "links" themselves
        {R"({"nodes": null})", "TypeError"},
        {R"({"nodes": 3})", "TypeError"},
        {R"({"nodes": "abc"})", "TypeError"},
        {R"({"nodes": {"1": {"id": 1}}})", "C 1,100,1000"},
        {R"({"links": false})", "TypeError"},
        {R"({"links": {"a": 1}})", "C 1,100,1000"},
        // node entries that are skipped
        {R"({"nodes": [{"type": "a"}, {"id": 0}, {"id": -3}, {"id": "-1"}, 7, "x", [1], null]})", "C 1,100,1000"},
        // ids taken as integers
        {R"({"nodes": [{"id": "5", "type": "t"}]})", "5|t|t|0.0,0.0||; C 6,100,1000"},
        {R"({"nodes": [{"id": 2.9}]})", "2|||0.0,0.0||; C 3,100,1000"},
        {R"({"nodes": [{"id": true, "label": "x"}]})", "1||x|0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": "x"}]})", "ValueError"},
        {R"({"nodes": [{"id": null}]})", "TypeError"},
        {R"({"nodes": [{"id": NaN}]})", "ValueError"},
        {R"({"nodes": [{"id": Infinity}]})", "OverflowError"},
        {R"({"nodes": [{"id": "99999999999999999999"}]})", "OverflowError"},
        // type and label as text
        {R"({"nodes": [{"id": 1, "type": 7, "label": null}]})", "1|7|None|0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "type": 2.5, "label": true}]})", "1|2.5|True|0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "type": ["a"]}]})", "1|['a']|['a']|0.0,0.0||; C 2,100,1000"},
        // positions
        {R"({"nodes": [{"id": 1, "pos": null}]})", "1|||0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "pos": []}]})", "1|||0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "pos": 0}]})", "1|||0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "pos": ""}]})", "1|||0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "pos": {}}]})", "1|||0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "pos": [1, "2.5", 9]}]})", "1|||1.0,2.5||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "pos": [" -inf ", 1e300]}]})", "1|||-inf,1e+300||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "pos": [1]}]})", "IndexError"},
        {R"({"nodes": [{"id": 1, "pos": {"0": 1, "1": 2}}]})", "KeyError"},
        {R"({"nodes": [{"id": 1, "pos": 3}]})", "TypeError"},
        {R"({"nodes": [{"id": 1, "pos": true}]})", "TypeError"},
        {R"({"nodes": [{"id": 1, "pos": "12"}]})", "TypeError"},
        {R"({"nodes": [{"id": 1, "pos": [1, "x"]}]})", "ValueError"},
        {R"({"nodes": [{"id": 1, "pos": [1, null]}]})", "TypeError"},
        // attribute maps
        {R"({"nodes": [{"id": 1, "in_attr": [101]}]})", "1|||0.0,0.0||; C 2,100,1000"},
        {R"({"nodes": [{"id": 1, "in_attr": {"b": "101", "a": 102.7}, "out_attr": {"o": true}}]})",
         "1|||0.0,0.0|b=101,a=102|o=1; C 2,103,1000"},
        {R"({"nodes": [{"id": 1, "in_attr": {"a": null}}]})", "TypeError"},
        {R"({"nodes": [{"id": 1, "out_attr": {"a": "x"}}]})", "ValueError"},
        // parameters come back unchanged, in their order
        {R"({"nodes": [{"id": 1, "params": {"z": [1, [2, {"k": null}]], "a": {"b": 1.0}}}]})",
         R"(1|||0.0,0.0|||{"z":[1,[2,{"k":null}]],"a":{"b":1.0}}; C 2,100,1000)"},
        {R"({"nodes": [{"id": 1, "params": [1, 2]}]})", "1|||0.0,0.0||; C 2,100,1000"},
        // a later entry with the same id replaces the earlier one in its place
        {R"({"nodes": [{"id": 1, "type": "a"}, {"id": 2, "type": "b"}, {"id": 1, "type": "c"}]})",
         "1|c|c|0.0,0.0||; 2|b|b|0.0,0.0||; C 3,100,1000"},
        // links: same skipping rules; dangling links are kept
        {R"({"links": [{"id": 1000, "start_attr": 5, "end_attr": 6}, {"id": 0}, {"start_attr": 1}, 3,
                       {"id": "1001"}, {"id": 1000, "start_attr": 7, "end_attr": "8"}]})",
         "L1000:7->8; L1001:0->0; C 1,100,1002"},
        {R"({"links": [{"id": 1000, "start_attr": []}]})", "TypeError"},
        // counters are raised past the ids read, never lowered
        {R"({"nodes": [{"id": 4, "in_attr": {"a": 150}}], "links": [{"id": 3}]})",
         "4|||0.0,0.0|a=150|; L3:0->0; C 5,151,1000"},
        {R"({"nodes": [{"id": 4, "out_attr": {"o": 7}}], "counters": {"next_node_id": 2, "next_attr_id": 5,
            "next_link_id": 2000}})",
         "4|||0.0,0.0||o=7; C 5,8,2000"},
        {R"({"nodes": [{"id": 9223372036854775807}]})", "OverflowError"},
        {R"({"nodes": [{"id": 1, "in_attr": {"a": 9223372036854775807}}]})", "OverflowError"},
        {R"({"links": [{"id": 9223372036854775807}]})", "OverflowError"},
        // link ends count as attribute ids, owned by a node or not
        {R"({"links": [{"id": 5, "start_attr": 90, "end_attr": 101}], "counters": {"next_attr_id": 101}})",
         "L5:90->101; C 1,102,1000"},
        {R"({"links": [{"id": 5, "start_attr": 130, "end_attr": 7}]})", "L5:130->7; C 1,131,1000"},
        {R"({"nodes": [{"id": 1, "in_attr": {"a": 120}}], "links": [{"id": 5, "start_attr": 119, "end_attr": 120}]})",
         "1|||0.0,0.0|a=120|; L5:119->120; C 2,121,1000"},
        {R"({"links": [{"id": 5, "end_attr": 9223372036854775807}]})", "OverflowError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Value data = parse_json(c.json);
        // A case that expects an error fails in the EXPECT_EQ if reading succeeds, because no
        // summary equals an error name, and a case that expects a summary fails in the handler if
        // reading throws. One expected text therefore covers both outcomes.
        try {
            EXPECT_EQ(summary(GraphState::from_dict(data)), c.expected);
        } catch (const Error& e) {
            EXPECT_STREQ(e.kind(), c.expected) << e.what();
        }
    }
}

TEST(GraphState, FromDictAndJsonErrors) {
    // from_dict refuses a list with TypeError and names the type it got. from_json reports a wrong
    // top level as ValueError, the same type it raises for broken text, so a caller reading text
    // can catch one type for both.
    try {
        (void)GraphState::from_dict(Value::list({}));
        FAIL() << "no error";
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "from_dict() argument 'data' must be a dict, not 'list'");
    }
    EXPECT_THROW((void)GraphState::from_dict(Value()), TypeError);

    for (const char* text : {"[]", "1", "null", "\"x\""}) {
        try {
            (void)GraphState::from_json(text);
            FAIL() << text;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "GraphState JSON must be an object/dict");
        }
    }
    EXPECT_THROW((void)GraphState::from_json("{\"nodes\": ["), ValueError);
    EXPECT_THROW((void)GraphState::from_json(""), ValueError);
    // The last of two equal keys counts.
    EXPECT_EQ(summary(GraphState::from_json(R"({"nodes": [{"id": 1}], "nodes": []})")), "C 1,100,1000");
}

TEST(GraphState, TakeIdsAdvanceCountersAndRefuseOverflow) {
    GraphState st;
    EXPECT_EQ(st.take_node_id(), 1);
    EXPECT_EQ(st.take_attr_id(), 100);
    EXPECT_EQ(st.take_attr_id(), 101);
    EXPECT_EQ(st.take_link_id(), 1000);
    EXPECT_EQ(summary(st), "C 2,102,1001");

    // Handing out the maximum would leave no value for the counter to move on to, so the call
    // refuses, and the counter must be unchanged after the failure.
    st.next_link_id = I64_MAX;
    EXPECT_THROW((void)st.take_link_id(), OverflowError);
    EXPECT_EQ(st.next_link_id, I64_MAX);
}

// ------------------------------------------------------------ round trips

// A messy graph dictionary: unsorted and repeated ids, missing keys, junk
// entries, parameter values of every JSON kind.
Value random_graph_dict(std::mt19937_64& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    auto random_value = [&](auto& self, int depth) -> Value {
        // Above depth 2 just the six scalar cases remain, which ends the recursion. A call
        // starting at 0 can nest containers at depths 0, 1 and 2, and one starting at 2 gives at
        // most a container of scalars.
        switch (pick(depth > 2 ? 6 : 8)) {
            case 0: return Value();
            case 1: return Value(pick(2) == 0);
            // The shift spreads the magnitudes: a shift of 0 leaves a full 64-bit number, one of
            // 63 leaves 0 or -1. Both signs occur.
            case 2: return Value(static_cast<std::int64_t>(rng()) >> pick(64));
            case 3: {
                const double specials[] = {0.5, -0.0, 1e16, 1e-5, std::nan(""), std::numeric_limits<double>::infinity()};
                return pick(3) == 0 ? Value(specials[pick(6)]) : Value(static_cast<double>(pick(1000000)) / 7.0);
            }
            case 4:
            case 5: return Value(std::string(1 + pick(3), static_cast<char>('a' + pick(26))) + (pick(4) ? "" : "\"é\n"));
            case 6: {
                List l;
                for (int i = pick(4); i > 0; --i) l.push_back(self(self, depth + 1));
                return Value(std::move(l));
            }
            default: {
                Dict d;
                for (int i = pick(4); i > 0; --i) d.set(std::string(1, static_cast<char>('a' + pick(26))), self(self, depth + 1));
                return Value(std::move(d));
            }
        }
    };
    List nodes;
    const int node_count = pick(12);
    for (int i = 0; i < node_count; ++i) {
        if (pick(10) == 0) {
            nodes.push_back(random_value(random_value, 2));  // junk, mostly skipped
            continue;
        }
        Dict n;
        // Ids run from 0 to 14 over at most 11 entries, so repeats are likely, and 0, which
        // from_dict skips, can turn up too.
        n.set("id", pick(15));
        if (pick(4)) n.set("type", std::string("type") + std::to_string(pick(3)));
        if (pick(2)) n.set("label", std::string("Node ✓ ") + std::to_string(i));
        if (pick(3)) n.set("pos", Value::list({pick(100) - 50, static_cast<double>(pick(100)) / 3.0}));
        Dict in, out;
        // Attribute ids run from 100 to 159, at or above the default next_attr_id of 100, so the
        // counter has to be raised past them. Several ports may share one id.
        for (int p = pick(4); p > 0; --p) in.set("in" + std::to_string(pick(12)), 100 + pick(60));
        for (int p = pick(3); p > 0; --p) out.set("out" + std::to_string(pick(3)), 100 + pick(60));
        n.set("in_attr", Value(std::move(in)));
        n.set("out_attr", Value(std::move(out)));
        Dict params;
        for (int p = pick(5); p > 0; --p) params.set("p" + std::to_string(pick(20)), random_value(random_value, 0));
        n.set("params", Value(std::move(params)));
        nodes.push_back(Value(std::move(n)));
    }
    List links;
    // Link ids from 990 to 1009 fall on both sides of the default counter of 1000. The ends are
    // drawn without regard to the nodes, so links may dangle, and reading must still keep them.
    for (int i = pick(10); i > 0; --i)
        links.push_back(Value::dict({{"id", 990 + pick(20)}, {"start_attr", 100 + pick(60)}, {"end_attr", 100 + pick(60)}}));
    Dict data;
    data.set("links", Value(std::move(links)));
    data.set("nodes", Value(std::move(nodes)));
    // About half of the graphs bring counters, without next_attr_id, and the values given may lie
    // below ids already used, so both the defaults and the raising are exercised.
    if (pick(2)) data.set("counters", Value::dict({{"next_node_id", pick(20)}, {"next_link_id", 1000 + pick(20)}}));
    return Value(std::move(data));
}

TEST(GraphState, RoundTripIsStable) {
    // The fixed seed makes each run draw the same sequence from the generator, and the trace below
    // prints the input, so a failing round can be repeated.
    std::mt19937_64 rng(20240601);
    for (int round = 0; round < 300; ++round) {
        const Value data = random_graph_dict(rng);
        SCOPED_TRACE(dumps_json(data, {.indent = std::nullopt, .sort_keys = false}));
        // Comparison starts from the first read and not from data, which may hold junk, repeated
        // ids and missing keys that a written graph no longer has.
        const GraphState first = GraphState::from_dict(data);
        const Value dict = first.to_dict();

        // from_dict keeps attribute names in the order read and to_dict sorts them, so first and
        // second can hold the same attributes in different orders. The equality below must not
        // depend on that order.
        const GraphState second = GraphState::from_dict(dict);
        EXPECT_EQ(second, first);
        EXPECT_EQ(second.to_dict(), dict);

        const std::string text = first.to_json();
        const GraphState from_text = GraphState::from_json(text);
        EXPECT_EQ(from_text, first);
        EXPECT_EQ(from_text.to_json(), text);

        // The raised counters lie above every id read.
        for (const auto& [id, n] : first.nodes) {
            // Strictly greater, because the counter is the next id to hand out; an equal value
            // would give a new node an id already in use.
            EXPECT_GT(first.next_node_id, id);
            for (const auto& kv : n.in_attr) EXPECT_GT(first.next_attr_id, kv.second);
            for (const auto& kv : n.out_attr) EXPECT_GT(first.next_attr_id, kv.second);
        }
        for (const auto& [id, l] : first.links) {
            EXPECT_GT(first.next_link_id, id);
            EXPECT_GT(first.next_attr_id, l.start_attr);
            EXPECT_GT(first.next_attr_id, l.end_attr);
        }
    }
}

}  // namespace
