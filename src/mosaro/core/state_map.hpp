#pragma once
// StateMap: the per-tile state, a string-keyed map of Values kept by the pane
// manager across frames. Widgets and the node-graph editor keep all their
// mutable state in it under derived keys ("__node_graph__:3:Graph:main").
//
// References to entries stay valid while other keys are added or removed, so a
// widget may hold on to its entry for the length of a frame. Keys are ordered,
// which makes "every key with this prefix" (texture caches, per-editor state) a
// range, not a scan.
//
// Not synchronised: the interface thread owns it. Background callbacks that
// need to change it post their change to the interface lane.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "mosaro/core/value.hpp"

namespace mosaro {

class StateMap {
public:
    using Map = std::map<std::string, Value, std::less<>>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    iterator begin() { return _map.begin(); }
    iterator end() { return _map.end(); }
    const_iterator begin() const { return _map.begin(); }
    const_iterator end() const { return _map.end(); }
    std::size_t size() const { return _map.size(); }
    bool empty() const { return _map.empty(); }
    void clear() { _map.clear(); }

    Value* find(std::string_view key) {
        auto it = _map.find(key);
        return it == _map.end() ? nullptr : &it->second;
    }
    const Value* find(std::string_view key) const {
        auto it = _map.find(key);
        return it == _map.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view key) const { return _map.find(key) != _map.end(); }

    // The entry of a key, created as none when absent.
    Value& operator[](std::string_view key) {
        auto it = _map.lower_bound(key);
        if (it == _map.end() || it->first != key) it = _map.emplace_hint(it, std::string(key), Value());
        return it->second;
    }

    Value& set(std::string_view key, Value v) { return (*this)[key] = std::move(v); }

    // A copy of the entry, or the fallback when absent.
    Value get(std::string_view key, Value fallback = {}) const {
        const Value* v = find(key);
        return v ? *v : std::move(fallback);
    }

    // The entry as a T when it holds one (a double also accepts an int or a
    // bool), otherwise the fallback. T is bool, std::int64_t, double or std::string.
    template <class T>
    T get_as(std::string_view key, T fallback) const {
        const Value* v = find(key);
        if (!v) return fallback;
        if constexpr (std::is_same_v<T, double>) {
            double d = 0.0;
            return v->to_double(d) ? d : fallback;
        } else {
            const T* p = v->get_if<T>();
            return p ? *p : fallback;
        }
    }

    bool erase(std::string_view key) {
        auto it = _map.find(key);
        if (it == _map.end()) return false;
        _map.erase(it);
        return true;
    }

    // Removes every key that starts with prefix; returns how many.
    std::size_t erase_prefix(std::string_view prefix) {
        auto [first, last] = prefix_range(prefix);
        std::size_t n = static_cast<std::size_t>(std::distance(first, last));
        _map.erase(first, last);
        return n;
    }

    // The keys that start with prefix, as an iterator range.
    std::pair<iterator, iterator> prefix_range(std::string_view prefix) {
        auto first = _map.lower_bound(prefix);
        auto last = first;
        while (last != _map.end() && std::string_view(last->first).starts_with(prefix)) ++last;
        return {first, last};
    }

private:
    Map _map;
};

// The object of type T stored under key, created (default-constructed, or by
// make()) when the key is absent or holds something else. The object lives in
// a shared_ptr: a holder of the pointer keeps it alive even when the entry is
// replaced or erased, and the reference survives other keys changing.
template <class T, class Make>
std::shared_ptr<T> state_shared(StateMap& state, std::string_view key, Make&& make) {
    Value& slot = state[key];
    if (auto existing = slot.object_as<T>()) return existing;
    std::shared_ptr<T> created = make();
    slot = Value(Object(created));
    return created;
}

template <class T>
std::shared_ptr<T> state_shared(StateMap& state, std::string_view key) {
    return state_shared<T>(state, key, [] { return std::make_shared<T>(); });
}

// The object of type T stored under key, or null when the key is absent or
// holds something else. Creates nothing.
template <class T>
std::shared_ptr<T> find_state_shared(const StateMap& state, std::string_view key) {
    const Value* slot = state.find(key);
    return slot ? slot->object_as<T>() : nullptr;
}

// state_shared, as a reference.
template <class T, class Make>
T& state_object(StateMap& state, std::string_view key, Make&& make) {
    return *state_shared<T>(state, key, std::forward<Make>(make));
}

template <class T>
T& state_object(StateMap& state, std::string_view key) {
    return state_object<T>(state, key, [] { return std::make_shared<T>(); });
}

}  // namespace mosaro
