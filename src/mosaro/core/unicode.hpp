#pragma once
// UTF-8 well-formedness, and printable characters as the text form of values
// decides them: a character above U+007F is printable unless its general
// category is Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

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

// Bytes in the character at p (p < end) where text of unknown origin is taken
// apart character by character: a well-formed UTF-8 sequence is one
// character, and so is each byte that starts none, so that every byte counts.
inline std::size_t utf8_char_size(const char* p, const char* end) noexcept {
    if (static_cast<unsigned char>(*p) < 0x80) return 1;
    const std::size_t n = utf8_sequence(p, end);
    return n ? n : 1;
}

// Characters in text of unknown origin, counted as utf8_char_size counts them
// (a stray byte is one character), so that limits hold for any bytes.
inline std::size_t utf8_length(std::string_view s) noexcept {
    std::size_t n = 0;
    for (const char *p = s.data(), *end = p + s.size(); p < end; p += utf8_char_size(p, end)) ++n;
    return n;
}

// Bytes taken by the first n characters of s (all of s when it has fewer),
// counted as utf8_length counts them: a cut there never splits a sequence.
inline std::size_t utf8_prefix_size(std::string_view s, std::size_t n) noexcept {
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    const char* p = begin;
    for (; p < end && n > 0; --n) p += utf8_char_size(p, end);
    return static_cast<std::size_t>(p - begin);
}

// The most characters of one text from data (a list row, a read-only field,
// a node's label, an error, a value's text) that a frame draws in one place,
// however long the text is: a frame costs what the screen shows.
inline constexpr std::size_t DRAWN_TEXT_MAX_CHARS = 4096;

// text when it has at most max_chars characters (as utf8_length counts
// them), else its first max_chars characters and "...".
std::string clip_chars(std::string_view text, std::size_t max_chars);
// The same for text drawn frame after frame: text itself when it is within
// the limit (no copy), else the cut text written into `buffer`, whose storage
// is used again from call to call.
std::string_view clip_chars(std::string_view text, std::size_t max_chars, std::string& buffer);
// The same written into `out` whether cut or not (its storage used again):
// for a caller that keeps what it draws while the text itself may change.
void clip_chars_into(std::string_view text, std::size_t max_chars, std::string& out);

// The code point of the UTF-8 sequence at the start of s (first byte >= 0x80)
// and its length in bytes; length 0 when the sequence is ill-formed.
inline std::pair<char32_t, std::size_t> utf8_decode(std::string_view s) noexcept {
    const std::size_t len = utf8_sequence(s.data(), s.data() + s.size());
    if (len == 0) return {0, 0};
    static constexpr unsigned char LEAD_BITS[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t cp = static_cast<unsigned char>(s[0]) & LEAD_BITS[len];
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3Fu);
    return {cp, len};
}

// Appends code point cp (at most U+10FFFF) as UTF-8.
void utf8_append(std::string& out, char32_t cp);

// s with every character lower-cased by Unicode's simple (one character to
// one character) mapping, as the C.UTF-8 locale of the C library gives it;
// where no UTF-8 locale exists, ASCII letters only. Bytes that start no
// well-formed sequence are kept as they are.
std::string utf8_lower(std::string_view s);

// True for a code point above U+007F that the text form writes as itself.
// Code points up to U+007F are not covered here (the text form has its own
// rules for them) and give true.
bool is_printable_above_ascii(char32_t cp) noexcept;

}  // namespace mosaro
