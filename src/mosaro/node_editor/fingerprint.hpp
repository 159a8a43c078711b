#pragma once
// Value fingerprints: comparable stand-ins for values, with which the graph
// runner tells whether a node's inputs and parameters, or its place in the
// graph, changed since an earlier run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "mosaro/core/value.hpp"

namespace mosaro {

// A comparable stand-in for a value, compared only for equality:
//  - none, and text, stand for themselves;
//  - numbers compare by numeric value across bool, int and float (true == 1 ==
//    1.0), and every NaN equals every NaN;
//  - a list stands for the sequence of its items' fingerprints;
//  - a dict stands for the sequence of (key, value fingerprint) pairs in
//    ascending code-point order of the keys, so key order does not matter, and
//    an empty list and an empty dict fingerprint alike;
//  - an array or object stands for its identity alone: two fingerprints of one
//    object are equal, fingerprints of two distinct objects never are, whatever
//    they hold, and an object changed in place keeps its fingerprint. The
//    fingerprint refers to the object's owner weakly (it keeps no object alive),
//    so an identity cannot be reused by a later object while a fingerprint that
//    holds it exists.
// A default-constructed fingerprint stands for no value at all; it equals only
// another default-constructed one.
class Fingerprint {
public:
    Fingerprint() noexcept = default;
    Fingerprint(const Fingerprint& other);
    Fingerprint(Fingerprint&& other) noexcept;
    Fingerprint& operator=(const Fingerprint& other);
    Fingerprint& operator=(Fingerprint&& other) noexcept;
    ~Fingerprint();

    bool operator==(const Fingerprint& other) const noexcept;

private:
    friend class FingerprintWriter;

    struct Identity {
        const std::type_info* type;
        const void* address;
        std::weak_ptr<const void> owner;
    };

    const std::uint64_t* _data() const noexcept { return _heap ? _heap.get() : _inline; }
    std::uint64_t* _data() noexcept { return _heap ? _heap.get() : _inline; }
    void _grow(std::size_t at_least);
    void _assign_words(const Fingerprint& other);
    void _take_words(Fingerprint& other) noexcept;

    // The token words (fingerprint.cpp has their layout); the first
    // INLINE_WORDS in place, so that the fingerprint of a small node costs no
    // allocation of its own and a cache probe finds it next to the rest of the
    // cache entry. Identities of objects are kept apart.
    static constexpr std::size_t INLINE_WORDS = 16;
    std::unique_ptr<std::uint64_t[]> _heap;  // null: the words are in _inline
    std::size_t _size = 0;
    std::size_t _capacity = INLINE_WORDS;
    std::uint64_t _inline[INLINE_WORDS];
    std::vector<Identity> _objects;
};

// Values nested deeper than this (lists and dicts within each other) are
// refused with ValueError rather than followed.
inline constexpr int FINGERPRINT_MAX_DEPTH = 1100;

Fingerprint _fingerprint(const Value& v);

}  // namespace mosaro
