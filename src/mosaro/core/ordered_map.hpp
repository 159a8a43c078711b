#pragma once
// An insertion-ordered map. Overwriting a key keeps its place; erasing keeps the
// order of the others. Entries live in one vector (fast ordered walks, cheap
// copies of small maps); a hash index is kept only once the map grows past a
// handful of keys, where a linear search stops being the faster lookup.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mosaro/core/errors.hpp"

namespace mosaro {

template <class K, class V>
class OrderedMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using size_type = std::size_t;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init) {
        for (const auto& kv : init) insert_or_assign(kv.first, kv.second);
    }
    OrderedMap(const OrderedMap& other) : _entries(other._entries) { _rebuild_index(); }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            _entries = other._entries;
            _rebuild_index();
        }
        return *this;
    }
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }
    size_type size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    // Room for n entries, in the index too once n calls for one.
    void reserve(size_type n) {
        _entries.reserve(n);
        if (n > INDEX_THRESHOLD) {
            if (!_index) _rebuild_index_always();
            _index->reserve(n);
        }
    }
    void clear() {
        _entries.clear();
        _index.reset();
    }

    // Position of a key in insertion order, or size() when absent.
    template <class Q>
    size_type position(const Q& key) const {
        if (_index) {
            auto it = _index->find(_key_view(key));
            return it == _index->end() ? _entries.size() : it->second;
        }
        for (size_type i = 0; i < _entries.size(); ++i)
            if (_entries[i].first == key) return i;
        return _entries.size();
    }

    template <class Q>
    bool contains(const Q& key) const { return position(key) != _entries.size(); }

    template <class Q>
    iterator find(const Q& key) { return _entries.begin() + static_cast<std::ptrdiff_t>(position(key)); }
    template <class Q>
    const_iterator find(const Q& key) const {
        return _entries.begin() + static_cast<std::ptrdiff_t>(position(key));
    }

    // Pointer to the value of a key, or nullptr.
    template <class Q>
    V* get(const Q& key) {
        auto i = position(key);
        return i == _entries.size() ? nullptr : &_entries[i].second;
    }
    template <class Q>
    const V* get(const Q& key) const {
        auto i = position(key);
        return i == _entries.size() ? nullptr : &_entries[i].second;
    }

    template <class Q>
    V& at(const Q& key) {
        if (V* v = get(key)) return *v;
        throw KeyError(_key_text(key));
    }
    template <class Q>
    const V& at(const Q& key) const {
        if (const V* v = get(key)) return *v;
        throw KeyError(_key_text(key));
    }

    V& operator[](const K& key) {
        auto i = position(key);
        if (i != _entries.size()) return _entries[i].second;
        return _append(K(key), V{});
    }
    V& operator[](K&& key) {
        auto i = position(key);
        if (i != _entries.size()) return _entries[i].second;
        return _append(std::move(key), V{});
    }

    // Sets the value of a key; an existing key keeps its place.
    template <class Q, class W>
    V& insert_or_assign(Q&& key, W&& value) {
        auto i = position(key);
        if (i != _entries.size()) {
            _entries[i].second = std::forward<W>(value);
            return _entries[i].second;
        }
        return _append(K(std::forward<Q>(key)), V(std::forward<W>(value)));
    }
    template <class Q, class W>
    V& set(Q&& key, W&& value) { return insert_or_assign(std::forward<Q>(key), std::forward<W>(value)); }

    // Appends without looking for an existing key: only for keys known to be new
    // (a reader that has already checked, a copy of another map's keys).
    template <class Q, class W>
    V& append_unchecked(Q&& key, W&& value) {
        return _append(K(std::forward<Q>(key)), V(std::forward<W>(value)));
    }

    template <class Q>
    bool erase(const Q& key) {
        auto i = position(key);
        if (i == _entries.size()) return false;
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(i));
        if (_index) _rebuild_index();
        return true;
    }

    iterator erase(const_iterator pos) {
        auto next = _entries.erase(pos);
        if (_index) _rebuild_index();
        return next;
    }

    // Equal when both hold the same keys with equal values, in any order.
    bool same_items(const OrderedMap& other) const {
        if (size() != other.size()) return false;
        for (const auto& [k, v] : _entries) {
            const V* w = other.get(k);
            if (!w || !(*w == v)) return false;
        }
        return true;
    }
    bool operator==(const OrderedMap& other) const { return same_items(other); }

    // Keys in insertion order.
    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(_entries.size());
        for (const auto& kv : _entries) out.push_back(kv.first);
        return out;
    }

private:
    static constexpr size_type INDEX_THRESHOLD = 12;

    // Deliberately not noexcept: libstdc++ then caches each key's hash in the
    // index, so lookups and rehashes do not hash the key strings again.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
        template <class T>
        std::size_t operator()(const T& t) const { return std::hash<T>{}(t); }
    };
    using IndexKey = std::conditional_t<std::is_same_v<K, std::string>, std::string, K>;
    using Index = std::unordered_map<IndexKey, size_type, Hash, std::equal_to<>>;

    template <class Q>
    static decltype(auto) _key_view(const Q& key) {
        if constexpr (std::is_same_v<K, std::string> && std::is_convertible_v<const Q&, std::string_view>)
            return std::string_view(key);
        else
            return key;
    }

    template <class Q>
    static std::string _key_text(const Q& key) {
        if constexpr (std::is_convertible_v<const Q&, std::string_view>)
            return std::string(std::string_view(key));
        else if constexpr (std::is_arithmetic_v<Q>)
            return std::to_string(key);
        else
            return "key";
    }

    V& _append(K&& key, V&& value) {
        _entries.emplace_back(std::move(key), std::move(value));
        if (_index) {
            _index->emplace(_entries.back().first, _entries.size() - 1);
        } else if (_entries.size() > INDEX_THRESHOLD) {
            _rebuild_index();
        }
        return _entries.back().second;
    }

    void _rebuild_index() {
        if (_entries.size() <= INDEX_THRESHOLD) {
            _index.reset();
            return;
        }
        _rebuild_index_always();
    }
    void _rebuild_index_always() {
        if (!_index) _index = std::make_unique<Index>();
        _index->clear();
        _index->reserve(_entries.size());
        for (size_type i = 0; i < _entries.size(); ++i) _index->emplace(_entries[i].first, i);
    }

    std::vector<value_type> _entries;
    std::unique_ptr<Index> _index;
};

}  // namespace mosaro
