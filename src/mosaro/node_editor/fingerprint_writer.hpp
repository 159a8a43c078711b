#pragma once
// Internal to the graph runner: writes fingerprints token by token, for
// _fingerprint and for the runs, which fingerprint a node's inputs and its
// place in the graph without building a Value for them.
//
// A fingerprint is the pre-order token sequence of the tuple tree the value
// stands for, packed into 64-bit words. Each token is a head word (tag in the
// low byte, a count above it) and, for some tags, payload words:
//   None                    head
//   Int    value            head + the int64
//   Float  value            head + the bits (every NaN the same bits)
//   Text   byte length n    head + n bytes in ceil(n / 8) words, zero-padded
//   Tuple  item count       head, then the items
//   Object index            head; the identity is in _objects[index]
// Numbers are made canonical when written (integral floats in the int64 range
// become Int), so two fingerprints are equal exactly when their words are
// equal and their identities name the same objects.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "mosaro/core/errors.hpp"
#include "mosaro/core/value.hpp"
#include "mosaro/node_editor/fingerprint.hpp"

namespace mosaro {

class FingerprintWriter {
    enum class FpTag : std::uint64_t { None, Int, Float, Text, Tuple, Object };

public:
    FingerprintWriter() = default;

    // Starts the next fingerprint in the room of the last one: a run writes one
    // per node into the same writer and copies it out only when it keeps it.
    void reset() noexcept {
        _fp._size = 0;  // keeps the room
        _fp._objects.clear();
    }
    const Fingerprint& current() const noexcept { return _fp; }

    void none() { _head(FpTag::None, 0); }
    void integer(std::int64_t i) {
        _head(FpTag::Int, 0);
        _push(static_cast<std::uint64_t>(i));
    }
    void number(double d) {
        if (std::isnan(d)) {
            _head(FpTag::Float, 0);
            _push(0x7ff8000000000000ULL);
        } else if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            integer(static_cast<std::int64_t>(d));  // -0.0 too: it equals 0
        } else {
            _head(FpTag::Float, 0);
            _push(std::bit_cast<std::uint64_t>(d));
        }
    }
    void text(std::string_view s) {
        _head(FpTag::Text, s.size());
        // Eight bytes a word, the last word zero-padded.
        const char* p = s.data();
        std::size_t left = s.size();
        for (; left >= 8; left -= 8, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            _push(word);
        }
        if (left) _push(_tail_word(p, left));
    }
    void tuple(std::size_t n) { _head(FpTag::Tuple, n); }
    void object(const std::type_info& type, const void* address, std::weak_ptr<const void> owner) {
        _head(FpTag::Object, _fp._objects.size());
        _fp._objects.push_back({&type, address, std::move(owner)});
    }

    void value(const Value& v, int depth) {
        switch (v.kind()) {
            case Value::Kind::None: none(); return;
            case Value::Kind::Bool: integer(*v.get_if<bool>() ? 1 : 0); return;
            case Value::Kind::Int: integer(*v.get_if<std::int64_t>()); return;
            case Value::Kind::Float: number(*v.get_if<double>()); return;
            case Value::Kind::String: text(*v.get_if<std::string>()); return;
            case Value::Kind::List: {
                _enter(depth);
                const List& items = *v.get_if<List>();
                tuple(items.size());
                for (const Value& item : items) value(item, depth + 1);
                return;
            }
            case Value::Kind::Dict: dict(*v.get_if<Dict>(), depth); return;
            case Value::Kind::Array: {
                const ArrayPtr& a = *v.get_if<ArrayPtr>();
                object(typeid(NdArray), a.get(), a);
                return;
            }
            case Value::Kind::Object: {
                const Object& o = *v.get_if<Object>();
                object(o.type(), o.address(), o.weak());
                return;
            }
        }
    }

    // A dict as the tuple of its (key, value) pairs in code-point order of the
    // keys (byte order of UTF-8 is code-point order; keys are unique).
    void dict(const Dict& d, int depth) {
        _enter(depth);
        tuple(d.size());
        sorted_by_key(d, _order, [&](const std::string& k, const Value& item) {
            tuple(2);
            text(k);
            value(item, depth + 1);
        });
    }

    // Calls f(key, value) for the entries of an insertion-ordered map in
    // ascending order of the keys. `scratch` holds the sorted order while f
    // runs, after what is there already (f may sort a nested map with it).
    template <class Map, class F>
    static void sorted_by_key(const Map& m, std::vector<const void*>& scratch, F&& f) {
        using Entry = typename Map::value_type;
        if (m.size() <= 1) {
            for (const auto& [k, v] : m) f(k, v);
            return;
        }
        const std::size_t first = scratch.size();
        for (const auto& kv : m) scratch.push_back(&kv);
        const auto key_of = [](const void* e) -> const auto& { return static_cast<const Entry*>(e)->first; };
        std::sort(scratch.begin() + static_cast<std::ptrdiff_t>(first), scratch.end(),
                  [&](const void* x, const void* y) { return key_of(x) < key_of(y); });
        // By index: a nested call may grow the vector. Dropped again on every path.
        struct Restore {
            std::vector<const void*>& v;
            std::size_t size;
            ~Restore() { v.resize(size); }
        } restore{scratch, first};
        for (std::size_t i = first; i < first + m.size(); ++i) {
            const Entry& kv = *static_cast<const Entry*>(scratch[i]);
            f(kv.first, kv.second);
        }
    }

    Fingerprint take() { return std::move(_fp); }

    // Room for sorting map entries by key (see sorted_by_key).
    std::vector<const void*>& sort_scratch() noexcept { return _order; }

private:
    // 1 to 7 bytes as one word, byte i in bits 8i to 8i + 7, the rest zero.
    // Assembled in registers: a word put together in memory byte by byte and
    // read back whole stalls the load.
    static std::uint64_t _tail_word(const char* p, std::size_t n) noexcept {
        if constexpr (std::endian::native == std::endian::little) {
            if (n >= 4) {  // two overlapping 4-byte loads
                std::uint32_t lo, hi;
                std::memcpy(&lo, p, 4);
                std::memcpy(&hi, p + n - 4, 4);
                return lo | (std::uint64_t{hi} << (8 * (n - 4)));
            }
        }
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        return word;
    }

    // Inlined by force: a fingerprint is written a word at a time.
    [[gnu::always_inline]] void _push(std::uint64_t w) {
        if (_fp._size == _fp._capacity) [[unlikely]]
            _fp._grow(_fp._size + 1);
        _fp._data()[_fp._size++] = w;
    }
    void _head(FpTag tag, std::uint64_t count) {
        _push(static_cast<std::uint64_t>(tag) | (count << 8));
    }
    static void _enter(int depth) {
        if (depth >= FINGERPRINT_MAX_DEPTH)
            throw ValueError("value nested deeper than " + std::to_string(FINGERPRINT_MAX_DEPTH) +
                             " levels cannot be fingerprinted");
    }

    Fingerprint _fp;
    std::vector<const void*> _order;
};

}  // namespace mosaro
