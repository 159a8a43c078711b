/*
 * Checks the plain records that describe node types and the registry that stores them. Schema,
 * port and parameter records are built with designated initializers and compared by value, while
 * hooks compare by identity, which decides whether two definitions are equal. The registry tests
 * register such definitions, read them back through shared pointers and check what replacing,
 * ordering and lazy iteration do to readers. Each test builds its own registry, so no state passes
 * from one to the next.
 */
#include "mosaro/node_editor/schema.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mosaro/node_editor/state.hpp"

using namespace mosaro;

namespace {

// Each record is given just a few fields, so the checks read the defaults of the others. A changed
// default shows up here, since it would alter every record that leaves the field out.
TEST(NodeSchema, RecordDefaults) {
    const NodeSchema node{.type = "math.add", .label = "Add"};
    EXPECT_EQ(node.category, "");
    EXPECT_TRUE(node.inputs.empty());
    EXPECT_TRUE(node.outputs.empty());
    EXPECT_TRUE(node.params.empty());
    EXPECT_EQ(node.role, "node");

    const PortSchema port{.name = "in"};
    EXPECT_EQ(port.dtype, "any");
    EXPECT_FALSE(port.multiple);
    EXPECT_FALSE(port.optional);
    EXPECT_EQ(port, (PortSchema{.name = "in"}));
    EXPECT_NE(port, (PortSchema{.name = "in", .dtype = "float"}));

    const ParamSchema param{.name = "gain", .kind = "float", .default_value = 1.5};
    EXPECT_FALSE(param.min.has_value());
    EXPECT_FALSE(param.max.has_value());
    EXPECT_EQ(param.step, 0.1);
    EXPECT_FALSE(param.options.has_value());
    EXPECT_FALSE(param.multiline);
    EXPECT_EQ(param.group, "");
    EXPECT_EQ(param.tooltip, "");
    EXPECT_FALSE(param.readonly);
    EXPECT_FALSE(param.visible_if);
    // The whole text is pinned, with Python spellings such as None and False and with quoted
    // strings, so a change in field order or number format shows up here.
    EXPECT_EQ(to_string(param),
              "ParamSchema(name='gain', kind='float', default_value=1.5, min=None, max=None, step=0.1, options=None, "
              "multiline=False, group='', tooltip='', readonly=False, visible_if=None)");

    // Kinds outside the documented set are held unchanged.
    const ParamSchema colour{.name = "c", .kind = "colour", .default_value = Value()};
    EXPECT_EQ(colour.kind, "colour");
    EXPECT_EQ(PARAM_KINDS.front(), "float");
    EXPECT_EQ(PARAM_KINDS.back(), "rgba");
    EXPECT_EQ(SCHEMA_VERSION, 1);

    const NodeDefinition def{.schema = node};
    EXPECT_FALSE(def.on_create || def.render_body || def.render_inspector || def.can_link || def.compute);
}

TEST(NodeSchema, DtypeRule) {
    struct Case {
        const char* out;
        const char* in;
        bool accepted;
    };
    // Matching is by exact text apart from any, which passes on either side. Float against float
    // is refused because case counts, float into int is not converted, and the empty dtype matches
    // itself but is no wildcard.
    const Case cases[] = {
        {"any", "float", true}, {"float", "any", true}, {"any", "any", true},   {"float", "float", true},
        {"float", "int", false}, {"Float", "float", false}, {"", "", true},     {"", "float", false},
        {"image", "any", true},
    };
    for (const auto& c : cases) EXPECT_EQ(dtypes_compatible(c.out, c.in), c.accepted) << c.out << " -> " << c.in;
}

TEST(NodeSchema, HooksCompareByIdentity) {
    const auto yes = [](const PortSchema&, const PortSchema&) { return true; };
    const CanLinkHook a = yes;
    // The copy shares the identity of a, whereas a second hook made from the same lambda gets a
    // new one, even though both would run the same code.
    const CanLinkHook copy = a;
    const CanLinkHook b = yes;
    EXPECT_EQ(a, copy);
    EXPECT_NE(a, b);  // made separately: different hooks, like two function objects
    EXPECT_TRUE(a(PortSchema{.name = "x"}, PortSchema{.name = "y"}));

    const NodeSchema s{.type = "t", .label = "T"};
    const NodeDefinition d1{.schema = s, .can_link = a};
    NodeDefinition d2 = d1;
    EXPECT_EQ(d1, d2);
    d2.can_link = b;
    EXPECT_NE(d1, d2);

    // An empty std::function is no hook; calling an empty hook is an error, not a crash.
    const CanLinkHook empty = std::function<bool(const PortSchema&, const PortSchema&)>();
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty, CanLinkHook());
    EXPECT_THROW(empty(PortSchema{}, PortSchema{}), std::bad_function_call);

