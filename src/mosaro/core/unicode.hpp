#pragma once
// UTF-8 well-formedness, and printable characters as the text form of values
// decides them: a character above U+007F is printable unless its general
// category is Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs.

#include <cstddef>
#include <string_view>

namespace mosaro {

// Length of the well-formed UTF-8 sequence at p, whose first byte is >= 0x80;
// 0 when it is ill-formed (overlong forms, surrogates and code points above
// U+10FFFF included). Inline: the JSON reader and writer call it per character.
inline std::size_t utf8_sequence(const char* p, const char* end) noexcept {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto avail = static_cast<std::size_t>(end - p);
    const unsigned char c = u[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (c < 0xC2) return 0;
    if (c < 0xE0) return avail >= 2 && cont(u[1]) ? 2 : 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0xF0) {
        if (avail < 3 || !cont(u[2])) return 0;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        return u[1] >= lo && u[1] <= hi ? 3 : 0;
    }
    if (c < 0xF5) {
        if (avail < 4 || !cont(u[2]) || !cont(u[3])) return 0;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        return u[1] >= lo && u[1] <= hi ? 4 : 0;
    }
    return 0;
}

// Characters (code points) in UTF-8 text: every byte that does not continue a
// sequence counts as one, so ill-formed text is counted without failing.
inline std::size_t utf8_length(std::string_view s) noexcept {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Bytes taken by the first n characters of s (all of s when it has fewer),
// counted as utf8_length counts them: a cut there never splits a sequence.
inline std::size_t utf8_prefix_size(std::string_view s, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == 0) break;
            --n;
        }
    }
    return i;
}

// True for a code point above U+007F that the text form writes as itself.
// Code points up to U+007F are not covered here (the text form has its own
// rules for them) and give true.
bool is_printable_above_ascii(char32_t cp) noexcept;

}  // namespace mosaro
