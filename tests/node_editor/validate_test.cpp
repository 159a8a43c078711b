/*
 * Checks validate_graph on graphs built by hand, comparing the full ordered list of issues it
 * returns. A shared fixture registry supplies node types whose ports and can_link hooks provoke
 * the different issues, and small helpers spell out the expected ones. The first test is a table
 * of fixed graphs; the other two cover a hook that throws and hooks that change the graph while
 * validation is running. Node problems are reported first and link problems after them, so the
 * order of the expected lists matters.
 */
#include "mosaro/node_editor/validate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graph_builder.hpp"

using namespace mosaro;
using mosaro::test::GraphBuilder;

namespace {

NodeRegistry fixture_registry() {
    NodeRegistry reg;
    reg.register_node(NodeSchema{.type = "Src", .label = "Source", .outputs = {{.name = "out", .dtype = "float"}}});
    // Add declares a as float and leaves b at the default dtype any. Both are required, since
    // optional is false by default. Sink below is the opposite case: its one input is optional and
    // can stay unconnected without an issue.
    reg.register_node(NodeSchema{.type = "Add",
                                 .label = "Add",
                                 .inputs = {{.name = "a", .dtype = "float"}, {.name = "b"}},
                                 .outputs = {{.name = "sum", .dtype = "float"}}});
    reg.register_node(NodeSchema{.type = "Sink", .label = "Sink", .inputs = {{.name = "in", .optional = true}}});
    reg.register_node(NodeSchema{.type = "Int",
                                 .label = "Int",
                                 .inputs = {{.name = "i", .dtype = "int"}},
                                 .outputs = {{.name = "o", .dtype = "int"}}});
    reg.register_node(NodeSchema{.type = "Img",
                                 .label = "Image",
                                 .inputs = {{.name = "img", .dtype = "image"}},
                                 .outputs = {{.name = "img", .dtype = "image"}}});
    reg.register_node(NodeSchema{.type = "Any", .label = "Any", .outputs = {{.name = "o"}}});
    reg.register_node(NodeSchema{.type = "Blank",
                                 .label = "Blank",
                                 .inputs = {{.name = "i", .dtype = ""}},
                                 .outputs = {{.name = "o", .dtype = ""}}});
    // Yes has a float output and No an any output, so each hook can be set against what the dtype
    // rule would have answered: float into int would be refused, any into any accepted.
    reg.register_node(NodeDefinition{.schema = {.type = "Yes", .label = "Yes", .outputs = {{.name = "o", .dtype = "float"}}},
                                     .can_link = [](const PortSchema&, const PortSchema&) { return true; }});
    reg.register_node(NodeDefinition{.schema = {.type = "No", .label = "No", .outputs = {{.name = "o"}}},
                                     .can_link = [](const PortSchema&, const PortSchema&) { return false; }});
    return reg;
}

GraphIssue unknown_type(std::int64_t node, const std::string& type) {
    // Fields not named here keep their defaults, and issues are compared whole, so an issue that
    // carried a link id as well would not match.
    return {.code = "unknown_node_type", .message = "Unknown node type: " + type, .node_id = node};
}
GraphIssue missing(std::int64_t node, const std::string& what) {
    return {.code = "missing_input", .message = "Missing required input: " + what, .node_id = node};
}
GraphIssue dangling(std::int64_t link) {
    return {.code = "dangling_link", .message = "Link endpoint is missing.", .link_id = link};
}
GraphIssue mismatch(std::int64_t node, std::int64_t link, const std::string& types) {
    return {.code = "dtype_mismatch", .message = "DType mismatch: " + types, .node_id = node, .link_id = link};
}

TEST(ValidateGraph, IssueTable) {
    struct Case {
        const char* name;
        std::function<GraphState()> build;
        std::vector<GraphIssue> expected;
    };
    const std::vector<Case> cases = {
        {"empty graph", [] { return GraphState(); }, {}},
        {"unknown type with links in and out: one node issue, every link dangles",
         [] {
             GraphBuilder g;
             g.node(1, "Src", {}, {"out"});
             // Mystery is not registered, so its ports cannot be resolved and the links on both
             // sides of it dangle. It gets no missing-input issue on top, and Sink stays quiet
             // because its input is optional.
             g.node(2, "Mystery", {"x"}, {"y"});
             g.node(3, "Sink", {"in"});
             g.link(1, "out", 2, "x", 1000);
             g.link(2, "y", 3, "in", 1001);
             return g.st;
         },
         {unknown_type(2, "Mystery"), dangling(1000), dangling(1001)}},
        {"empty type text keeps the trailing blank",
         [] {
             GraphBuilder g;
             g.node(4, "");
             return g.st;
         },
         {unknown_type(4, "")}},
        {"unconnected optional input: no issue",
         [] {
             GraphBuilder g;
             g.node(1, "Sink", {"in"});
             return g.st;
         },
         {}},
        {"two unconnected required inputs, in schema order",
         [] {
             GraphBuilder g;
             // The attributes are given as b, a, yet the issues come as a, b: the order follows
             // the schema and not the node.
             g.node(1, "Add", {"b", "a"}, {"sum"});
             return g.st;
         },
         {missing(1, "Add.a"), missing(1, "Add.b")}},
        {"a required input without an attribute id is not reported",
         [] {
             GraphBuilder g;
             // Add requires b as well, but this node has no attribute for it, so there is no id a
             // link could reach, and just a is reported.
             g.node(1, "Add", {"a"}, {"sum"});
             return g.st;
         },
         {missing(1, "Add.a")}},
        {"a link with an unknown start still feeds its input",
         [] {
             GraphBuilder g;
             g.node(1, "Src", {}, {"out"});
             g.node(2, "Add", {"a", "b"}, {"sum"});
             g.link(1, "out", 2, "a", 1000);
             // No port owns 999, so the link dangles, but its end still marks b as fed. Without
             // that, one bad link would be reported twice, the second time as a missing input.
             g.raw_link(999, g.in(2, "b"), 1001);
             return g.st;
         },
         {dangling(1001)}},
        {"a link from an input to an output dangles",
         [] {
             GraphBuilder g;
             g.node(1, "Int", {"i"}, {"o"});
             g.node(2, "Int", {"i"}, {"o"});
             // Both ids exist but in the wrong roles: a start must be an output and an end an
             // input. The link therefore dangles and feeds neither node, leaving both inputs
             // missing.
             g.raw_link(g.in(1, "i"), g.out(2, "o"), 1000);
             return g.st;
         },
         {missing(1, "Int.i"), missing(2, "Int.i"), dangling(1000)}},
        {"a port the schema does not list is not indexed",
         [] {
             GraphBuilder g;
             // The node carries an attribute for bogus, but Src declares just out, so the link
             // pass does not know that id.
             g.node(1, "Src", {}, {"out", "bogus"});
             g.node(2, "Sink", {"in"});
             g.link(1, "bogus", 2, "in", 1000);
             return g.st;
         },
         {dangling(1000)}},
        {"dtype rule: any accepts anything, equal texts match, others do not",
         [] {
             GraphBuilder g;
             g.node(1, "Any", {}, {"o"});
             g.node(2, "Img", {"img"}, {"img"});
             g.node(3, "Sink", {"in"});
             g.node(4, "Src", {}, {"out"});
             g.node(5, "Int", {"i"}, {"o"});
             g.link(1, "o", 2, "img", 1000);
             g.link(2, "img", 3, "in", 1001);
             g.link(4, "out", 5, "i", 1002);
             return g.st;
         },
         {mismatch(5, 1002, "float -> int")}},
        {"the empty dtype is only equal to itself",
         [] {
             GraphBuilder g;
             g.node(1, "Blank", {"i"}, {"o"});
             g.node(2, "Blank", {"i"}, {"o"});
             g.node(3, "Int", {"i"});
             g.link(1, "o", 2, "i", 1000);
             g.link(2, "o", 3, "i", 1001);
             // This link closes the loop so that node 1 has its required input fed; otherwise a
             // missing input would join the expected list.
             g.link(2, "o", 1, "i", 1002);
             return g.st;
         },
         {mismatch(3, 1001, " -> int")}},
        {"can_link alone decides, both ways",
         [] {
             GraphBuilder g;
             g.node(1, "Yes", {}, {"o"});
             g.node(2, "Int", {"i"});
             g.node(3, "No", {}, {"o"});
             g.node(4, "Sink", {"in"});
             g.link(1, "o", 2, "i", 1000);
             g.link(3, "o", 4, "in", 1001);
             return g.st;
         },
         {mismatch(4, 1001, "any -> any")}},
        {"two nodes claiming one input attribute: the later owns it",
         [] {
             GraphBuilder g;
             g.node(1, "Src", {}, {"out"});
             g.node(2, "Sink", {"in"});
             g.node(3, "Int", {"i"});
             // Both inputs now share one attribute id. The link resolves to node 3, the later one,
             // so float meets int; resolved to node 2 it would meet any and pass.
             g.st.nodes.at(3).in_attr.set("i", g.in(2, "in"));
             g.link(1, "out", 3, "i", 1000);
             return g.st;
         },
         {mismatch(3, 1000, "float -> int")}},
        {"self-loop, cycle and two links into one input are no issue",
         [] {
             GraphBuilder g;
             g.node(1, "Add", {"a", "b"}, {"sum"});
             g.node(2, "Add", {"a", "b"}, {"sum"});
             g.node(3, "Src", {}, {"out"});
             // sum is float, so it fits both a (float) and b (any), and the five links feed all
             // four required inputs. Links are judged one at a time, without regard to the shape
             // they form together.
             g.link(1, "sum", 1, "a", 1000);
             g.link(1, "sum", 2, "a", 1001);
             g.link(2, "sum", 1, "b", 1002);
             g.link(3, "out", 2, "b", 1003);
             g.link(3, "out", 2, "b", 1004);
             return g.st;
         },
         {}},
        {"node issues come before link issues, each pass in map order",
         [] {
             GraphBuilder g;
             // Higher ids go in first, for links and nodes alike, so sorting by id would produce a
             // different list. Nodes are reported as 9, 2 and links as 1005, 1001, and the node
             // issues lead even though link 1005 was added before either node.
             g.raw_link(1, 2, 1005);
             g.node(9, "Int", {"i"}, {"o"});
             g.node(2, "Nope");
             g.raw_link(3, 4, 1001);
             return g.st;
         },
         {missing(9, "Int.i"), unknown_type(2, "Nope"), dangling(1005), dangling(1001)}},
    };
    const NodeRegistry reg = fixture_registry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GraphIssue> issues = validate_graph(reg, c.build());
        EXPECT_EQ(issues.size(), c.expected.size());
        // The size check does not stop the test, so the loop is bounded by both lists; when the
        // lengths differ, the common part is still compared.
        for (std::size_t i = 0; i < issues.size() && i < c.expected.size(); ++i)
            EXPECT_EQ(issues[i], c.expected[i]) << to_string(issues[i]);
    }
}

