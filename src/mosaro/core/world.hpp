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
// A component added as const (std::shared_ptr<const T>) stays const: it is
// handed out only when asked for as const T; asking for it as a writable T is
// a TypeError. A writable component can be asked for either way.
//
//   Entity e = world.create();
//   world.add(e, std::make_shared<TextTileCmp>(...));
//   if (auto text = world.try_get<TextTileCmp>(e)) text->content = "...";
//
// Thread safety: none; use the store from the interface thread only (the
// application shell routes calls from background callbacks there). Lookups
// alone may overlap each other, but never a create(), add() or remove().

#include <cstddef>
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
        const auto* object = component.get();
        // A derived object is filed under its own type, pointing at the whole object.
        const void* whole;
        const std::type_info* type;
        if constexpr (std::is_polymorphic_v<T>) {
            whole = dynamic_cast<const void*>(object);
            type = &typeid(*object);
        } else {
            whole = object;
            type = &typeid(T);
        }
        _add(*type, entity, Stored{std::shared_ptr<const void>(std::move(component), whole), !std::is_const_v<T>});
    }

    // Drops every component of `entity`; returns how many. The entity number
    // stays used: create() never hands it out again.
    std::size_t remove(Entity entity);

    // The component of exactly type T on `entity`; throws LookupError naming
    // the type when there is none, TypeError when T is not const and the
    // component was added as const.
    template <class T>
    T& get(Entity entity) const {
        const Stored* found = _find(typeid(T), entity);
        if (!found) _missing(typeid(T));
        return *_object<T>(*found);
    }

    // The same, or null when there is none.
    template <class T>
    std::shared_ptr<T> try_get(Entity entity) const {
        const Stored* found = _find(typeid(T), entity);
        if (!found) return nullptr;
        return std::shared_ptr<T>(found->object, _object<T>(*found));
    }

private:
    struct Stored {
        std::shared_ptr<const void> object;  // the whole object
        bool writable = true;                // false: added as const
    };

    // The stored object as a T; a writable T only from a component added writable.
    template <class T>
    static T* _object(const Stored& stored) {
        if constexpr (std::is_const_v<T>) {
            return static_cast<T*>(stored.object.get());
        } else {
            if (!stored.writable) _read_only(typeid(T));
            // Never const: it was added through a pointer to non-const T.
            return const_cast<T*>(static_cast<const T*>(stored.object.get()));
        }
    }

    void _add(std::type_index type, Entity entity, Stored component);
    const Stored* _find(std::type_index type, Entity entity) const;
    [[noreturn]] static void _missing(const std::type_info& type);
    [[noreturn]] static void _read_only(const std::type_info& type);
    [[noreturn]] static void _null_component();

    Entity _next_entity = 1;
    std::unordered_map<std::type_index, std::unordered_map<Entity, Stored>> _by_type;
};

}  // namespace mosaro
