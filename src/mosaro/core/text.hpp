#pragma once
// The shared conversions between values and text, locale-free.
//
//  - to_int:   "taken as an integer" / "the integer value of": int unchanged,
//              bool 1/0, finite float cut toward zero, decimal text (sign and
//              surrounding white space allowed). None/list/dict -> TypeError,
//              other text or NaN -> ValueError, infinity or anything beyond 64
//              bits -> OverflowError.
//  - to_float: "taken as a float": float unchanged, int/bool to nearest double,
//              decimal text or nan/inf/infinity (any case, optional sign).
//              None/list/dict -> TypeError, other text -> ValueError.
//  - to_text:  "taken as text" (the str() form): a string unchanged, None,
//              True/False, decimal ints, format_float for floats, repr for the rest.
//  - repr:     the text form used in record descriptions: strings quoted;
//              lists and dicts nested more than 1000 deep written as [...] and {...}.
//  - format_float: shortest round-trip digits; positional with at least one
//              fraction digit for 1e-4 <= |x| < 1e16 (and zero), otherwise
//              exponent form "1e-05", "1e+16"; "nan", "inf", "-inf".

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "mosaro/core/value.hpp"

namespace mosaro {

std::int64_t to_int(const Value& v);
double to_float(const Value& v);
std::string to_text(const Value& v);
std::string repr(const Value& v);
// Appends repr(v) to out and returns true; when that text would be longer than
// max_bytes, stops once more than max_bytes bytes are written and returns
// false, out holding a prefix of it (cut anywhere, also within a character).
// What lies beyond the prefix is never looked at.
bool repr_to(std::string& out, const Value& v, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

std::string format_float(double x);
// Appends format_float(x) to out without a temporary string (for writers).
void append_float(std::string& out, double x);

// Decimal integer text with optional sign and surrounding white space; nullopt
// when the text is not one. Throws OverflowError beyond 64 bits.
std::optional<std::int64_t> parse_int(std::string_view text);
// Decimal number text or nan/inf/infinity (any case, optional sign), white
// space around allowed; nullopt when the text is not one.
std::optional<double> parse_float(std::string_view text);

// A text already known to hold a plain decimal number (optional sign, digits,
// optional fraction and exponent) as the nearest double; overflow gives ±inf,
// underflow ±0.0. For readers that have checked the grammar themselves.
double decimal_to_double(std::string_view text);

// The text without the ASCII white space around it.
std::string_view strip(std::string_view s);

// Python-style quoted string: 'abc', with the quote that needs fewer escapes;
// characters above U+007F that are not printable (see unicode.hpp) escaped.
std::string quote_string(std::string_view s);

}  // namespace mosaro
