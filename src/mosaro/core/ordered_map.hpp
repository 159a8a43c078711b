#pragma once
// An insertion-ordered map.
//
// Order: entries are walked in the order their keys were first inserted.
// Assigning to a key already present keeps its place; erasing a key keeps the
// order of the others, and inserting it again puts it last.
//
// Keys are read-only through iterators, references and pointers (value_type is
// std::pair<const K, V>, as in the standard maps): a key changed in place would
// leave the index pointing at the wrong entry.
//
// Storage: entries sit in numbered slots, in insertion order, in one array
// (fast ordered walks, cheap copies of small maps). Erasing an entry destroys
// it at once and leaves its slot empty; once more than half of the slots are
// empty, the entries are moved together in one pass (compaction), so that
// erasing keys one by one costs amortised constant time per key. A hash index
// is kept once the map grows past a handful of slots, where a linear search
// stops being the faster lookup. It is one flat open-addressing table (double
// hashing) of (tag, slot) pairs: it holds no copies of the keys (they are
// compared where they live, in the entries) and costs no allocation per key,
// only when it grows.
//
// Slots: position(key) is the slot of a key, and slot(i) the entry in slot i
// (null for an empty one), for tables kept beside the map by slot. A map that
// nothing was erased from since it was built (or copied) holds its entries in
// slots 0 to size() - 1; otherwise slot_count() exceeds size() by the empty slots.
//
// Iterators are bidirectional and skip empty slots. What invalidates them:
// - inserting a new key (operator[], insert_or_assign, set, append_unchecked)
//   and reserve() may move every entry: all iterators, pointers, references
//   and slot numbers become invalid;
// - erasing may move every entry too (when it compacts, or drops empty slots
//   at the end): all iterators, pointers, references and slot numbers become
//   invalid, except the iterator erase(iterator) returns, which names the
//   entry that followed the erased one, so erasing while walking works;
// - assigning to a key already present, and changing values in place through
//   iterators, invalidate nothing;
// - clear() invalidates everything.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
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
    // One slot: an entry, or nothing once the entry was erased. Like an
    // optional, but with the flag in front, on the cache line of the key.
    class Entry {
    public:
        using Value = std::pair<const K, V>;

        Entry() noexcept {}
        template <class... A>
        explicit Entry(std::in_place_t, A&&... args) {
            ::new (static_cast<void*>(&_kv)) Value(std::forward<A>(args)...);
            _live = true;
        }
        Entry(const Entry& other) {
            if (other._live) emplace(other._kv);
        }
        Entry(Entry&& other) {
            if (other._live) emplace(std::move(other._kv));  // copies the key: it is const
        }
        Entry& operator=(const Entry&) = delete;
        ~Entry() { reset(); }

        template <class... A>
        void emplace(A&&... args) {
            reset();
            ::new (static_cast<void*>(&_kv)) Value(std::forward<A>(args)...);
            _live = true;
        }
        void reset() noexcept {
            if (!_live) return;
            _live = false;
            _kv.~Value();
        }

        explicit operator bool() const noexcept { return _live; }
        Value& operator*() noexcept { return _kv; }
        const Value& operator*() const noexcept { return _kv; }
        Value* operator->() noexcept { return &_kv; }
        const Value* operator->() const noexcept { return &_kv; }

    private:
        bool _live = false;
        union {
            Value _kv;
        };
    };

    template <bool Const>
    class Iter {
        using EntryPtr = std::conditional_t<Const, const Entry*, Entry*>;

    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using iterator_concept = std::bidirectional_iterator_tag;
        using value_type = std::pair<const K, V>;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iter() = default;
        // A const iterator from an iterator.
        template <bool C = Const, std::enable_if_t<C, int> = 0>
        Iter(const Iter<false>& other) noexcept : _at(other._at), _end(other._end) {}

        reference operator*() const noexcept { return **_at; }
        pointer operator->() const noexcept { return &**_at; }
        Iter& operator++() noexcept {
            do ++_at;
            while (_at != _end && !*_at);
            return *this;
        }
        Iter operator++(int) noexcept {
            Iter before = *this;
            ++*this;
            return before;
        }
        // The first slot at or after begin() is never empty, so this stops there.
        Iter& operator--() noexcept {
            do --_at;
            while (!*_at);
            return *this;
        }
        Iter operator--(int) noexcept {
            Iter before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const Iter& a, const Iter& b) noexcept { return a._at == b._at; }

    private:
        friend class OrderedMap;
        template <bool>
        friend class Iter;
        Iter(EntryPtr at, EntryPtr end) noexcept : _at(at), _end(end) {}

        EntryPtr _at = nullptr;
        EntryPtr _end = nullptr;
    };

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<const K, V>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = value_type&;
    using const_reference = const value_type&;
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    OrderedMap() noexcept = default;
    OrderedMap(std::initializer_list<value_type> init) {
        for (const auto& kv : init) insert_or_assign(kv.first, kv.second);
    }
    // A copy holds its entries in slots 0 to size() - 1. A copy of a map
    // without empty slots takes over its index as it is.
    OrderedMap(const OrderedMap& other) {
        if (other._live == 0) return;
        _allocate(other._live);
        try {
            for (const Entry& e : other._slot_range())
                if (e) ::new (static_cast<void*>(_data + _slots++)) Entry(e);
            _live = _slots;
            if (other._table && other._slots == other._live)
                _table = other._copy_table();
            else if (_live > INDEX_THRESHOLD)
                _build_index(_live);
        } catch (...) {
            _release();
            throw;
        }
    }
    OrderedMap(OrderedMap&& other) noexcept
        : _data(std::exchange(other._data, nullptr)),
          _slots(std::exchange(other._slots, 0)),
          _capacity(std::exchange(other._capacity, 0)),
          _live(std::exchange(other._live, 0)),
          _first(std::exchange(other._first, 0)),
          _table(std::move(other._table)) {}
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            OrderedMap copy(other);
            swap(copy);
        }
        return *this;
    }
    OrderedMap& operator=(OrderedMap&& other) noexcept {
        if (this != &other) {
            OrderedMap taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    ~OrderedMap() { _release(); }

    void swap(OrderedMap& other) noexcept {
        std::swap(_data, other._data);
        std::swap(_slots, other._slots);
        std::swap(_capacity, other._capacity);
        std::swap(_live, other._live);
        std::swap(_first, other._first);
        std::swap(_table, other._table);
    }

    iterator begin() noexcept { return {_data + _first, _data + _slots}; }
    iterator end() noexcept { return {_data + _slots, _data + _slots}; }
    const_iterator begin() const noexcept { return {_data + _first, _data + _slots}; }
    const_iterator end() const noexcept { return {_data + _slots, _data + _slots}; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    size_type size() const noexcept { return _live; }
    bool empty() const noexcept { return _live == 0; }

    // Room for n entries (in the index too once n calls for one): inserting up
    // to n keys in all moves no entry.
    void reserve(size_type n) {
        if (n > MAX_INDEXED) throw OverflowError("map holds too many entries");
        if (n > _capacity) _regrow(n);
        if (n > INDEX_THRESHOLD && _bucket_count() < 2 * n) _build_index(n);
    }
    void clear() noexcept {
        _destroy_entries();
        _table.reset();
    }

    // ------------------------------------------------------------ slots

    // Slots in use: the entries and the empty slots among them.
    size_type slot_count() const noexcept { return _slots; }
    // The entry in slot i, or nullptr when the slot is empty or beyond slot_count().
    value_type* slot(size_type i) noexcept { return i < _slots && _data[i] ? &*_data[i] : nullptr; }
    const value_type* slot(size_type i) const noexcept { return i < _slots && _data[i] ? &*_data[i] : nullptr; }

    // A hint that slot i is read soon: starts loading it into the cache. Reads
    // nothing itself, so a walk can ask for slots a few steps ahead.
    void prefetch_slot(size_type i) const noexcept {
        // The array is read before the bounds check: g++ 12 drops the
        // prefetches when it is read after it.
        const Entry* data = _data;
        if (i >= _slots) return;
        const char* first = reinterpret_cast<const char*>(data + i);
        for (std::size_t offset = 0; offset < sizeof(Entry); offset += 64) __builtin_prefetch(first + offset);
    }

    // The slot of a key, or slot_count() when the key is absent.
    template <class Q>
    size_type position(const Q& key) const {
        if (_table) {
            const Hashed h = _hash_of(key);
            const size_type mask = _bucket_count() - 1;
            const Bucket* buckets = _table.get() + HEADER;
            for (auto i = static_cast<size_type>(h.home & mask);; i = (i + h.step()) & mask) {
                const Bucket& b = buckets[i];
                if (b.pos == EMPTY) return _slots;
                if (b.tag == h.tag() && b.pos != ERASED && _data[b.pos]->first == key) return b.pos;
            }
        }
        for (size_type i = _first; i < _slots; ++i)
            if (_data[i] && _data[i]->first == key) return i;
        return _slots;
    }

    // ------------------------------------------------------------ lookups

    template <class Q>
    bool contains(const Q& key) const { return position(key) != _slots; }

    template <class Q>
    iterator find(const Q& key) { return {_data + position(key), _data + _slots}; }
    template <class Q>
    const_iterator find(const Q& key) const { return {_data + position(key), _data + _slots}; }

    // Pointer to the value of a key, or nullptr.
    template <class Q>
    V* get(const Q& key) {
        const size_type i = position(key);
        return i == _slots ? nullptr : &_data[i]->second;
    }
    template <class Q>
    const V* get(const Q& key) const {
        const size_type i = position(key);
        return i == _slots ? nullptr : &_data[i]->second;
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

    // ------------------------------------------------------------ changes

    V& operator[](const K& key) {
        if (V* v = get(key)) return *v;
        return _append(key, V{});
    }
    V& operator[](K&& key) {
        if (V* v = get(key)) return *v;
        return _append(std::move(key), V{});
    }

    // Sets the value of a key; an existing key keeps its place.
    template <class Q, class W>
    V& insert_or_assign(Q&& key, W&& value) {
        if (V* v = get(key)) return *v = std::forward<W>(value);
        return _append(std::forward<Q>(key), std::forward<W>(value));
    }
    template <class Q, class W>
    V& set(Q&& key, W&& value) { return insert_or_assign(std::forward<Q>(key), std::forward<W>(value)); }

    // Appends without looking for an existing key: only for keys known to be new
    // (a reader that has already checked, a copy of another map's keys).
    template <class Q, class W>
    V& append_unchecked(Q&& key, W&& value) {
        return _append(std::forward<Q>(key), std::forward<W>(value));
    }

    // Removes a key; false when it is absent.
    template <class Q>
        requires(!std::is_convertible_v<const Q&, const_iterator>)
    bool erase(const Q& key) {
        const size_type i = position(key);
        if (i == _slots) return false;
        _erase_slot(i);
        return true;
    }

    // Removes the entry at `pos` (which must be an entry of this map); returns
    // the iterator to the entry that followed it.
    iterator erase(const_iterator pos) noexcept {
        return {_data + _erase_slot(static_cast<size_type>(pos._at - _data)), _data + _slots};
    }
    iterator erase(iterator pos) noexcept { return erase(const_iterator(pos)); }

    // ------------------------------------------------------------ whole maps

    // Equal when both hold the same keys with equal values, in any order.
    bool same_items(const OrderedMap& other) const {
        if (size() != other.size()) return false;
        for (const auto& [k, v] : *this) {
            const V* w = other.get(k);
            if (!w || !(*w == v)) return false;
        }
        return true;
    }
    bool operator==(const OrderedMap& other) const { return same_items(other); }

    // Keys in insertion order.
    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(_live);
        for (const auto& kv : *this) out.push_back(kv.first);
        return out;
    }

private:
    static constexpr size_type INDEX_THRESHOLD = 12;
    static constexpr std::uint32_t EMPTY = ~std::uint32_t{0};
    static constexpr std::uint32_t ERASED = EMPTY - 1;  // its entry was erased: probes go on past it
    static constexpr size_type MAX_INDEXED = ERASED - 1;

    // Eight bytes a bucket: the high half of the key's mixed hash, to skip most
    // comparisons of unequal keys, and the entry's slot.
    struct Bucket {
        std::uint32_t tag;
        std::uint32_t pos;  // EMPTY: a free bucket; ERASED: a free bucket probes pass
    };
    // The table is one allocation: the first bucket holds the base-2 logarithm of
    // the bucket count (in `pos`) and the number of buckets in use, erased ones
    // included (in `tag`); the buckets proper follow. At most half of them are in
    // use, so probes stay short.
    static constexpr size_type HEADER = 1;

    // Where a key's probe starts, and the mixed hash that gives its tag and
    // its probe step (odd, so that the probe visits every bucket). Integer keys
    // start at their own value: dense ids, the usual keys of a graph, fill
    // neighbouring buckets in the order they are handed out, so walks in id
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

    // ------------------------------------------------------------ the slot array

    struct SlotRange {
        const Entry* first;
        const Entry* last;
        const Entry* begin() const noexcept { return first; }
        const Entry* end() const noexcept { return last; }
    };
    SlotRange _slot_range() const noexcept { return {_data, _data + _slots}; }

    void _allocate(size_type capacity) {
        _data = std::allocator<Entry>().allocate(capacity);
        _capacity = static_cast<std::uint32_t>(capacity);
    }

    void _destroy_entries() noexcept {
        std::destroy_n(_data, _slots);
        _slots = _live = _first = 0;
    }

    void _release() noexcept {
        _destroy_entries();
        if (_data) std::allocator<Entry>().deallocate(_data, _capacity);
        _data = nullptr;
        _capacity = 0;
    }

    // Moves the entries into a new array with room for `capacity`, together (no
    // empty slots); the index follows their new slots. Entries are move-
    // constructed, which copies their keys (they are const). `make`, when
    // given, first constructs one more entry after them in the new array (from
    // arguments that may refer to an entry about to move); it is counted by the
    // caller. When anything fails the map is left as it was.
    template <class Make = std::nullptr_t>
    void _regrow(size_type capacity, Make make = nullptr) {
        constexpr bool extra = !std::is_null_pointer_v<Make>;
        capacity = std::max<size_type>(capacity, _live + (extra ? 1 : 0));
        Entry* data = std::allocator<Entry>().allocate(capacity);
        size_type moved = 0;
        try {
            if constexpr (extra) make(data + _live);
            try {
                for (size_type i = _first; i < _slots; ++i)
                    if (_data[i]) ::new (static_cast<void*>(data + moved++)) Entry(std::move(_data[i]));
            } catch (...) {
                if constexpr (extra) std::destroy_at(data + _live);
                throw;
            }
        } catch (...) {
            std::destroy_n(data, moved);
            std::allocator<Entry>().deallocate(data, capacity);
            throw;
        }
        const bool holes = _slots != _live;
        _release();
        _data = data;
        _capacity = static_cast<std::uint32_t>(capacity);
        _slots = _live = static_cast<std::uint32_t>(moved);
        if (holes) _reindex();
    }

    template <class Q, class W>
    V& _append(Q&& key, W&& value) {
        if (_live >= MAX_INDEXED) throw OverflowError("map holds too many entries");
        auto make = [&](Entry* at) {
            ::new (static_cast<void*>(at)) Entry(std::in_place, std::piecewise_construct,
                                                 std::forward_as_tuple(std::forward<Q>(key)),
                                                 std::forward_as_tuple(std::forward<W>(value)));
        };
        if (_slots == _capacity)
            _regrow(std::max<size_type>(2 * static_cast<size_type>(_live), 1), make);
        else
            make(_data + _slots);
        Entry& e = _data[_slots];
        ++_slots;
        ++_live;
        try {
            if (_table && 2 * (_used() + 1) <= _bucket_count()) {
                _place(_hash_of(e->first), _slots - 1);
            } else if (_slots > INDEX_THRESHOLD) {
                // Erased buckets are dropped here. A full table is rebuilt with
                // room for as many entries again, so that at least a quarter
                // of its buckets stay free for new keys: a map whose keys come
                // and go at a steady size rebuilds once per so many inserts,
                // never on every one. A table full of entries doubles; one
                // full of erased buckets is rebuilt at its size.
                _build_index(_table ? 2 * static_cast<size_type>(_live) : _live);
            }
        } catch (...) {
            // An entry the index misses would be unreachable.
            --_live;
            std::destroy_at(_data + --_slots);
            throw;
        }
        return e->second;
    }

    // Empties slot i; returns the slot of the entry that followed it (the
    // slot count when none did), after a compaction if one ran.
    size_type _erase_slot(size_type i) noexcept {
        if (_table) _forget(i);
        _data[i].reset();
        --_live;
        size_type next = i + 1;
        while (next < _slots && !_data[next]) ++next;
        if (_live == 0) {
            _destroy_entries();
            _table.reset();
            return 0;
        }
        if (i == _first) _first = static_cast<std::uint32_t>(next);
        // Empty slots at the end go at once, so that walks from the end stay short.
        if (next == _slots) {
            while (!_data[_slots - 1]) std::destroy_at(_data + --_slots);
            return _slots;
        }
        if (_slots - _live <= _live) return next;
        return _compact(next);
    }

    // Moves the entries together in place, keeping their order; returns the new
    // slot of the entry that was in slot `track`. A key whose copy fails stops
    // the compaction where it is, with nothing lost.
    size_type _compact(size_type track) noexcept {
        size_type to = 0, from = _first, tracked = track;
        try {
            for (; from < _slots; ++from) {
                if (!_data[from]) continue;
                if (from == track) tracked = to;
                if (to != from) {
                    _data[to].emplace(std::move(*_data[from]));
                    _data[from].reset();
                }
                ++to;
            }
        } catch (...) {
            // Slots [to, from) are empty now, the rest is as it was.
            _first = 0;
            while (!_data[_first]) ++_first;
            tracked = track < from ? tracked : track;
            _reindex();
            return tracked;
        }
        std::destroy(_data + to, _data + _slots);
        _slots = static_cast<std::uint32_t>(to);
        _first = 0;
        _reindex();
        return tracked;
    }

    // ------------------------------------------------------------ the index

    size_type _bucket_count() const noexcept { return _table ? size_type{1} << _table[0].pos : 0; }
    size_type _used() const noexcept { return _table[0].tag; }

    void _place(const Hashed& h, size_type pos) noexcept {
        const size_type mask = _bucket_count() - 1;
        Bucket* buckets = _table.get() + HEADER;
        auto i = static_cast<size_type>(h.home & mask);
        while (buckets[i].pos != EMPTY) i = (i + h.step()) & mask;
        buckets[i] = Bucket{h.tag(), static_cast<std::uint32_t>(pos)};
        ++_table[0].tag;
    }

    // Marks the bucket of the entry in slot `pos` erased; probes for other keys
    // still pass it.
    void _forget(size_type pos) noexcept {
        const Hashed h = _hash_of(_data[pos]->first);
        const size_type mask = _bucket_count() - 1;
        Bucket* buckets = _table.get() + HEADER;
        for (auto i = static_cast<size_type>(h.home & mask);; i = (i + h.step()) & mask) {
            if (buckets[i].pos == pos) {
                buckets[i].pos = ERASED;
                return;
            }
        }
    }

    // A table with room for `room` entries (and at least for every slot's
    // entry), holding every entry.
    void _build_index(size_type room) {
        std::uint32_t log2 = 5;
        while ((size_type{1} << log2) < 2 * std::max<size_type>(room, _live)) ++log2;
        const size_type count = size_type{1} << log2;
        auto table = std::make_unique_for_overwrite<Bucket[]>(count + HEADER);
        table[0] = Bucket{0, log2};
        std::fill_n(table.get() + HEADER, count, Bucket{0, EMPTY});
        _table = std::move(table);
        for (size_type i = _first; i < _slots; ++i)
            if (_data[i]) _place(_hash_of(_data[i]->first), i);
    }

    // After slots changed: a fresh table, or none for a small map.
    void _reindex() noexcept {
        if (_slots <= INDEX_THRESHOLD) {
            _table.reset();
            return;
        }
        try {
            _build_index(_live);
        } catch (...) {
            // Out of memory: without a table, lookups search the entries
            // (slower, still right), and the change itself stands.
            _table.reset();
        }
    }

    std::unique_ptr<Bucket[]> _copy_table() const {
        const size_type n = _bucket_count() + HEADER;
        auto copy = std::make_unique_for_overwrite<Bucket[]>(n);
        std::memcpy(copy.get(), _table.get(), n * sizeof(Bucket));
        return copy;
    }

    Entry* _data = nullptr;
    std::uint32_t _slots = 0;     // slots in use; _data[0, _slots) are constructed
    std::uint32_t _capacity = 0;  // slots allocated
    std::uint32_t _live = 0;      // entries: slots that are not empty
    std::uint32_t _first = 0;     // the first entry's slot (_slots when there is none)
    std::unique_ptr<Bucket[]> _table;  // null: lookups search the entries
};

}  // namespace mosaro
