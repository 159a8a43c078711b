#pragma once
// The library's JSON reader and writer over Value.
//
// Writer: one fixed text form, so that files written twice from equal values
// are equal byte for byte.
//  - keys sorted by code point at every depth (sort_keys), else insertion order;
//  - indent n: one member per line, n spaces per level, "," at line end, ": "
//    after a key, empty {} and [] inline, no trailing spaces, no final newline;
//    n <= 0 still breaks lines but indents nothing; no indent (nullopt) is the
//    compact form with bare "," and ":", or ", " and ": " when spaced (one
//    line, as values are shown to people);
//  - floats in their shortest round-trip form (format_float), NaN, Infinity and
//    -Infinity as bare words;
//  - strings: UTF-8 written as is; only '"', '\' and U+0000-U+001F escaped.
//  Arrays and objects have no JSON form (TypeError); strings that are not valid
//  UTF-8 are refused (ValueError) rather than written into an unreadable file.
//
// Reader: strict JSON plus the bare words NaN, Infinity and -Infinity. Numbers
// without fraction or exponent are ints (OverflowError beyond 64 bits), the
// others floats (out-of-range exponents give +-inf or +-0.0). A repeated key
// keeps its first position and takes the last value. The input must be UTF-8
// without a byte-order mark. Every syntax error is a ValueError whose message
// ends with the position: "line L column C (char N)", counted in characters.
//
// Both refuse nesting deeper than JSON_MAX_DEPTH containers (ValueError).

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "mosaro/core/value.hpp"

namespace mosaro {

inline constexpr int JSON_MAX_DEPTH = 1000;

struct JsonWriteOptions {
    std::optional<int> indent = 2;  // nullopt: compact form
    bool sort_keys = true;
    bool spaced = false;  // compact form: ", " and ": " between items and after keys
    // Writing stops once more than this many bytes were written (see dump_json_to).
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
};

std::string dumps_json(const Value& v, const JsonWriteOptions& opts = {});
// Appends the text of v to out and returns true. When the text would be longer
// than opts.max_bytes, stops once more than that many bytes are written and
// returns false: out then holds a prefix of the text (cut anywhere, also within
// a UTF-8 sequence), and what lies beyond it is never looked at, so a failure
// there goes unnoticed. On failure out is left as it was.
bool dump_json_to(std::string& out, const Value& v, const JsonWriteOptions& opts = {});

Value parse_json(std::string_view text);

}  // namespace mosaro
