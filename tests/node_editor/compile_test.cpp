/*
 * Checks compile_graph, which turns a node graph into an evaluation order plus, per node and input
 * port, the list of source outputs linked to it, or throws when the graph cannot be planned.
 * Hand-built graphs go through a helper that flattens the plan or the error into one line of text,
 * so a table can compare whole outcomes as strings. Randomised tests then rebuild the same graph
 * with its maps in another order and compare the texts, and check large graphs against an
 * independent heap walk. The rule under test throughout is that the smallest ready node id goes
 * first.
 */
#include "mosaro/node_editor/compile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "graph_builder.hpp"

using namespace mosaro;
using mosaro::test::GraphBuilder;

namespace {

// Only the type "N" is known here, so a graph holding a node of another type, such as "Nope",
// makes compile_graph throw.
NodeRegistry fixture_registry() {
    NodeRegistry reg;
    reg.register_node(NodeSchema{.type = "N", .label = "N"});  // compile reads no ports
    return reg;
}

// "order 2,5,9; 9{a:[2.out] b:[5.out]}", or "Kind: message" for an error.
std::string outcome(const NodeRegistry& reg, const GraphState& st) {
    // Errors are turned into text as well, so one string comparison covers both a plan and a
    // failure, including the kind of the exception.
    try {
        const GraphCompileResult r = compile_graph(reg, st);
        std::string out = "order ";
        // The comma goes before each id but the first. An empty plan therefore leaves "order "
        // with its trailing space, which the empty-graph case expects.
        for (std::size_t i = 0; i < r.order.size(); ++i) out += (i ? "," : "") + std::to_string(r.order[i]);
        // The inputs are printed in their own iteration order, without sorting, so the expected
        // strings also pin the order of nodes, ports and sources. A node that no link ends at has
        // no entry.
        for (const auto& [node, ports] : r.inputs) {
            out += "; " + std::to_string(node) + "{";
            bool first_port = true;
            for (const auto& [port, sources] : ports) {
                out += (first_port ? "" : " ") + port + ":[";
                first_port = false;
                for (std::size_t i = 0; i < sources.size(); ++i)
                    out += (i ? " " : "") + std::to_string(sources[i].first) + "." + sources[i].second;
                out += "]";
            }
            out += "}";
        }
        return out;
    } catch (const std::exception& e) {
        return describe(e);
    }
}

TEST(CompileGraph, PlanTable) {
    struct Case {
        const char* name;
        std::function<GraphState()> build;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"empty graph", [] { return GraphState(); }, "order "},
        {"no links: ascending ids whatever the map order",
         [] {
             GraphBuilder g;
             for (std::int64_t id : {3, 1, 2}) g.node(id, "N");
             return g.st;
         },
         "order 1,2,3"},
        {"smallest ready id first, not a depth-first walk",
         [] {
             // Nodes 2 and 3 are ready at the start and 2 is the smaller; taking 3 then frees 1. A
             // depth-first walk from node 1 would give 3,1,2 instead.
             GraphBuilder g;
             g.node(1, "N", {"in"});
             g.node(2, "N");
             g.node(3, "N", {}, {"out"});
             g.link(3, "out", 1, "in");
             return g.st;
         },
         "order 2,3,1; 1{in:[3.out]}"},
        {"two feeders of one node",
         [] {
             GraphBuilder g;
             g.node(9, "N", {"a", "b"});
             g.node(5, "N", {}, {"out"});
             g.node(2, "N", {}, {"out"});
             g.link(2, "out", 9, "a");
             g.link(5, "out", 9, "b");
             return g.st;
         },
         "order 2,5,9; 9{a:[2.out] b:[5.out]}"},
        {"a doubled link counts once for the order, twice in the inputs",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"out"});
             g.node(2, "N", {"a"});
             // Each call takes a new link id, so both links stay in the graph although their
             // endpoints are equal.
             g.link(1, "out", 2, "a");
             g.link(1, "out", 2, "a");
             return g.st;
         },
         "order 1,2; 2{a:[1.out 1.out]}"},
        {"ports and nodes in the order of the first link ending at them",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"x", "y"});
             g.node(2, "N", {"a", "b"});
             g.node(3, "N", {"c"}, {"z"});
             // Node 3 comes before node 2 in the inputs because this first link ends at it. Within
             // node 2, port b precedes a for the same reason, and b gathers 1.x and then 1.y
             // although the link to a lies between them.
             g.link(1, "y", 3, "c");
             g.link(1, "x", 2, "b");
             g.link(3, "z", 2, "a");
             g.link(1, "y", 2, "b");
             return g.st;
         },
         "order 1,3,2; 3{c:[1.y]}; 2{b:[1.x 1.y] a:[3.z]}"},
        {"a self-loop takes its node and everything downstream",
         [] {
             GraphBuilder g;
             g.node(1, "N", {"in"}, {"out"});
             g.node(2, "N", {"in"});
             g.node(3, "N");
             // Node 1 waits for itself and never becomes ready, so node 2 behind it is stuck too.
             // Node 3 is unaffected and is not listed in the error.
             g.link(1, "out", 1, "in");
             g.link(1, "out", 2, "in");
             return g.st;
         },
         "GraphCycleError: Graph has cycle(s) involving nodes: [1, 2]"},
        {"a cycle lists downstream nodes, not upstream ones",
         [] {
             GraphBuilder g;
             // The nodes go in from 4 down to 1, yet the error lists them ascending. Node 1 feeds
             // the cycle of 2 and 3 but can still run, while 4 only hangs off the cycle and is
             // listed.
             for (std::int64_t id : {4, 3, 2, 1}) g.node(id, "N", {"in"}, {"out"});
             g.link(1, "out", 2, "in");
             g.link(2, "out", 3, "in");
             g.link(3, "out", 2, "in");
             g.link(3, "out", 4, "in");
             return g.st;
         },
         "GraphCycleError: Graph has cycle(s) involving nodes: [2, 3, 4]"},
        {"a link is never reversed",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"out"});   // attribute 100
             g.node(2, "N", {"in"});        // attribute 101
             g.raw_link(101, 100, 1003);
             return g.st;
         },
         "ValueError: Link 1003 has unresolved endpoints: start_attr=101, end_attr=100"},
        {"a start attribute of no output port",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"out"});
             g.node(2, "N", {"in"});
             g.link(1, "out", 2, "in");
             // The end, 101, is a real input port, but no port has attribute 104. One bad end is
             // enough for the error, and the message names both.
             g.raw_link(104, 101, 1003);
             return g.st;
         },
         "ValueError: Link 1003 has unresolved endpoints: start_attr=104, end_attr=101"},
        {"an unknown type is reported before any link",
         [] {
             GraphBuilder g;
             // Neither 5 nor 6 is an attribute of a port, so this link would fail by itself. The
             // type check has to win, and of the two unknown types the first one is named.
             g.raw_link(5, 6);
             g.node(1, "N");
             g.node(2, "Nope");
             g.node(3, "Gone");
             return g.st;
         },
         "KeyError: Unknown node type: Nope"},
        {"the link check comes before the cycle check",
         [] {
             GraphBuilder g;
             g.node(1, "N", {"in"}, {"out"});
             g.link(1, "out", 1, "in");
             g.raw_link(1, 2, 1077);
             return g.st;
         },
         "ValueError: Link 1077 has unresolved endpoints: start_attr=1, end_attr=2"},
        {"two outputs with one attribute id: the one visited last wins",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"p"});
             g.node(2, "N", {}, {"q", "r"});
             g.node(3, "N", {"in"});
             // Attribute 1.p now also belongs to 2.q and 2.r. The link below starts at that shared
             // id and resolves to 2.r, the last of the three, which the inputs show; the order
             // would be 1,2,3 either way.
             g.st.nodes.at(2).out_attr.set("q", g.out(1, "p"));
             g.st.nodes.at(2).out_attr.set("r", g.out(1, "p"));
             g.link(1, "p", 3, "in");
             return g.st;
         },
         "order 1,2,3; 3{in:[2.r]}"},
        {"id fields name the nodes in the inputs, keys order the plan",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"out"});
             g.node(2, "N", {"in"});
             g.node(3, "N");
             g.node(4, "N", {"in2"});
             g.st.nodes.at(1).id = 3;  // links from node 1 count as coming from node 3
             g.st.nodes.at(4).id = 2;  // and links into node 4 as going into node 2
             // Both links now count as 3 to 2. Keys 1, 3 and 4 are ready at first; once 3 is
             // taken, 2 is freed and goes ahead of 4, giving 1,3,2,4.
             g.link(1, "out", 2, "in");
             g.link(1, "out", 4, "in2");
             return g.st;
         },
         "order 1,3,2,4; 2{in:[3.out] in2:[3.out]}"},
        {"a node whose id field is not its key",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"out"});
             g.node(2, "N", {"in"});
             g.st.nodes.at(1).id = 7;
             g.link(1, "out", 2, "in");
             return g.st;
         },
         "KeyError: No node with id 7 in the graph"},
        {"neither end's id field is a key: the source is named",
         [] {
             GraphBuilder g;
             g.node(1, "N", {}, {"out"});
             g.node(2, "N", {"in"});
             g.st.nodes.at(1).id = 7;
             g.st.nodes.at(2).id = 8;
             g.link(1, "out", 2, "in");
             return g.st;
         },
         "KeyError: No node with id 7 in the graph"},
    };
    const NodeRegistry reg = fixture_registry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(reg, c.build()), c.expected);
    }
}

