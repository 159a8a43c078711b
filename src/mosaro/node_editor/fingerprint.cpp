/*
 * Owns the word buffer and the identity list behind a fingerprint, and compares them. Words sit in
 * the inline array until they outgrow it and in a heap block after that; copying, moving and
 * growing must keep _capacity matched to the buffer that _data() picks. _fingerprint runs one
 * value through a fresh FingerprintWriter and takes the result.
 */
#include "mosaro/node_editor/fingerprint.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mosaro/node_editor/fingerprint_writer.hpp"

namespace mosaro {

// Copies hold exactly the words: in place when they fit, else in an allocation
// of their size.
Fingerprint::Fingerprint(const Fingerprint& other) : _objects(other._objects) { _assign_words(other); }

Fingerprint::Fingerprint(Fingerprint&& other) noexcept : _objects(std::move(other._objects)) { _take_words(other); }

Fingerprint& Fingerprint::operator=(const Fingerprint& other) {
    if (this != &other) {
        _objects = other._objects;
        _assign_words(other);
    }
    return *this;
}

Fingerprint& Fingerprint::operator=(Fingerprint&& other) noexcept {
    if (this != &other) {
        _objects = std::move(other._objects);
        _take_words(other);
    }
    return *this;
}

Fingerprint::~Fingerprint() = default;

bool Fingerprint::operator==(const Fingerprint& other) const noexcept {
    if (_size != other._size || _objects.size() != other._objects.size()) return false;
    if (_size != 0 && std::memcmp(_data(), other._data(), _size * 8) != 0) return false;
    for (std::size_t i = 0; i < _objects.size(); ++i) {
        const Identity& p = _objects[i];
        const Identity& q = other._objects[i];
        // Neither owner ordering before the other means both share one control block, which can be
        // told even after the object has died.
        if (p.address != q.address || *p.type != *q.type || p.owner.owner_before(q.owner) ||
            q.owner.owner_before(p.owner))
            return false;
    }
    return true;
}

void Fingerprint::_grow(std::size_t at_least) {
    const std::size_t capacity = std::max(at_least, 2 * _capacity);
    auto heap = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
    // Copied before _heap is replaced, because _data() still reads the old buffer here. A 17th
    // word moves 16 inline words into room for 32.
    std::copy_n(_data(), _size, heap.get());
    _heap = std::move(heap);
    _capacity = capacity;
}

void Fingerprint::_assign_words(const Fingerprint& other) {
    if (other._size > _capacity) {
        _heap = std::make_unique_for_overwrite<std::uint64_t[]>(other._size);
        _capacity = other._size;
    }
    std::copy_n(other._data(), other._size, _data());
    _size = other._size;
}

void Fingerprint::_take_words(Fingerprint& other) noexcept {
    if (other._heap) {
        _heap = std::move(other._heap);
        _capacity = other._capacity;
    } else {
        _heap.reset();
        _capacity = INLINE_WORDS;
        std::copy_n(other._inline, other._size, _inline);
    }
    _size = other._size;
    other._size = 0;
    // With its heap block gone the source is back on the inline array, so a larger capacity left
    // here would let later writes run past it.
    other._capacity = INLINE_WORDS;
}

Fingerprint _fingerprint(const Value& v) {
    FingerprintWriter w;
    w.value(v, 0);
    return w.take();
}

}  // namespace mosaro
