// The editor's registry with its built-in node types, and the attribute index
// that resolves canvas attribute ids to nodes, ports and port schemas.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "mosaro/node_editor/runtime.hpp"
#include "node_editor/graph_builder.hpp"

using namespace mosaro;
using editor_test::StateProbe;
using editor_test::Tile;

// ---------------------------------------------------------------------------
// Registry and built-in types

TEST(EditorRegistry, WithoutARegistryTheEditorMakesOneHoldingItsTwoTypes) {
    StateProbe ed;
    const auto reg = ed._get_registry();
    EXPECT_EQ(reg->types(), (std::vector<std::string>{"note", "reroute"}));
    EXPECT_EQ(ed._get_registry(), reg);
    EXPECT_EQ(ed.fields().registry, reg);

    const NodeSchema& note = reg->get("note")->schema;
    EXPECT_EQ(note.role, "note");
    EXPECT_EQ(note.category, "Meta");
    ASSERT_EQ(note.params.size(), 3u);
    EXPECT_EQ(note.params[0].name, "text");
    EXPECT_TRUE(note.params[0].multiline);
    EXPECT_EQ(note.params[1].name, "size");
    EXPECT_EQ(note.params[1].step, 5.0);
    EXPECT_EQ(note.params[1].default_value, Value::list({260.0, 140.0}));
    EXPECT_EQ(note.params[2].name, "color");
    EXPECT_EQ(note.params[2].step, 0.1);
    EXPECT_EQ(note.params[2].default_value, Value::list({0.2, 0.2, 0.2, 0.85}));
    const NodeSchema& reroute = reg->get("reroute")->schema;
    EXPECT_EQ(reroute.inputs, (std::vector<PortSchema>{{.name = "in", .dtype = "any"}}));
    EXPECT_EQ(reroute.outputs, (std::vector<PortSchema>{{.name = "out", .dtype = "any"}}));
}

TEST(EditorRegistry, AGivenRegistryIsTheOneUsedAndItsOwnTypesStay) {
    auto reg = std::make_shared<NodeRegistry>();
    const NodeSchema own_note{.type = "note", .label = "My note"};
    reg->register_node(own_note);
    StateProbe ed({.registry = reg});
    EXPECT_EQ(ed._get_registry(), reg);
    EXPECT_EQ(reg->get("note")->schema, own_note);
    EXPECT_TRUE(reg->has("reroute"));

    // Types registered later appear; a pack's replacement is kept.
    reg->register_node(NodeSchema{.type = "reroute", .label = "Pack reroute"});
    reg->register_node(NodeSchema{.type = "blur", .label = "Blur"});
    EXPECT_EQ(ed._get_registry()->get("reroute")->schema.label, "Pack reroute");
    EXPECT_TRUE(ed._get_registry()->has("blur"));

    auto empty = std::make_shared<NodeRegistry>();
    StateProbe other({.registry = empty});
    EXPECT_EQ(other._get_registry(), empty);
    EXPECT_EQ(empty->size(), 2u);
}

// A reroute is a bend in a link and a note is a comment: neither may break a
// run, strict or not.
TEST(EditorRegistry, ReroutesPassTheirInputOnAndNotesRunWithoutOutputs) {
    StateProbe ed;
    const auto reg = ed._get_registry();
    reg->register_node(NodeDefinition{
        .schema = NodeSchema{.type = "five", .outputs = {PortSchema{.name = "v"}}},
        .compute = [](const NodeInstance&, const Dict&) { return Value::dict({{"v", 5}}); }});
    test::GraphBuilder g;
    const auto five = g.node(0, "five", {}, {"v"});
    const auto reroute = g.node(0, "reroute", {"in"}, {"out"});
    const auto dangling = g.node(0, "reroute", {"in"}, {"out"});
    const auto note = g.node(0, "note");
    g.link(five, "v", reroute, "in");

    const GraphOutputs out = run_graph(*reg, g.st);
    EXPECT_EQ(out.at(reroute), Dict({{"out", 5}}));
    EXPECT_EQ(out.at(dangling), Dict({{"out", Value()}}));
    EXPECT_EQ(out.at(note), Dict{});
}

// ---------------------------------------------------------------------------
// Attribute index and port lookup

namespace {

// Nodes 1 ("src": out 10), 2 ("dst": in 10 and in 11), 3 ("dst": in 11):
// attribute 10 is both an output and an input; 11 is claimed by two inputs.
GraphState colliding_graph() {
    GraphState st;
    NodeInstance src{.id = 1, .type = "src"};
    src.out_attr.set("out", 10);
    NodeInstance a{.id = 2, .type = "dst"};
    a.in_attr.set("a", 10);
    a.in_attr.set("b", 11);
    NodeInstance b{.id = 3, .type = "dst"};
    b.in_attr.set("x", 11);
    st.nodes.set(1, src);
    st.nodes.set(2, a);
    st.nodes.set(3, b);
    return st;
}

NodeRegistry dst_registry() {
    NodeRegistry reg;
    reg.register_node(NodeSchema{.type = "src", .outputs = {{.name = "out", .dtype = "image"}}});
    reg.register_node(NodeSchema{.type = "dst", .inputs = {{.name = "a", .dtype = "image"}, {.name = "b"}}});
    return reg;
}

}  // namespace

