#pragma once
// The entity/component store. An entity is a number handed out by create()
// (1, 2, 3, ...; never reused); a component is any object, filed under its
// exact dynamic type and its entity, so an entity holds at most one component
// per type. A component of a derived type is found under that type only, not
// under its base.
//
// Components are shared, not copied: get()/try_get() return the very object
// add() stored, callers change it in place, and a component that a later add()
// (or remove()) drops stays valid for whoever still holds it: it is destroyed
// with its last holder, which is how tiles release what they own.
//
//   Entity e = world.create();
//   world.add(e, std::make_shared<TextTileCmp>(...));
//   if (auto text = world.try_get<TextTileCmp>(e)) text->content = "...";
//
// Thread safety: none; use the store from the interface thread only (the
// application shell routes calls from background callbacks there). Lookups
// alone may overlap each other, but never a create() or add().

#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace mosaro {

using Entity = std::int64_t;

class World {
public:
    // A new entity number: 1 for a new store, then one more each call.
    Entity create() { return _next_entity++; }

    // Files `component` under its exact dynamic type and `entity`, replacing
    // an earlier component of that type on that entity. Any entity number is
    // accepted, also one create() has not handed out. Throws ValueError for a
    // null component.
    template <class T>
    void add(Entity entity, std::shared_ptr<T> component) {
        if (!component) _null_component();
        auto* object = const_cast<std::remove_cv_t<T>*>(component.get());
        if constexpr (std::is_polymorphic_v<T>) {
            // A derived object is filed under its own type, pointing at the whole object.
            const std::type_info& type = typeid(*object);
            _add(type, entity, std::shared_ptr<void>(std::move(component), dynamic_cast<void*>(object)));
        } else {
            _add(typeid(T), entity, std::shared_ptr<void>(std::move(component), object));
        }
    }

    // Drops every component of `entity`; returns how many. The entity number
    // stays used: create() never hands it out again.
    std::size_t remove(Entity entity);

    // The component of exactly type T on `entity`; throws LookupError naming
    // the type when there is none.
    template <class T>
    T& get(Entity entity) const {
        if (void* found = _find(typeid(T), entity)) return *static_cast<T*>(found);
        _missing(typeid(T));
    }

    // The same, or null when there is none.
    template <class T>
    std::shared_ptr<T> try_get(Entity entity) const {
        const std::shared_ptr<void>* found = _find_shared(typeid(T), entity);
        if (!found) return nullptr;
        return std::shared_ptr<T>(*found, static_cast<T*>(found->get()));
    }

private:
    void _add(std::type_index type, Entity entity, std::shared_ptr<void> component);
    const std::shared_ptr<void>* _find_shared(std::type_index type, Entity entity) const;
    void* _find(std::type_index type, Entity entity) const;
    [[noreturn]] static void _missing(const std::type_info& type);
    [[noreturn]] static void _null_component();

    Entity _next_entity = 1;
    std::unordered_map<std::type_index, std::unordered_map<Entity, std::shared_ptr<void>>> _by_type;
};

}  // namespace mosaro
