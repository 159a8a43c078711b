/*
 * Stores node definitions in a sorted map keyed by type name, and holds the rule for matching port
 * data types. The by-value register_node overloads wrap their argument in a shared pointer and
 * pass it to the pointer overload, which alone writes the map. Lookups go through find, with get
 * adding the exception that schema and the items pass rely on.
 */
#include "mosaro/node_editor/schema.hpp"

namespace mosaro {

bool dtypes_compatible(std::string_view out_dtype, std::string_view in_dtype) noexcept {
    return out_dtype == "any" || in_dtype == "any" || out_dtype == in_dtype;
}

// ------------------------------------------------------------ registry

void NodeRegistry::register_node(NodeSchema schema) {
    register_node(std::make_shared<const NodeDefinition>(NodeDefinition{.schema = std::move(schema)}));
}

void NodeRegistry::register_node(NodeDefinition definition) {
    register_node(std::make_shared<const NodeDefinition>(std::move(definition)));
}

void NodeRegistry::register_node(DefinitionPtr definition) {
    if (!definition) throw TypeError("register_node() argument 'definition' must be a node definition, not None");
    const std::string& name = definition->schema.type;
    if (auto it = _defs.find(name); it != _defs.end()) {
        it->second = std::move(definition);
    } else {
        // The map owns its key as a separate copy, so the key stays put when a later registration
        // swaps the definition it was copied from.
        std::string key = name;
        _defs.emplace(std::move(key), std::move(definition));
    }
}

bool NodeRegistry::has(std::string_view type_name) const { return _defs.find(type_name) != _defs.end(); }

NodeRegistry::DefinitionPtr NodeRegistry::find(std::string_view type_name) const noexcept {
    // The map's std::less<> comparator lets a string_view be looked up without building a
    // std::string.
    auto it = _defs.find(type_name);
    return it == _defs.end() ? nullptr : it->second;
}

NodeRegistry::DefinitionPtr NodeRegistry::get(std::string_view type_name) const {
    if (auto def = find(type_name)) return def;
    throw KeyError("Unknown node type: " + std::string(type_name));
}

std::shared_ptr<const NodeSchema> NodeRegistry::schema(std::string_view type_name) const {
    DefinitionPtr def = get(type_name);
    // Take the address before def is moved from. The returned pointer aliases the schema but owns
    // the whole definition, so the schema outlives a replacement in the registry.
    const NodeSchema* s = &def->schema;
    return {std::move(def), s};
}

std::vector<std::string> NodeRegistry::types() const {
    // std::map<std::string> is ordered by unsigned bytes, which for UTF-8 is
    // code-point order.
    std::vector<std::string> out;
    out.reserve(_defs.size());
    for (const auto& entry : _defs) out.push_back(entry.first);
    return out;
}

NodeRegistry::ItemsView NodeRegistry::items() const { return ItemsView(*this); }

bool NodeRegistry::operator==(const NodeRegistry& other) const {
    if (_defs.size() != other._defs.size()) return false;
    auto a = _defs.begin();
    // Equal sizes let a advance without its own end check, and both maps sort alike, so entries
    // pair up by position.
    for (auto b = other._defs.begin(); b != other._defs.end(); ++a, ++b) {
        if (a->first != b->first) return false;
        // A shared definition skips the field comparison. Separate ones compare by value, where
        // hooks match only by identity. Neither pointer is null, since register_node rejects null.
        if (a->second != b->second && !(*a->second == *b->second)) return false;
    }
    return true;
}

NodeRegistry::ItemsView::iterator NodeRegistry::ItemsView::begin() const {
    // The iterator points at this view's list, so the view must outlive it, and another begin() on
    // the same view replaces the names under earlier iterators.
    _names = _reg->types();
    return iterator(_reg, &_names);
}

NodeRegistry::DefinitionPtr NodeRegistry::ItemsView::iterator::operator*() const {
    // Types are never removed, so every name of the pass is still registered.
    return _reg->get((*_names)[_pos]);
}

}  // namespace mosaro
