#pragma once
// An insertion-ordered map. Overwriting a key keeps its place; erasing keeps the
// order of the others. Entries live in one vector (fast ordered walks, cheap
// copies of small maps); a hash index is kept only once the map grows past a
// handful of keys, where a linear search stops being the faster lookup.
//
// The index is one flat open-addressing table (double hashing) of (tag,
// position) slots: it holds no copies of the keys (they are compared where
// they live, in the entries) and costs no allocation per key, only when it
// doubles.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/hash.hpp"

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
    // A copy's entries sit at the same positions: the index is copied as it is.
    OrderedMap(const OrderedMap& other) : _entries(other._entries), _table(other._copy_table()) {}
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            auto table = other._copy_table();
            _entries = other._entries;
            _table = std::move(table);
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
        if (n > INDEX_THRESHOLD && _slot_count() < 2 * n) _build_index(n);
    }
    void clear() {
        _entries.clear();
        _table.reset();
    }

    // Position of a key in insertion order, or size() when absent.
    template <class Q>
    size_type position(const Q& key) const {
        if (_table) {
            const Hashed h = _hash_of(key);
            const size_type mask = _slot_count() - 1;
            const Slot* slots = _table.get() + 1;
            for (auto i = static_cast<size_type>(h.home & mask);; i = (i + h.step()) & mask) {
                const Slot& slot = slots[i];
                if (slot.pos == EMPTY) return _entries.size();
                if (slot.tag == h.tag() && _entries[slot.pos].first == key) return slot.pos;
            }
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
        _reindex();  // the positions after it moved
        return true;
    }

    iterator erase(const_iterator pos) {
        auto next = _entries.erase(pos);
        _reindex();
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
    static constexpr std::uint32_t EMPTY = ~std::uint32_t{0};
    static constexpr size_type MAX_INDEXED = EMPTY - 1;

    // Eight bytes a slot: the high half of the key's mixed hash, to skip most
    // comparisons of unequal keys, and the entry's position.
    struct Slot {
        std::uint32_t tag;
        std::uint32_t pos;  // EMPTY: a free slot
    };

    // Where a key's probe starts, and the mixed hash that gives its tag and
    // its probe step (odd, so that the probe visits every slot). Integer keys
    // start at their own value: dense ids, the usual keys of a graph, fill
    // neighbouring slots in the order they are handed out, so walks in id
    // order stay in cache; the step, drawn from the mixed hash, spreads keys
    // whose low bits agree (multiples of a power of two) after one probe.
    // Text keys hash as views, whatever form the caller holds them in.
    struct Hashed {
        std::uint64_t home;
        std::uint64_t mixed;
        std::uint32_t tag() const noexcept { return static_cast<std::uint32_t>(mixed >> 32); }
        std::size_t step() const noexcept { return static_cast<std::size_t>(mixed | 1); }
    };
    template <class Q>
    static Hashed _hash_of(const Q& key) {
        if constexpr (std::is_same_v<K, std::string>) {
            const std::uint64_t m = mix64(std::hash<std::string_view>{}(std::string_view(key)));
            return {m, m};
        } else {
            std::uint64_t h;
            if constexpr (std::is_same_v<Q, K>)
                h = std::hash<K>{}(key);
            else
                h = std::hash<K>{}(K(key));
            return {h, mix64(h)};
        }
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
        if (_entries.size() >= MAX_INDEXED) throw OverflowError("map holds too many entries");
        _entries.emplace_back(std::move(key), std::move(value));
        try {
            const size_type n = _entries.size();
            if (_table && 2 * n <= _slot_count())
                _place(_hash_of(_entries.back().first), n - 1);
            else if (n > INDEX_THRESHOLD)
                _build_index(n);
        } catch (...) {
            _entries.pop_back();  // an entry the index misses would be unreachable
            throw;
        }
        return _entries.back().second;
    }

    // The table is one allocation: slot 0 holds the base-2 logarithm of the
    // slot count in `pos`, the slots proper follow. At most half of them are
    // used, so probes stay short.
    size_type _slot_count() const noexcept { return _table ? size_type{1} << _table[0].pos : 0; }

    void _place(const Hashed& h, size_type pos) noexcept {
        const size_type mask = _slot_count() - 1;
        Slot* slots = _table.get() + 1;
        auto i = static_cast<size_type>(h.home & mask);
        while (slots[i].pos != EMPTY) i = (i + h.step()) & mask;
        slots[i] = Slot{h.tag(), static_cast<std::uint32_t>(pos)};
    }

    // A table with room for `room` keys, holding every entry.
    void _build_index(size_type room) {
        std::uint32_t log2 = 5;
        while ((size_type{1} << log2) < 2 * room) ++log2;
        const size_type count = size_type{1} << log2;
        auto table = std::make_unique_for_overwrite<Slot[]>(count + 1);
        table[0] = Slot{0, log2};
        std::fill_n(table.get() + 1, count, Slot{0, EMPTY});
        _table = std::move(table);
        for (size_type i = 0; i < _entries.size(); ++i) _place(_hash_of(_entries[i].first), i);
    }

    // After positions changed: a fresh table, or none for a small map.
    void _reindex() noexcept {
        if (_entries.size() <= INDEX_THRESHOLD) {
            _table.reset();
            return;
        }
        try {
            _build_index(_entries.size());
        } catch (...) {
            // Out of memory: without a table, lookups search the entries
            // (slower, still right), and the change itself stands.
            _table.reset();
        }
    }

    std::unique_ptr<Slot[]> _copy_table() const {
        if (!_table) return nullptr;
        const size_type n = _slot_count() + 1;
        auto copy = std::make_unique_for_overwrite<Slot[]>(n);
        std::memcpy(copy.get(), _table.get(), n * sizeof(Slot));
        return copy;
    }

    std::vector<value_type> _entries;
    std::unique_ptr<Slot[]> _table;  // null: lookups search the entries
};

}  // namespace mosaro
