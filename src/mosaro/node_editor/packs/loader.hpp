#pragma once
// Node packs: named sets of node types that an editor adds to its registry
// while it runs (the "Packs" section of the editor's tools popup).
//
// Packs are compiled into the program. A catalogue lists them, and a pack is
// found by its id in a catalogue and nowhere else: whatever name a user
// types, nothing is ever loaded from a file, a path or a shared library.
//
//   load_pack(*registry, "math");   // the math pack's types, from the built-in catalogue
//
// A pack that adds no node type counts as a failure, so that "loaded" always
// means that the registry gained (or renewed) at least one type.
//
// Interface thread, like the registry it fills.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mosaro/node_editor/schema.hpp"

namespace mosaro {

struct NodePack {
    std::string id;                             // the name it is loaded by; shown as "Load <id>"
    Hook<void(NodeRegistry& reg)> register_types;  // adds the pack's types to reg
};

// Runs the pack's registration on reg and returns how many type names it
// registered (new, or registered again). Errors of the registration pass
// through; what it registered before failing stays. ValueError "Node pack
// '<id>' registered no node type" when it registered none.
std::size_t register_pack(NodeRegistry& reg, const NodePack& pack);

class PackCatalogue {
public:
    PackCatalogue() = default;
    explicit PackCatalogue(std::vector<NodePack> packs) : _packs(std::move(packs)) {}

    // The packs in listing order.
    const std::vector<NodePack>& packs() const noexcept { return _packs; }
    // The pack of that id (exact, case-sensitive), or null.
    const NodePack* find(std::string_view id) const noexcept;

    // register_pack of the pack named name. ValueError "No node pack name
    // given." for an empty name; KeyError "Unknown node pack: '<name>' (known:
    // <ids>)" for a name the catalogue does not list.
    std::size_t load(NodeRegistry& reg, std::string_view name) const;

private:
    std::vector<NodePack> _packs;
};

// The packs built into the library: "math".
const PackCatalogue& builtin_pack_catalogue();

// builtin_pack_catalogue().packs(), as a new list.
std::vector<NodePack> discover_builtin_packs();
// builtin_pack_catalogue().load(reg, name).
std::size_t load_pack(NodeRegistry& reg, std::string_view name);

// The "math" pack, category "Math": "math.number" (its "value" parameter on
// the output "value") and "math.add", "math.subtract", "math.multiply",
// "math.divide", each with the inputs "a" and "b" and the output "result".
// An input that is not linked takes the node's parameter of the same name.
// Dividing by zero fails the node with ValueError "division by zero".
void register_math_pack(NodeRegistry& reg);

}  // namespace mosaro
