#pragma once
// Internal to the graph model: a flat table from 64-bit ids to small values,
// for the per-call attribute indexes of validation and compilation.
//
// Ids handed out by the graph's counters are dense and mostly visited in the
// order they were handed out. When the ids an index will hold are dense in
// their range, each id addresses its slot directly (id - lo), so such walks
// stay close to sequential in memory. Otherwise, or once an id outside
// the announced range arrives, ids are hashed with open addressing and linear
// probing. Either way a few flat arrays hold everything: no allocation per entry.
// Not a general container: no erase, no iteration.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "mosaro/core/hash.hpp"

namespace mosaro::detail {

// The ids an index is about to hold: how many, and their range.
struct IdSpan {
    std::size_t count = 0;
    std::int64_t lo = 0;
    std::int64_t hi = -1;

    void add(std::int64_t id) noexcept {
        if (count++ == 0 || id < lo) lo = id;
        if (count == 1 || id > hi) hi = id;
    }
};

template <class T>
class IdIndex {
public:
    explicit IdIndex(const IdSpan& span) {
        // Direct addressing while the ids fill at least a quarter of their range
        // (a graph's outputs are typically a third of its attribute ids): at most
        // about twice the slots of a hash table, and no probing.
        // hi - lo in unsigned arithmetic cannot overflow; the range is one more.
        const std::uint64_t spread = static_cast<std::uint64_t>(span.hi) - static_cast<std::uint64_t>(span.lo);
        if (span.count && spread < 4 * static_cast<std::uint64_t>(span.count) + 64) {
            _direct = true;
            _lo = span.lo;
            _used.assign(static_cast<std::size_t>(spread) + 1, 0);
            _values.resize(_used.size());
        } else {
            _make_hashed(span.count);
        }
    }

    // The value under `id`, or nullptr.
    const T* find(std::int64_t id) const noexcept {
        if (_direct) {
            const std::uint64_t i = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(_lo);
            return i < _used.size() && _used[i] ? &_values[i] : nullptr;
        }
        for (std::size_t i = _hash(id);; i = (i + 1) & _mask) {
            if (!_used[i]) return nullptr;
            if (_ids[i] == id) return &_values[i];
        }
    }
    bool contains(std::int64_t id) const noexcept { return find(id) != nullptr; }

    // A hint that find(id) comes soon: starts loading its slot into the cache,
    // so that lookups of ids issued a few steps ahead overlap their misses.
    void prefetch(std::int64_t id) const noexcept {
        std::size_t i;
        if (_direct) {
            i = static_cast<std::size_t>(static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(_lo));
            if (i >= _used.size()) return;
        } else {
            i = _hash(id);
            __builtin_prefetch(&_ids[i]);
        }
        __builtin_prefetch(&_used[i]);
        __builtin_prefetch(&_values[i]);
    }

    // Sets the value under `id`; a later set of the same id replaces it.
    void set(std::int64_t id, T value) {
        if (_direct) {
            const std::uint64_t i = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(_lo);
            if (i < _used.size()) {
                _used[i] = 1;
                _values[i] = std::move(value);
                return;
            }
            _rehash();
        }
        if ((_size + 1) * 2 > _used.size()) _rehash();
        std::size_t i = _hash(id);
        while (_used[i] && _ids[i] != id) i = (i + 1) & _mask;
        if (!_used[i]) {
            _used[i] = 1;
            _ids[i] = id;
            ++_size;
        }
        _values[i] = std::move(value);
    }

private:
    std::size_t _hash(std::int64_t id) const noexcept {
        return static_cast<std::size_t>(mix64(static_cast<std::uint64_t>(id))) & _mask;
    }

    // At most half full: linear probing stays short.
    void _make_hashed(std::size_t expected) {
        std::size_t cap = 16;
        while (cap < expected * 2) cap *= 2;
        _direct = false;
        _used.assign(cap, 0);
        _ids.assign(cap, 0);
        _values.assign(cap, T{});
        _mask = cap - 1;
        _size = 0;
    }

    // Moves every entry into a hashed table with room for more than there are slots now.
    void _rehash() {
        std::vector<std::uint8_t> used = std::move(_used);
        std::vector<std::int64_t> ids = std::move(_ids);
        std::vector<T> values = std::move(_values);
        const bool direct = _direct;
        _make_hashed(used.size() + 1);
        for (std::size_t i = 0; i < used.size(); ++i)
            if (used[i]) set(direct ? _lo + static_cast<std::int64_t>(i) : ids[i], std::move(values[i]));
    }

    // Three parallel arrays, so that the check for an empty slot reads only the
    // small `_used` array; `_ids` is kept only when hashing.
    std::vector<std::uint8_t> _used;
    std::vector<std::int64_t> _ids;
    std::vector<T> _values;
    bool _direct = false;
    std::int64_t _lo = 0;
    std::size_t _mask = 0;
    std::size_t _size = 0;
};

// Collects (id, value) pairs during a walk, before the range of the ids is
// known, then builds their index in one go. Of two pairs with one id the one
// added later wins, as with IdIndex::set.
template <class T>
class IdIndexBuilder {
public:
    void reserve(std::size_t n) { _entries.reserve(n); }
    void add(std::int64_t id, T value) {
        _entries.push_back({id, std::move(value)});
        _span.add(id);
    }
    // The index of every pair added; the builder is left empty.
    IdIndex<T> build() {
        IdIndex<T> index(_span);
        for (auto& [id, value] : _entries) index.set(id, std::move(value));
        std::vector<std::pair<std::int64_t, T>>().swap(_entries);
        _span = IdSpan{};
        return index;
    }

private:
    std::vector<std::pair<std::int64_t, T>> _entries;
    IdSpan _span;
};

// A walk over a graph's node map reads each node record and, through it, the
// separately allocated entries of its attribute maps: a chain of dependent
// loads that the hardware does not run ahead of. Called at slot `pos` of such a
// walk over `nodes` (a map of NodeInstance), this asks for the slot a fixed
// number of slots ahead, and for the attribute entries of the record half as
// far ahead (whose own slot was asked for earlier), so that those misses overlap.
template <class NodeEntries>
void prefetch_nodes_ahead(const NodeEntries& nodes, std::size_t pos) noexcept {
    constexpr std::size_t DISTANCE = 16;
    nodes.prefetch_slot(pos + DISTANCE);
    if (const auto* entry = nodes.slot(pos + DISTANCE / 2)) {
        const auto& node = entry->second;
        if (!node.in_attr.empty()) __builtin_prefetch(&*node.in_attr.begin());
        if (!node.out_attr.empty()) __builtin_prefetch(&*node.out_attr.begin());
    }
}

}  // namespace mosaro::detail