    // Hooks convert from lambdas whose result converts to the hook's result.
    const ComputeHook compute = [](const NodeInstance&, const Dict& inputs) { return Dict{{"out", Value(inputs.size())}}; };
    // One input gives a size of 1, and the hook turns the Dict returned by the lambda into a
    // Value, so the result equals a dict with out = 1.
    const Value out = compute(NodeInstance{.id = 1}, Dict{{"a", 1}});
    EXPECT_EQ(out, Value::dict({{"out", 1}}));
}

NodeDefinition definition_of(const std::string& type) { return NodeDefinition{.schema = {.type = type, .label = type}}; }

TEST(NodeRegistry, NewRegistryIsEmpty) {
    const NodeRegistry reg;
    EXPECT_TRUE(reg.types().empty());
    EXPECT_TRUE(reg.items().begin() == std::default_sentinel);
    EXPECT_FALSE(reg.has("note"));
    EXPECT_EQ(reg.find("note"), nullptr);
    try {
        (void)reg.get("blur");
        FAIL() << "no error";
    } catch (const LookupError& e) {
        EXPECT_STREQ(e.what(), "Unknown node type: blur");
        EXPECT_STREQ(e.kind(), "KeyError");
    }
    EXPECT_THROW((void)reg.schema("blur"), KeyError);
}

TEST(NodeRegistry, RegisterSchemaDefinitionAndReplace) {
    NodeRegistry reg;
    const NodeSchema s{.type = "add", .label = "Add", .inputs = {{.name = "a"}}};
    reg.register_node(s);
    ASSERT_TRUE(reg.has("add"));
    EXPECT_EQ(reg.get("add")->schema, s);
    EXPECT_EQ(*reg.get("add"), NodeDefinition{.schema = s});  // no hooks
    EXPECT_EQ(*reg.schema("add"), s);

    // A definition handed in as a pointer is stored itself.
    const auto held = reg.get("add");
    // Held by shared pointer so that the check after registering compares addresses: get must
    // return this very object, not an equal copy.
    auto def = std::make_shared<const NodeDefinition>(
        NodeDefinition{.schema = {.type = "add", .label = "Add v2"},
                       .compute = [](const NodeInstance&, const Dict&) { return Value(Dict{}); }});
    reg.register_node(def);
    EXPECT_EQ(reg.get("add"), def);
    EXPECT_EQ(reg.types(), std::vector<std::string>{"add"});
    // Whoever held the old definition keeps a valid one.
    EXPECT_EQ(held->schema.label, "Add");
    EXPECT_EQ(reg.schema("add")->label, "Add v2");

    // A null definition is refused without disturbing the registry, so the entry registered above
    // is still there afterwards.
    EXPECT_THROW(reg.register_node(NodeRegistry::DefinitionPtr()), TypeError);
    EXPECT_EQ(reg.get("add"), def);
}

TEST(NodeRegistry, TypesInCodePointOrder) {
    struct Case {
        std::vector<std::string> registered;
        std::vector<std::string> expected;
    };
    // Sorting goes by code point, not by locale or numeric value: B (66) precedes a (97), a10
    // precedes a2 because 1 sorts before 2, and Ä (U+00C4) comes after z but before é (U+00E9).
    const Case cases[] = {
        {{"b", "B", "a2", "a10", "a"}, {"B", "a", "a10", "a2", "b"}},
        {{"add", "Zoom"}, {"Zoom", "add"}},
        {{"add2", "add"}, {"add", "add2"}},
        {{"é", "z", "Ä"}, {"z", "Ä", "é"}},
    };
    for (const auto& c : cases) {
        NodeRegistry reg;
        for (const auto& t : c.registered) reg.register_node(definition_of(t));
        EXPECT_EQ(reg.types(), c.expected);
        std::vector<std::string> passed;
        for (const auto& def : reg.items()) passed.push_back(def->schema.type);
        EXPECT_EQ(passed, c.expected);
    }
}

TEST(NodeRegistry, ItemsIsLazy) {
    NodeRegistry reg;
    reg.register_node(definition_of("a"));
    reg.register_node(definition_of("b"));

    // Registered after items() but before the pass starts: included.
    auto view = reg.items();
    reg.register_node(definition_of("c"));

    std::vector<std::string> seen;
    // The pass reaches a first, and that step adds zz and replaces b. The names were fixed as a, b
    // and c when the pass began, but each definition is looked up when it is reached, so b shows
    // its new label and zz waits for the next pass.
    for (const auto& def : view) {
        seen.push_back(def->schema.type + ":" + def->schema.label);
        if (seen.size() == 1) {
            reg.register_node(definition_of("zz"));  // not in this pass
            reg.register_node(NodeDefinition{.schema = {.type = "b", .label = "new b"}});  // comes out new
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a:a", "b:new b", "c:c"}));

    std::vector<std::string> next;
    for (const auto& def : reg.items()) next.push_back(def->schema.type);
    EXPECT_EQ(next, (std::vector<std::string>{"a", "b", "c", "zz"}));
}

}  // namespace
