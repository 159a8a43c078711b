/*
 * Finds a compiled-in node pack by name, runs its registration on a registry and counts what that
 * changed. A load goes from the name through the catalogue to the pack's hook, with the registry's
 * definitions compared before and after the hook runs. The one built-in pack supplies arithmetic
 * nodes, whose compute functions run later, reading linked inputs first and the node's own
 * parameters second. The built-in catalogue is the state shared between calls, and it is constant
 * once built.
 */
#include "mosaro/node_editor/packs/loader.hpp"

#include <functional>
#include <map>
#include <utility>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/text.hpp"
#include "mosaro/node_editor/state.hpp"

namespace mosaro {

// A type counts when its name is new or its definition pointer has changed. If a pack replaces one
// existing type and adds two, the result is 3; types left alone add nothing.
std::size_t register_pack(NodeRegistry& reg, const NodePack& pack) {
    // The definitions are kept alive until compared, so that a type registered
    // again can never come back at the address of the one it replaced.
    std::map<std::string, NodeRegistry::DefinitionPtr, std::less<>> before;
    for (std::string& type : reg.types()) {
        NodeRegistry::DefinitionPtr def = reg.find(type);
        // The lookup has to come before this line, which moves the name away.
        before.emplace(std::move(type), std::move(def));
    }
    if (pack.register_types) pack.register_types(reg);
    std::size_t registered = 0;
    for (const std::string& type : reg.types()) {
        const auto it = before.find(type);
        if (it == before.end() || it->second != reg.find(type)) ++registered;
    }
    // A pack with an empty hook ends here too, since nothing was run and the count stays 0.
    if (registered == 0) throw ValueError("Node pack " + quote_string(pack.id) + " registered no node type");
    return registered;
}

const NodePack* PackCatalogue::find(std::string_view id) const noexcept {
    for (const NodePack& pack : _packs)
        if (pack.id == id) return &pack;
    return nullptr;
}

std::size_t PackCatalogue::load(NodeRegistry& reg, std::string_view name) const {
    if (name.empty()) throw ValueError("No node pack name given.");
    // The pointer leads into the catalogue's own vector, so it holds for as long as the catalogue
    // does.
    const NodePack* pack = find(name);
    if (!pack) {
        std::string known;
        for (const NodePack& p : _packs) known += (known.empty() ? "" : ", ") + p.id;
        throw KeyError("Unknown node pack: " + quote_string(name) + " (known: " + (known.empty() ? "none" : known) +
                       ")");
    }
    return register_pack(reg, *pack);
}

const PackCatalogue& builtin_pack_catalogue() {
    // Built on the first call and kept until the program exits, so the returned reference stays
    // valid for callers.
    static const PackCatalogue catalogue({NodePack{.id = "math", .register_types = register_math_pack}});
    return catalogue;
}

std::vector<NodePack> discover_builtin_packs() { return builtin_pack_catalogue().packs(); }

std::size_t load_pack(NodeRegistry& reg, std::string_view name) { return builtin_pack_catalogue().load(reg, name); }

// ---------------------------------------------------------------------------
// The math pack

namespace {

// An input's value when linked, else the node's parameter of that name.
double operand(const NodeInstance& node, const Dict& inputs, const std::string& name) {
    // With inputs {a: 2} and parameters {a: 5, b: 3}, an add node computes 2 + 3 = 5: the link
    // hides the parameter a.
    if (const Value* linked = inputs.get(name)) return to_float(*linked);
    const Value* param = node.params.get(name);
    return param ? to_float(*param) : 0.0;
}

// Each port shares its name with a parameter because operand() looks both up under one name. The
// ports are optional so that the parameter can stand in for a missing link.
NodeSchema binary_schema(std::string type, std::string label) {
    return NodeSchema{
        .type = std::move(type),
        .label = std::move(label),
        .category = "Math",
        .inputs = {PortSchema{.name = "a", .dtype = "float", .optional = true},
                   PortSchema{.name = "b", .dtype = "float", .optional = true}},
        .outputs = {PortSchema{.name = "result", .dtype = "float"}},
        .params = {ParamSchema{.name = "a", .kind = "float", .default_value = 0.0},
                   ParamSchema{.name = "b", .kind = "float", .default_value = 0.0}},
    };
}

template <class Op>
NodeDefinition binary(std::string type, std::string label, Op op) {
    return NodeDefinition{
        .schema = binary_schema(std::move(type), std::move(label)),
        .compute =
            [op](const NodeInstance& node, const Dict& inputs) {
                return Value::dict({{"result", op(operand(node, inputs, "a"), operand(node, inputs, "b"))}});
            },
    };
}

}  // namespace

void register_math_pack(NodeRegistry& reg) {
    reg.register_node(NodeDefinition{
        .schema = NodeSchema{.type = "math.number",
                             .label = "Number",
                             .category = "Math",
                             .outputs = {PortSchema{.name = "value", .dtype = "float"}},
                             .params = {ParamSchema{.name = "value", .kind = "float", .default_value = 0.0}}},
        .compute =
            [](const NodeInstance& node, const Dict&) {
                const Value* v = node.params.get("value");
                return Value::dict({{"value", v ? to_float(*v) : 0.0}});
            },
    });
    reg.register_node(binary("math.add", "Add", [](double a, double b) { return a + b; }));
    reg.register_node(binary("math.subtract", "Subtract", [](double a, double b) { return a - b; }));
    reg.register_node(binary("math.multiply", "Multiply", [](double a, double b) { return a * b; }));
    reg.register_node(binary("math.divide", "Divide", [](double a, double b) {
        // Negative zero compares equal to 0.0 and is refused as well, while a NaN divisor passes
        // and gives NaN. An unlinked b left at its default of 0.0 also ends here.
        if (b == 0.0) throw ValueError("division by zero");
        return a / b;
    }));
}

}  // namespace mosaro