TEST(CompileGraph, CycleErrorIsItsOwnKind) {
    GraphBuilder g;
    g.node(1, "N", {"in"}, {"out"});
    g.link(1, "out", 1, "in");
    const NodeRegistry reg = fixture_registry();
    // The ValueError handler must come first: handlers are tried in order, so it would catch a
    // GraphCycleError that derived from ValueError.
    try {
        (void)compile_graph(reg, g.st);
        FAIL() << "no error";
    } catch (const ValueError&) {
        FAIL() << "caught as a ValueError";
    } catch (const GraphCycleError& e) {
        EXPECT_EQ(e.cycle_nodes, std::vector<std::int64_t>{1});
        EXPECT_EQ(e, GraphCycleError({1}));
        EXPECT_STREQ(e.kind(), "GraphCycleError");
    }
}

// Random graphs, with and without cycles: the order depends only on the node
// ids and who feeds whom, never on map order; the inputs follow link order.
TEST(CompileGraph, OrderIgnoresMapOrder) {
    std::mt19937_64 rng(77);
    const NodeRegistry reg = fixture_registry();
    for (int round = 0; round < 200; ++round) {
        GraphBuilder g;
        // Up to 12 ids are drawn from 1 to 40 and repeats are skipped, so there may be fewer than
        // n nodes. The first draw is always kept, so ids is never empty and the modulo by its size
        // below is valid.
        const int n = 1 + static_cast<int>(rng() % 12);
        std::vector<std::int64_t> ids;
        for (int i = 0; i < n; ++i) {
            const auto id = static_cast<std::int64_t>(1 + rng() % 40);
            if (g.st.nodes.contains(id)) continue;
            g.node(id, "N", {"a", "b"}, {"o"});
            ids.push_back(id);
        }
        // Every third round, starting with round 0, keeps whatever links are drawn, self-loops
        // included. The other rounds drop links that do not go to a higher id.
        const bool acyclic = round % 3 != 0;
        for (int l = static_cast<int>(rng() % 20); l > 0; --l) {
            std::int64_t from = ids[rng() % ids.size()], to = ids[rng() % ids.size()];
            if (acyclic && from >= to) continue;  // edges only upwards: no cycle
            g.link(from, "o", to, rng() % 2 ? "a" : "b");
        }
        const std::string expected = outcome(reg, g.st);
        EXPECT_EQ(outcome(reg, g.st), expected);  // an unchanged graph compiles alike

        // Copies the graph and puts the same entries back in shuffled order, with keys, id fields
        // and attributes unchanged. The generator is captured by reference, so each call shuffles
        // differently.
        auto reordered = [&](bool nodes, bool links) {
            GraphState st = g.st;
            if (nodes) {
                std::vector<std::pair<std::int64_t, NodeInstance>> entries(g.st.nodes.begin(), g.st.nodes.end());
                std::shuffle(entries.begin(), entries.end(), rng);
                st.nodes.clear();
                for (auto& [k, v] : entries) st.nodes.set(k, v);
            }
            if (links) {
                std::vector<std::pair<std::int64_t, Link>> entries(g.st.links.begin(), g.st.links.end());
                std::shuffle(entries.begin(), entries.end(), rng);
                st.links.clear();
                for (auto& [k, v] : entries) st.links.set(k, v);
            }
            return st;
        };
        // Node-map order changes nothing at all here (no attribute is shared).
        EXPECT_EQ(outcome(reg, reordered(true, false)), expected);
        // Link order changes the inputs' order, never the order or the cycle.
        const std::string shuffled = outcome(reg, reordered(true, true));
        // The text before the first semicolon is the order alone. Without a semicolon, as in a
        // cycle error or a plan without inputs, find returns npos and substr keeps the whole
        // string, so the error is compared in full.
        EXPECT_EQ(shuffled.substr(0, shuffled.find(';')), expected.substr(0, expected.find(';')));
        if (acyclic) {
            // The comparisons above would also pass if each compile gave the same error, so this
            // demands a real plan. rfind from position 0 tests for a prefix.
            EXPECT_EQ(expected.rfind("order ", 0), 0u) << expected;
        }
    }
}

