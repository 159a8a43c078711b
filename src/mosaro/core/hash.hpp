#pragma once
// Bit mixing for hash tables indexed by the low bits of a hash.

#include <cstdint>

namespace mosaro {

// The splitmix64 finaliser: every input bit reaches every output bit, so keys
// that differ only in high bits (ids that are multiples of a power of two,
// hashes that are the integer itself) still spread over a power-of-two table.
constexpr std::uint64_t mix64(std::uint64_t x) noexcept {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace mosaro
