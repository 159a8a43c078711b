/*
 * Files components in a map of maps, by type and then by entity, and throws the named errors for
 * failed requests; the header's templates settle type and constness before they call in here.
 */
#include "mosaro/core/world.hpp"

#include <string>

#include "mosaro/core/errors.hpp"

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace mosaro {

namespace {

std::string type_name(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        std::string out = demangled;
        std::free(demangled);
        return out;
    }
    std::free(demangled);
#endif
    return type.name();
}

}  // namespace

void World::_add(std::type_index type, Entity entity, Stored component) {
    _by_type[type].insert_or_assign(entity, std::move(component));
}

std::size_t World::remove(Entity entity) {
    std::size_t removed = 0;
    // An entity has at most one component per type, so each erase() adds 0 or 1; emptied inner
    // maps stay in place.
    for (auto& [type, by_entity] : _by_type) removed += by_entity.erase(entity);
    return removed;
}

const World::Stored* World::_find(std::type_index type, Entity entity) const {
    auto by_entity = _by_type.find(type);
    if (by_entity == _by_type.end()) return nullptr;
    auto found = by_entity->second.find(entity);
    // The pointer stays valid until that entry is erased, since unordered_map does not move its
    // elements when it rehashes.
    return found == by_entity->second.end() ? nullptr : &found->second;
}

void World::_missing(const std::type_info& type) { throw LookupError(type_name(type)); }

void World::_read_only(const std::type_info& type) {
    const std::string name = type_name(type);
    throw TypeError("Component " + name + " was added as const: ask for const " + name);
}

void World::_null_component() { throw ValueError("Component is null"); }

}  // namespace mosaro