// Thousands of nodes in scrambled map order: the plan is the smallest-id-first
// order (or the cycle) that a plain walk with a heap of ready ids finds.
TEST(CompileGraph, LargeGraphsMatchAHeapWalk) {
    std::mt19937_64 rng(5);
    const NodeRegistry reg = fixture_registry();
    const std::int64_t n = 5000;
    // With 0 every edge goes to a higher id and no cycle can arise; with 20 about 2 percent of the
    // drawn edges point back.
    for (const int back_edges_per_mille : {0, 20}) {
        SCOPED_TRACE(back_edges_per_mille);
        GraphBuilder g;
        std::vector<std::int64_t> ids(static_cast<std::size_t>(n));
        std::iota(ids.begin(), ids.end(), 1);
        std::shuffle(ids.begin(), ids.end(), rng);
        for (std::int64_t id : ids) g.node(id, "N", {"a", "b"}, {"o"});
        // A set of targets makes repeated links between two nodes count once, so the in-degrees
        // below count distinct feeders.
        std::map<std::int64_t, std::set<std::int64_t>> succ;
        // Edges mostly to a near higher id, some far; a back edge then mostly closes a cycle.
        for (std::int64_t l = 0; l < 2 * n; ++l) {
            const std::int64_t from = 1 + static_cast<std::int64_t>(rng() % n);
            const bool near = rng() % 4 != 0;
            // The step is at least 1, so no self-loop is drawn: 1 to 30 for a near edge, 1 to 5000
            // for a far one. Targets outside 1 to n are dropped below.
            const std::int64_t step = 1 + static_cast<std::int64_t>(rng() % (near ? 30 : n));
            const bool back = static_cast<int>(rng() % 1000) < back_edges_per_mille;
            const std::int64_t to = back ? from - step : from + step;
            if (to < 1 || to > n) continue;
            g.link(from, "o", to, rng() % 2 ? "a" : "b");
            succ[from].insert(to);
        }

        std::map<std::int64_t, int> indeg;
        for (const auto& [from, tos] : succ)
            for (std::int64_t to : tos) ++indeg[to];
        std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> ready;
        // Reading indeg[id] also inserts a zero for a node without feeders. A node is pushed here
        // or when its last feeder is taken, so it enters the heap at most once.
        for (std::int64_t id = 1; id <= n; ++id)
            if (!indeg[id]) ready.push(id);
        std::vector<std::int64_t> expected;
        while (!ready.empty()) {
            const std::int64_t id = ready.top();
            ready.pop();
            expected.push_back(id);
            for (std::int64_t to : succ[id])
                if (--indeg[to] == 0) ready.push(to);
        }
        // What still has feeders after the walk lies on a cycle or downstream of one. The map
        // iterates by key, so the list is ascending, as cycle_nodes is expected to be.
        std::vector<std::int64_t> stuck;
        for (const auto& [id, d] : indeg)
            if (d > 0) stuck.push_back(id);

        if (stuck.empty()) {
            EXPECT_EQ(compile_graph(reg, g.st).order, expected);
        } else {
            try {
                (void)compile_graph(reg, g.st);
                ADD_FAILURE() << "no cycle reported";
            } catch (const GraphCycleError& e) {
                EXPECT_EQ(e.cycle_nodes, stuck);
            }
        }
    }
}

}  // namespace
