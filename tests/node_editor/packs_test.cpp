// Node packs: the compiled-in catalogue, loading by name, what counts as a
// pack that loaded, and the math pack running in a graph.

#include "mosaro/node_editor/packs/loader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/node_editor/runtime.hpp"
#include "node_editor/graph_builder.hpp"

using namespace mosaro;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

// A schema with no ports and no compute hook is enough for the catalogue tests, which register
// types and look them up but run no graph.
NodeSchema schema(const std::string& type) { return NodeSchema{.type = type, .label = type}; }

}  // namespace

TEST(NodePacks, TheBuiltInCatalogueListsTheMathPackAndLoadsItByNameOnly) {
    const std::vector<NodePack> packs = discover_builtin_packs();
    // ASSERT ends the test here when the count is off, so packs[0] is not read from an empty list.
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].id, "math");

    NodeRegistry reg;
    EXPECT_EQ(load_pack(reg, "math"), 5u);
    // The comparison depends on order: types() has to give the names alphabetically.
    EXPECT_EQ(reg.types(),
              (std::vector<std::string>{"math.add", "math.divide", "math.multiply", "math.number", "math.subtract"}));
    // Loading it again registers its types again: still a load, not a failure.
    EXPECT_EQ(load_pack(reg, "math"), 5u);

    // Names are looked up in the catalogue, never taken as files or paths.
    EXPECT_THAT([&] { load_pack(reg, "./math"); },
                ThrowsMessage<KeyError>(StrEq("Unknown node pack: './math' (known: math)")));
    // The look-up is case-sensitive, so "Math" does not find "math".
    EXPECT_THAT([&] { load_pack(reg, "Math"); },
                ThrowsMessage<KeyError>(StrEq("Unknown node pack: 'Math' (known: math)")));
    EXPECT_THAT([&] { load_pack(reg, "/usr/lib/libm.so"); },
                ThrowsMessage<KeyError>(StrEq("Unknown node pack: '/usr/lib/libm.so' (known: math)")));
    // An empty name is a ValueError of its own and does not reach the "Unknown node pack" text
    // with its list of known names.
    EXPECT_THAT([&] { load_pack(reg, ""); }, ThrowsMessage<ValueError>(StrEq("No node pack name given.")));
    // Still 5 and not 10: the second load replaced the types under their names, and the four
    // refused names added nothing.
    EXPECT_EQ(reg.size(), 5u);
}

TEST(NodePacks, APackCountsTheTypesItRegisteredAndOneThatRegisteredNoneFails) {
    NodeRegistry reg;
    // Registered ahead of the pack, so that loading "two" meets one new name and one already
    // taken. The expected count of 2 is thus the number of registrations, although the registry
    // grows by just one type.
    reg.register_node(schema("kept"));
    const PackCatalogue catalogue({
        NodePack{.id = "two", .register_types = [](NodeRegistry& r) {
                     r.register_node(schema("a"));
                     r.register_node(schema("kept"));  // registered again: counts
                 }},
        NodePack{.id = "empty", .register_types = [](NodeRegistry&) {}},
        NodePack{.id = "no hook"},
        NodePack{.id = "half", .register_types = [](NodeRegistry& r) {
                     r.register_node(schema("b"));
                     throw RuntimeError("pack broke");
                 }},
    });
    // Taken before the load to show that registering "kept" again puts a new entry in place and
    // does not keep the old one.
    const auto before_kept = reg.find("kept");
    EXPECT_EQ(catalogue.load(reg, "two"), 2u);
    EXPECT_NE(reg.find("kept"), before_kept);

    // A hook that registers nothing and a pack without any hook end in the same error, so a pack
    // cannot load without effect and still pass for loaded.
    EXPECT_THAT([&] { catalogue.load(reg, "empty"); },
                ThrowsMessage<ValueError>(StrEq("Node pack 'empty' registered no node type")));
    EXPECT_THAT([&] { catalogue.load(reg, "no hook"); },
                ThrowsMessage<ValueError>(StrEq("Node pack 'no hook' registered no node type")));
    // A failing registration passes its error on; what it added stays.
    EXPECT_THAT([&] { catalogue.load(reg, "half"); }, ThrowsMessage<RuntimeError>(StrEq("pack broke")));
    // Loading does not roll back: "b" was registered before the throw and can still be found.
    EXPECT_TRUE(reg.has("b"));

    // A catalogue built without packs writes "none" where the known names would stand.
    EXPECT_THAT([&] { PackCatalogue().load(reg, "x"); },
                ThrowsMessage<KeyError>(StrEq("Unknown node pack: 'x' (known: none)")));
}

TEST(NodePacks, MathNodesComputeFromLinksOrTheirOwnParameters) {
    NodeRegistry reg;
    register_math_pack(reg);
    test::GraphBuilder g;
    // Passing 0 as the id leaves the choice to the builder, so the returned ids are kept for later
    // use. The error text at the end shows that div, the third node made, got id 3.
    const auto three = g.node(0, "math.number", {}, {"value"});
    const auto add = g.node(0, "math.add", {"a", "b"}, {"result"});
    const auto div = g.node(0, "math.divide", {"a", "b"}, {"result"});
    g.st.nodes.at(three).params.set("value", 3.0);
    g.st.nodes.at(add).params.set("a", 100.0);  // the link wins over the parameter
    g.st.nodes.at(add).params.set("b", 4.5);
    g.st.nodes.at(div).params.set("b", 2.0);
    g.link(three, "value", add, "a");
    g.link(add, "result", div, "a");

    const GraphOutputs out = run_graph(reg, g.st);
    // 3.0 from the link plus the parameter 4.5 gives 7.5, and 7.5 / 2.0 gives 3.75 below. Had the
    // parameter a = 100.0 won, the sum would be 104.5.
    EXPECT_EQ(*out.at(add).get("result"), Value(7.5));
    EXPECT_EQ(*out.at(div).get("result"), Value(3.75));

    // Changes the divisor alone, so the first two nodes still compute and the failure is reported
    // for div, with the hook's ValueError inside the message.
    g.st.nodes.at(div).params.set("b", 0.0);
    EXPECT_THAT([&] { run_graph(reg, g.st); },
                ThrowsMessage<NodeComputeError>(
                    StrEq("NodeComputeError(node_id=3, type=math.divide): ValueError: division by zero")));
}