TEST(EditorAttrIndex, TheIndexIsRebuiltInPlaceWithTheLaterNodeWinning) {
    StateProbe ed;
    GraphState st = colliding_graph();
    ed._rebuild_attr_index(st);
    EXPECT_EQ(ed._attr_in_idx.size(), 2u);
    EXPECT_EQ(ed._attr_in_idx.at(10), (AttrRef{2, "a"}));
    EXPECT_EQ(ed._attr_in_idx.at(11), (AttrRef{3, "x"}));
    EXPECT_EQ(ed._attr_out_idx.at(10), (AttrRef{1, "out"}));

    st.nodes.erase(3);
    ed._rebuild_attr_index(st);
    EXPECT_EQ(ed._attr_in_idx.at(11), (AttrRef{2, "b"}));
    ed._rebuild_attr_index(GraphState{});
    EXPECT_TRUE(ed._attr_in_idx.empty());
    EXPECT_TRUE(ed._attr_out_idx.empty());

    // Allocation and removal keep the index in step within a frame.
    ed._index_node_attrs(st.nodes.at(2));
    EXPECT_EQ(ed._attr_in_idx.size(), 2u);
    ed._unindex_node_attrs(st.nodes.at(2));
    ed._unindex_node_attrs(st.nodes.at(2));  // ids already gone: no error
    EXPECT_TRUE(ed._attr_in_idx.empty());
}

TEST(EditorAttrIndex, AnAttributeResolvesToItsNodePortAndSchema) {
    StateProbe ed;
    GraphState st = colliding_graph();
    const NodeRegistry reg = dst_registry();
    ed._rebuild_attr_index(st);

    // An id in both indexes is an input.
    PortLookup hit = ed._find_node_and_port(st, reg, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.node, st.nodes.get(2));
    EXPECT_EQ(hit.dir, "in");
    EXPECT_EQ(hit.port, "a");
    ASSERT_NE(hit.schema, nullptr);
    EXPECT_EQ(hit.schema->dtype, "image");

    // A port the type does not declare: found, without a schema.
    hit = ed._find_node_and_port(st, reg, 11);
    EXPECT_EQ(hit.node, st.nodes.get(3));
    EXPECT_EQ(hit.port, "x");
    EXPECT_EQ(hit.schema, nullptr);

    EXPECT_FALSE(ed._find_node_and_port(st, reg, 999));

    // The input's node is gone: nothing, and the output index is not asked.
    st.nodes.erase(2);
    EXPECT_FALSE(ed._find_node_and_port(st, reg, 10));
}

// A node whose type is not registered (a graph loaded without its pack) is
// found without a schema instead of throwing out of the frame.
TEST(EditorAttrIndex, ANodeOfAnUnregisteredTypeIsFoundWithoutASchema) {
    StateProbe ed;
    GraphState st = colliding_graph();
    ed._rebuild_attr_index(st);
    const PortLookup hit = ed._find_node_and_port(st, NodeRegistry{}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.node->type, "dst");
    EXPECT_EQ(hit.port, "a");
    EXPECT_EQ(hit.definition, nullptr);
    EXPECT_EQ(hit.schema, nullptr);
}

TEST(EditorAttrIndex, PortSchemasAreFoundByDirectionAndName) {
    const NodeSchema s{.type = "t",
                       .inputs = {{.name = "p", .dtype = "first"}, {.name = "p", .dtype = "second"}},
                       .outputs = {{.name = "p", .dtype = "out"}}};
    struct Row {
        const char* dir;
        const char* name;
        const char* dtype;  // null: no port
    };
    for (const Row& row : std::vector<Row>{{"in", "p", "first"},
                                           {"out", "p", "out"},
                                           {"", "p", "out"},
                                           {"IN", "p", "out"},
                                           {"in", "q", nullptr},
                                           {"out", "P", nullptr}}) {
        const PortSchema* p = StateProbe::_port_schema_by_name(s, row.dir, row.name);
        SCOPED_TRACE(std::string(row.dir) + "/" + row.name);
        if (!row.dtype)
            EXPECT_EQ(p, nullptr);
        else
            EXPECT_EQ(p ? p->dtype : "<none>", row.dtype);
    }
}

TEST(EditorAttrIndex, DataTypesMatchWhenEqualOrEitherIsAny) {
    const auto port = [](std::string dtype) { return PortSchema{.name = "p", .dtype = std::move(dtype)}; };
    const PortSchema image = port("image"), image2 = port("image"), mask = port("mask"), any = port("any"),
                     Any = port("Any"), empty = port("");
    struct Row {
        const PortSchema* out;
        const PortSchema* in;
        bool ok;
    };
    const std::vector<Row> rows = {
        {nullptr, &image, true}, {&image, nullptr, true}, {&image, &empty, true}, {&empty, &mask, true},
        {&image, &any, true},    {&any, &mask, true},     {&image, &image2, true}, {&image, &mask, false},
        {&image, &Any, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StateProbe::_dtype_compatible(row.out, row.in), row.ok)
            << (row.out ? row.out->dtype : "none") << " -> " << (row.in ? row.in->dtype : "none");
}
