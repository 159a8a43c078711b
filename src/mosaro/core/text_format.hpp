#pragma once
// Values formatted by format texts, and format strings with named
// fields: "{value:.2f} m/s", "{key} = {value}", "{value:>8}", "{value:,}".
//
// A format has the common form
//     [[fill]align][sign][0][width][,][.precision][type]
//   align      < left, > right, ^ centred, = padding after the sign (numbers)
//   sign       + always, - only for negatives (the default), space: a space for positives
//   0          pads numbers with zeros after the sign (strings: fills with '0')
//   width      the least number of characters; fill and width count code points
//   ,          thousands grouping of the integer digits (numbers)
//   .precision digits after the point (f, e, %), significant digits (g and
//              none), the most characters kept (s); not for integers
//   type       d integer; f F fixed point, e E exponent, g G general,
//              % percent (numbers; integers are converted); s string;
//              none: the text form for strings, integers and floats (a float
//              with a precision is general form keeping one decimal)
// Numbers are right-aligned and strings left-aligned by default. Booleans
// take an empty format as "True"/"False" and any other as the integer
// 1 or 0. None, lists, dicts, arrays and objects take only the empty
// format, which gives their text form (to_text).
//
// Anything else is refused with a ValueError: a type the value's kind does not
// take (".2f" on a string, "d" on a float), '#', '_', 'z', other types such as
// x or n, zero padding together with grouping, a width or precision beyond
// 10000. The text produced is never used as a printf-style format by callers.

#include <initializer_list>
#include <string>
#include <string_view>

#include "mosaro/core/value.hpp"

namespace mosaro {

// The value formatted by `fmt` (see above); an empty fmt gives to_text(value).
std::string format_value(const Value& value, std::string_view fmt);

// One named replacement field of a format string.
struct NamedField {
    std::string_view name;
    const Value* value = nullptr;  // must not be null
};

// `pattern` with every replacement field {name} or {name:fmt} replaced by
// format_value(field value, fmt); "{{" and "}}" stand for literal braces.
// ValueError for anything else: a positional field ("{}", "{0}"), a name not
// among `fields`, attribute or index access ("{value.x}", "{value[0]}"), a
// conversion ("{value!r}"), a field inside a format, an unclosed "{"
// or a single "}"; and for every format that format_value refuses.
std::string format_fields(std::string_view pattern, std::initializer_list<NamedField> fields);

}  // namespace mosaro