TEST(ValidateGraph, CanLinkErrorsPropagate) {
    NodeRegistry reg = fixture_registry();
    reg.register_node(NodeDefinition{.schema = {.type = "Bad", .label = "Bad", .outputs = {{.name = "o"}}},
                                     .can_link = [](const PortSchema& out, const PortSchema& in) -> bool {
                                         throw RuntimeError("refused " + out.name + "->" + in.name);
                                     }});
    GraphBuilder g;
    g.node(1, "Nope");  // an issue found before the failure is not handed out
    g.node(2, "Bad", {}, {"o"});
    g.node(3, "Sink", {"in"});
    g.link(2, "o", 3, "in");
    try {
        (void)validate_graph(reg, g.st);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "refused o->in");
    }
}

TEST(ValidateGraph, HookChangingTheGraphDuringTheLinkPass) {
    // Node 1 (type Mut, whose can_link hook makes the change on call `at`)
    // feeds nodes 2, 3 and 4 through links 1000, 1001 and 1002. The link pass
    // walks the link map itself: a hook that adds or removes links makes
    // validation fail. Nodes are looked up afresh, so a source node that is gone
    // or changed its type is reported for the later links.
    struct Case {
        const char* name;
        // Counted from 1. With three links, call 2 comes while link 1001 is being checked, so link
        // 1000 has been walked and 1002 is still ahead.
        int at;  // the hook call that changes the graph
        std::function<void(GraphBuilder&)> change;
        std::vector<GraphIssue> expected;  // empty with `fails`
        bool fails = false;
    };
    // Unlike an unknown type found in the node pass, this issue has its own message and carries
    // both the node id and the link id.
    const GraphIssue gone_1001{.code = "unknown_node_type", .message = "Unknown node type for link source.",
                               .node_id = 1, .link_id = 1001};
    const GraphIssue gone_1002{.code = "unknown_node_type", .message = "Unknown node type for link source.",
                               .node_id = 1, .link_id = 1002};
    // A link added at call 3 must still cause a failure, although no original link is left to ask
    // about. Where node 1 is removed or its type becomes unknown, link 1000 has already been
    // accepted by the hook, so issues appear just for 1001 and 1002. The redrawn link 1002 starts
    // at attribute 1, which is no known output, hence the dangling issue.
    const Case cases[] = {
        {"a later link removed", 1, [](GraphBuilder& g) { g.st.links.erase(std::int64_t{1002}); }, {}, true},
        {"the current link removed", 2, [](GraphBuilder& g) { g.st.links.erase(std::int64_t{1001}); }, {}, true},
        {"a link added", 1, [](GraphBuilder& g) { g.link(1, "o", 2, "in", 1500); }, {}, true},
        {"a link added at the last call", 3, [](GraphBuilder& g) { g.link(1, "o", 2, "in", 1500); }, {}, true},
        {"node and links removed", 1,
         [](GraphBuilder& g) {
             g.st.nodes.erase(std::int64_t{1});
             g.st.links.clear();
         },
         {}, true},
        {"one link removed and another added", 1,
         [](GraphBuilder& g) {
             // The number of links stays at three here, so comparing sizes alone would miss the
             // change.
             g.st.links.erase(std::int64_t{1001});
             g.link(1, "o", 3, "in", 1500);
         },
         {}, true},
        {"a walked link removed and another added", 2,
         [](GraphBuilder& g) {
             g.st.links.erase(std::int64_t{1000});
             g.link(1, "o", 3, "in", 1500);
         },
         {}, true},
        {"source node removed, links kept", 1, [](GraphBuilder& g) { g.st.nodes.erase(std::int64_t{1}); },
         {gone_1001, gone_1002}},
        {"type changed", 1, [](GraphBuilder& g) { g.st.nodes.at(1).type = "Gone"; }, {gone_1001, gone_1002}},
        // Now of a known type without a hook: the dtype rule decides (any -> any).
        {"type changed to a known one", 1, [](GraphBuilder& g) { g.st.nodes.at(1).type = "Src"; }, {}},
        {"a node added", 1, [](GraphBuilder& g) { g.node(9, "Nope"); }, {}},
        // A later link replaced under its own id is read as it is now.
        {"a later link redrawn", 1,
         [](GraphBuilder& g) { g.st.links.set(1002, Link{.id = 1002, .start_attr = 1, .end_attr = g.in(4, "in")}); },
         {dangling(1002)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphBuilder g;
        int calls = 0;
        NodeRegistry reg = fixture_registry();
        // The hook captures the graph, the call count and the case by reference, so the registry
        // that holds it must not outlive this round of the loop.
        reg.register_node(NodeDefinition{.schema = {.type = "Mut", .label = "Mut", .outputs = {{.name = "o"}}},
                                         .can_link = [&](const PortSchema&, const PortSchema&) {
                                             if (++calls == c.at) c.change(g);
                                             return true;
                                         }});
        g.node(1, "Mut", {}, {"o"});
        for (std::int64_t id : {2, 3, 4}) g.node(id, "Sink", {"in"});
        g.link(1, "o", 2, "in", 1000);
        g.link(1, "o", 3, "in", 1001);
        g.link(1, "o", 4, "in", 1002);

        if (c.fails) {
            try {
                (void)validate_graph(reg, g.st);
                ADD_FAILURE() << "no error";
            } catch (const RuntimeError& e) {
                EXPECT_STREQ(e.what(), "the graph's links changed during validation");
            }
            EXPECT_EQ(calls, c.at);  // no hook is asked after the change
        } else {
            EXPECT_EQ(validate_graph(reg, g.st), c.expected);
        }
    }
}

}  // namespace
